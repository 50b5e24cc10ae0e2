// The server's container image as scripts/package writes it, run by podman
// as a self-hoster runs it: read-only, without capabilities, as its own user.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>
#include <filesystem>
#include "tests/support/app_driver.h"
#include "tests/support/batch_program.h"
#include "tests/support/http_client.h"
#include "tests/support/picture_decode.h"
#include "tests/support/tool_process.h"

namespace fs = std::filesystem;

#define MEGABYTES_AT_MOST (15ull*1000*1000)

// This machine's kernel and limits need these (a user's machine needs none);
// ports are published on loopback only
#define PODMAN "podman --runtime /usr/sbin/runc --cgroup-manager=cgroupfs "

static std::string ProjectVersion(void)
{
    return Output("sed -n 's/^project(VORMIKx64 VERSION \\([0-9.]*\\).*/\\1/p' '" VORMIK_SOURCE_DIR "/CMakeLists.txt'");
}

class Container : public ::testing::Test {
protected:
    std::string image = "localhost/vormikx64-serve:" + ProjectVersion();
    std::string name = "vormikx64-test-" + std::to_string(getpid());

    void TearDown() override
    {
        Shell(PODMAN "rm -f -t 0 " + name + " >/dev/null 2>&1");
        Shell(PODMAN "rmi -f " + image + " >/dev/null 2>&1");
    }
};

// The picture the batch writes for a name at a size, decoded
static Decoded BatchPicture(const std::string &folder, const std::string &avatarName, int size)
{
    std::string out = folder + "/batch-" + std::to_string(size);
    ProgramRun run = Finish(SpawnIn(BuiltProgram("vormikx64-batch"), { "--name", avatarName, "--size", std::to_string(size),
        "--resources", VORMIK_SOURCE_DIR "/resources", "--out", out, "--quiet" }, folder), folder);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> files = EntryNames(out);
    std::string bytes = (files.size() == 1)? ReadText(out + "/" + files[0]) : "";
    fs::remove_all(out);
    return DecodeWithRaylib((const unsigned char *)bytes.data(), bytes.size());
}

// --check-health, the image's health check: 0 for a server that answers at the
// listen address (an unspecified one means loopback), 1 and why for none
TEST(HealthCheck, AsksTheServerAtTheListenAddress)
{
    std::string folder = Workspace("health-check");
    ServerProcess server = WaitForServer(SpawnIn(BuiltProgram("vormikx64-serve"), { "--listen", "127.0.0.1:0" }, folder), folder);
    ASSERT_GT(server.port, 0) << ReadText(folder + "/stderr.txt");
    struct Case { std::string listen; int status; };
    const Case CASES[] = {
        { "127.0.0.1:" + std::to_string(server.port), 0 },
        { "0.0.0.0:" + std::to_string(server.port), 0 },
        { "127.0.0.1:" + std::to_string(FreeLoopbackPort()), 1 },
    };
    for (const Case &c : CASES) {
        std::string check = folder + "/check";
        fs::create_directories(check);
        ProgramRun run = Finish(SpawnIn(BuiltProgram("vormikx64-serve"), { "--check-health", "--listen", c.listen }, check), check);
        EXPECT_EQ(run.status, c.status) << c.listen << ": " << run.err;
        EXPECT_EQ(run.err.empty(), c.status == 0) << c.listen << ": " << run.err;
        fs::remove_all(check);
    }
    EXPECT_EQ(StopServer(server), 0);
}

// Loaded, run, asked for avatars and its health, and stopped: the same
// pictures as the batch, and a clean stop on SIGTERM as PID 1
TEST_F(Container, ServesTheBatchsPicturesAsItsOwnUserAndStopsCleanly)
{
    std::string archive = std::string(VORMIK_SOURCE_DIR) + "/dist/vormikx64-serve-" + ProjectVersion() + ".oci.tar";
    ASSERT_TRUE(fs::exists(archive)) << archive << " (made by scripts/package)";
    EXPECT_LE(fs::file_size(archive), MEGABYTES_AT_MOST);
    std::string info = Output(PODMAN "info 2>&1 >/dev/null; echo \"exit $?\"");
    if (!Has(info, "exit 0")) GTEST_SKIP() << "podman cannot run on this machine: " << info;

    ASSERT_EQ(Shell(PODMAN "load -q -i '" + archive + "' >/dev/null"), 0);
    std::string size = Output(PODMAN "image inspect --format '{{.Size}}' " + image);
    EXPECT_LE(std::stoull("0" + size), MEGABYTES_AT_MOST) << size;
    // The example compose file runs this very image
    std::string compose = ReadText(VORMIK_SOURCE_DIR "/packaging/compose.yaml");
    EXPECT_TRUE(Has(compose, "image: " + image + "\n")) << compose;

    std::string run = Output(PODMAN "run -d --name " + name + " --read-only --cap-drop=all --ulimit nofile=20000:20000 "
                             "--ulimit nproc=1000:1000 -e VORMIKX64_CACHE_MB=0 -p 127.0.0.1::8064 " + image + " 2>&1; echo \"exit $?\"");
    ASSERT_TRUE(Has(run, "exit 0")) << run;
    // Ready once it says it listens
    std::string logs;
    for (int tries = 0; (tries < 300) && !Has(logs, "listening on"); tries++) {
        usleep(100000);
        logs = Output(PODMAN "logs " + name + " 2>&1");
    }
    ASSERT_TRUE(Has(logs, "listening on http://0.0.0.0:8064/")) << logs;
    std::string published = Output(PODMAN "port " + name + " 8064/tcp");
    int port = std::stoi("0" + published.substr(published.rfind(':') + 1));
    ASSERT_GT(port, 0) << published;

    // Its own user, not root: the server alone, as PID 1
    EXPECT_EQ(Output(PODMAN "top " + name + " user pid comm 2>&1 | tail -n +2 | awk '{ print $1, $2, $3 }'"), "vormikx64 1 vormikx64-serve");
    EXPECT_EQ(Request(port, "/healthz").status, 200);
    EXPECT_EQ(Shell(PODMAN "exec " + name + " /usr/bin/vormikx64-serve --check-health"), 0);

    std::string folder = MakeTempFolder("container");
    struct Case { const char *name; const char *path; int size; };
    const Case CASES[] = {
        { "alice", "alice", 64 }, { "Zoë", "Zo%C3%AB", 128 }, { "bob@example.org", "bob%40example.org", 80 }, { "42", "42", 512 },
    };
    for (const Case &c : CASES) {
        HttpAnswer answer = Request(port, std::string("/avatar/") + c.path + ".png?size=" + std::to_string(c.size));
        ASSERT_EQ(answer.status, 200) << c.name;
        Decoded served = DecodeWithRaylib((const unsigned char *)answer.body.data(), answer.body.size());
        Decoded batch = BatchPicture(folder, c.name, c.size);
        ASSERT_EQ(served.pixels.size(), (size_t)c.size*c.size) << c.name;
        ASSERT_EQ(batch.pixels.size(), served.pixels.size()) << c.name;
        EXPECT_EQ(memcmp(served.pixels.data(), batch.pixels.data(), served.pixels.size()*sizeof(Color)), 0) << c.name << " at " << c.size;
    }

    // SIGTERM: stopped with 0 before podman's 5 seconds are up, else it kills (137)
    ASSERT_EQ(Shell(PODMAN "stop -t 5 " + name + " >/dev/null"), 0);
    EXPECT_EQ(Output(PODMAN "inspect --format '{{.State.ExitCode}}' " + name), "0");
    EXPECT_TRUE(Has(Output(PODMAN "logs " + name + " 2>&1"), "vormikx64-serve: stopped"));
}
