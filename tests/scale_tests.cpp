// Past one machine, on engines people run: a real single-node Slurm cluster
// running the job array of docs/scale.md, and two servers behind Debian's nginx with
// the configuration the package ships. Every daemon is the test's own, on
// loopback, configured in its temporary folder and stopped by its PID.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <thread>
#include <map>
#include "tests/support/app_driver.h"
#include "tests/support/batch_manifest.h"
#include "tests/support/batch_program.h"
#include "tests/support/fixture_images.h"
#include "tests/support/http_client.h"
#include "tests/support/tool_process.h"

namespace fs = std::filesystem;

// A daemon in the foreground; stopped by its PID when the test ends, however it ends
struct Daemon {
    // Stays -1 until StartDaemon sets it. The destructor skips pid <= 0, since kill with 0 or -1
    // would signal the process group or every process.
    pid_t pid = -1;
    std::string folder;
    ~Daemon()
    {
        if (pid <= 0) return;
        // Asks politely first, then polls for exit for up to 1500 × 20 ms, about 30 s. kill(pid,
        // 0) then checks whether the process still exists before forcing it with SIGKILL and a
        // blocking wait.
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; (i < 1500) && (waitpid(pid, &status, WNOHANG) != pid); i++) usleep(20000);
        if (kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
};

// A server of the test's, stopped however the test ends
struct ServerGuard {
    ServerProcess server;
    ~ServerGuard()
    {
        // Only stops a server that was actually started.
        if (server.pid > 0) StopServer(server);
    }
};

static void StartDaemon(Daemon &daemon, const std::string &program, const std::vector<std::string> &args, const std::string &folder)
{
    // The folder must exist before the program is spawned in it.
    fs::create_directories(folder);
    daemon.folder = folder;
    daemon.pid = SpawnIn(program, args, folder);
}

static std::string Replaced(std::string text, const std::string &from, const std::string &to)
{
    // The search resumes just past the inserted text, so a replacement that contains `from` is not
    // replaced again. For example, Replaced("a:80", "80", "8080") gives "a:8080" and the next
    // search starts at 6.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

// Polls a shell command until it prints what is wanted (bounded generously)
static bool WaitForOutput(const std::string &command, const std::string &wanted, int seconds)
{
    // Five polls a second, 200 ms apart, for the given number of seconds. The output must match
    // `wanted` exactly.
    for (int i = 0; i < seconds*5; i++) {
        if (Output(command) == wanted) return true;
        usleep(200000);
    }
    return false;
}

// munged, slurmctld and slurmd for this machine alone; SLURM_CONF set for the clients
static void StartSlurm(const std::string &folder, Daemon &munge, Daemon &controller, Daemon &node)
{
    std::string host = Output("hostname -s");
    std::string key = folder + "/munge/munge.key";
    fs::create_directories(folder + "/munge");
    fs::permissions(folder + "/munge", fs::perms::owner_all);
    // A 1024-byte random key readable by its owner alone, inside a folder only the owner can
    // enter.
    ASSERT_EQ(Shell("head -c 1024 /dev/urandom > '" + key + "' && chmod 400 '" + key + "'"), 0);
    std::string socket = folder + "/munge/munge.socket";
    StartDaemon(munge, "/usr/sbin/munged", { "--foreground", "--force", "--key-file=" + key, "--socket=" + socket,
        "--pid-file=" + folder + "/munge/munged.pid", "--log-file=" + folder + "/munge/munged.log", "--seed-file=" + folder + "/munge/munged.seed" },
        folder + "/munge");
    for (const char *part : { "state", "spool" }) fs::create_directories(folder + "/" + part);
    int controllerPort = FreeLoopbackPort();
    int nodePort = FreeLoopbackPort();
    while (nodePort == controllerPort) nodePort = FreeLoopbackPort();
    // One host serves as both controller and sole compute node, with every state, spool, PID and
    // log file under the test's folder.
    WriteText(folder + "/slurm.conf",
        "ClusterName=vormik\nSlurmctldHost=" + host + "\n"
        "SlurmctldPort=" + std::to_string(controllerPort) + "\nSlurmdPort=" + std::to_string(nodePort) + "\n"
        "SlurmUser=root\nSlurmdUser=root\nAuthType=auth/munge\nCredType=cred/munge\nAuthInfo=socket=" + socket + "\n"
        "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\nSelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
        "ReturnToService=2\nMpiDefault=none\nJobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n"
        "StateSaveLocation=" + folder + "/state\nSlurmdSpoolDir=" + folder + "/spool\n"
        "SlurmctldPidFile=" + folder + "/slurmctld.pid\nSlurmdPidFile=" + folder + "/slurmd.pid\n"
        "SlurmctldLogFile=" + folder + "/slurmctld.log\nSlurmdLogFile=" + folder + "/slurmd.log\n"
        "NodeName=" + host + " CPUs=" + Output("nproc") + " State=UNKNOWN\n"
        "PartitionName=debug Nodes=" + host + " Default=YES MaxTime=INFINITE State=UP\n");
    // The Slurm clients run later (sbatch, squeue, sinfo) read this configuration from SLURM_CONF.
    setenv("SLURM_CONF", (folder + "/slurm.conf").c_str(), 1);
    // The controller and node are started only once munge issues credentials on the socket, since
    // slurm.conf points their authentication at it.
    ASSERT_TRUE(WaitForOutput("munge -n --socket='" + socket + "' >/dev/null 2>&1 && echo up", "up", 60)) << ReadText(folder + "/munge/stderr.txt");
    StartDaemon(controller, "/usr/sbin/slurmctld", { "-D" }, folder + "/controller");
    StartDaemon(node, "/usr/sbin/slurmd", { "-D" }, folder + "/node");
    // An ASSERT here returns only from StartSlurm, so the test checks HasFatalFailure right after
    // the call.
    ASSERT_TRUE(WaitForOutput("sinfo -h -o %t 2>/dev/null", "idle", 120)) << ReadText(folder + "/slurmctld.log") << ReadText(folder + "/slurmd.log");
}

// A weighted copy of our pack: the weights go in the file names
static void MakeWeightedPack(const std::string &folder)
{
    // The counter i is not reset per layer, so weights cycle 1, 3, 0.5, 2 across all files of all
    // layers in turn.
    const char *WEIGHTS[] = { "1", "3", "0.5", "2" };
    int i = 0;
    for (const char *layer : { "body", "eyes", "nose", "palletes" }) {
        fs::create_directories(folder + "/" + layer);
        for (const std::string &name : EntryNames(RepoResources() + "/" + layer)) {
            // Drops the last four characters, the ".png" extension, and inserts "#weight" before a
            // new ".png".
            std::string trait = name.substr(0, name.size() - 4) + "#" + WEIGHTS[i++%4] + ".png";
            fs::copy_file(RepoResources() + "/" + layer + "/" + name, folder + "/" + layer + "/" + trait);
        }
    }
}

// The job script docs/scale.md quotes, run as it is by sbatch: four shards make the single run
TEST(Slurm, AJobArrayOfShardsMakesTheSameAvatarsAsOneRun)
{
    ASSERT_EQ(geteuid(), 0u) << "the Slurm daemons run as root here";
    SetTraceLogLevel(LOG_WARNING);
    std::string script = ReadText(std::string(VORMIK_SOURCE_DIR) + "/packaging/slurm-job.sh");
    // The docs must contain the script verbatim in an sh block, so the tested script is the one
    // documented.
    ASSERT_TRUE(Has(ReadText(std::string(VORMIK_SOURCE_DIR) + "/docs/scale.md"), "```sh\n" + script + "```\n")) << "docs/scale.md must quote packaging/slurm-job.sh";

    std::string folder = MakeTempFolder("slurm");
    Daemon munge, controller, node;
    StartSlurm(folder, munge, controller, node);
    if (HasFatalFailure()) return;

    std::string work = folder + "/work";
    MakeWeightedPack(work + "/my-cast");
    WriteText(work + "/rules.txt", "never body=body_0* palette=palette_1*\nnever eyes=eyes_1? nose=nose_0?\n");
    WriteText(work + "/job.sh", script);
    // The tasks find the program on the PATH sbatch hands on
    std::string path = std::string(VORMIK_BINARY_DIR) + ":" + getenv("PATH");
    std::string job = Output("cd '" + work + "' && PATH='" + path + "' sbatch --parsable job.sh 2>&1");
    ASSERT_FALSE(job.empty());
    // With --parsable, sbatch prints the job id on success; a leading non-digit means an error
    // message instead.
    ASSERT_TRUE(isdigit((unsigned char)job[0])) << job;
    // An empty squeue answer means every task of the array has left the queue; the wait is up to
    // 240 s.
    ASSERT_TRUE(WaitForOutput("squeue -h -j " + job + " 2>&1", "", 240)) << Output("squeue 2>&1");
    // Unset so that later runs do not pick up this cluster's configuration.
    unsetenv("SLURM_CONF");
    for (int task = 1; task <= 4; task++) {
        std::string log = work + "/slurm-" + job + "_" + std::to_string(task) + ".out";
        EXPECT_TRUE(Has(ReadText(log), "wrote 500 files")) << "task " << task << ": " << ReadText(log);
        EXPECT_TRUE(fs::exists(work + "/set-" + std::to_string(task) + ".csv")) << "task " << task;
    }

    // One process, the same arguments without --shard
    ProgramRun single = Finish(SpawnIn(BuiltProgram("vormikx64-batch"), { "--count", "2000", "--seed", "7", "--unique", "--resources", "my-cast/",
        "--rules", "rules.txt", "--out", "single/", "--manifest", "single.csv", "--quiet" }, work), work);
    ASSERT_EQ(single.status, 0) << single.err;
    std::vector<ManifestRow> whole = ReadManifest(work + "/single.csv");
    ASSERT_EQ(whole.size(), 2000u);
    // Keyed by the numeric index, so merged comes out in ascending index order, and a size of 2000
    // shows that no index was produced twice across shards.
    std::map<int, ManifestRow> shards;
    for (int task = 1; task <= 4; task++) {
        std::vector<ManifestRow> rows = ReadManifest(work + "/set-" + std::to_string(task) + ".csv");
        EXPECT_EQ(rows.size(), 500u) << "task " << task;
        for (const ManifestRow &row : rows) shards[std::stoi(row.index)] = row;
    }
    ASSERT_EQ(shards.size(), 2000u);
    std::vector<ManifestRow> merged;
    for (const auto &entry : shards) merged.push_back(entry.second);
    ExpectManifestMatchesFiles(merged, work + "/set");
    EXPECT_EQ(PicksOf(merged), PicksOf(whole));
    // The same pictures, byte for byte (file names are random)
    int differing = 0;
    for (size_t i = 0; i < whole.size(); i++) {
        // Files are paired by row position and compared by content, since their names differ
        // between runs.
        if (ReadText(work + "/set/" + merged[i].file) != ReadText(work + "/single/" + whole[i].file)) differing++;
    }
    EXPECT_EQ(differing, 0);
}

// An nginx of our own: the shipped example with this test's ports and folders
static void StartProxy(Daemon &nginx, const std::string &folder, int port, int first, int second)
{
    std::string example = ReadText(std::string(VORMIK_SOURCE_DIR) + "/packaging/nginx-vormikx64.conf");
    // The shipped example's upstream and listen addresses and its cache path are swapped for this
    // test's ports and folder.
    example = Replaced(example, "127.0.0.1:8064", "127.0.0.1:" + std::to_string(first));
    example = Replaced(example, "127.0.0.1:8065", "127.0.0.1:" + std::to_string(second));
    example = Replaced(example, "127.0.0.1:8080", "127.0.0.1:" + std::to_string(port));
    example = Replaced(example, "/var/cache/nginx/vormikx64", folder + "/cache");
    WriteText(folder + "/vormikx64.conf", example);
    // The workers run as root too: the test's folders are its own alone
    WriteText(folder + "/nginx.conf",
        "daemon off;\nuser root;\nworker_processes 1;\npid " + folder + "/nginx.pid;\nerror_log " + folder + "/error.log;\n"
        "events { worker_connections 256; }\n"
        "http {\n    access_log off;\n    client_body_temp_path " + folder + "/body;\n    proxy_temp_path " + folder + "/proxy;\n"
        "    fastcgi_temp_path " + folder + "/fastcgi;\n    uwsgi_temp_path " + folder + "/uwsgi;\n    scgi_temp_path " + folder + "/scgi;\n"
        "    include " + folder + "/vormikx64.conf;\n}\n");
    StartDaemon(nginx, "/usr/sbin/nginx", { "-e", folder + "/error.log", "-p", folder, "-c", folder + "/nginx.conf" }, folder);
}

// Answers of 200 a replica has counted (its /metrics, asked directly)
static long CountedOk(int port)
{
    std::string metrics = Request(port, "/metrics").body;
    size_t at = metrics.find("vormik_http_requests_total{code=\"200\"} ");
    // Reads the number after the 200 counter's label; atol stops at the first non-digit. Returns 0
    // if the label is absent.
    return (at == std::string::npos)? 0 : atol(metrics.c_str() + at + strlen("vormik_http_requests_total{code=\"200\"} "));
}

TEST(Replicas, BehindNginxAnswerAlikeAreCachedAndLoseNoRequestWhenOneStops)
{
    // The guards stop both servers even when an ASSERT below returns early.
    ServerGuard firstGuard = { StartServer(Workspace("replica-1")) };
    ServerGuard secondGuard = { StartServer(Workspace("replica-2")) };
    ServerProcess &first = firstGuard.server;
    ServerProcess &second = secondGuard.server;
    ASSERT_GT(first.port, 0);
    ASSERT_GT(second.port, 0);
    std::string folder = MakeTempFolder("proxy");
    Daemon nginx;
    int port = FreeLoopbackPort();
    StartProxy(nginx, folder, port, first.port, second.port);
    bool up = false;
    // Waits up to 600 × 100 ms, about 60 s, for the proxy to answer its health check.
    for (int i = 0; (i < 600) && !up; i++) {
        up = (Request(port, "/healthz").status == 200);
        if (!up) usleep(100000);
    }
    ASSERT_TRUE(up) << ReadText(folder + "/error.log");

    // The same bytes and ETag from either replica and through the proxy
    const std::string TARGET = "/avatar/alice.png?size=128";
    HttpAnswer one = Request(first.port, TARGET);
    HttpAnswer other = Request(second.port, TARGET);
    ASSERT_EQ(one.status, 200);
    EXPECT_EQ(other.body, one.body);
    EXPECT_EQ(other.headers["etag"], one.headers["etag"]);
    // Order matters: the first request fills nginx's cache (MISS), the second is served from it
    // (HIT), and the third sends back the ETag to get a 304 from the cache.
    const struct { const char *name; std::string headers; int status; const char *cache; } CASES[] = {
        { "first", "", 200, "MISS" },
        { "repeated", "", 200, "HIT" },
        { "revalidated", "If-None-Match: " + one.headers["etag"] + "\r\n", 304, "HIT" },
    };
    for (const auto &c : CASES) {
        HttpAnswer proxied = Request(port, TARGET, "GET", c.headers);
        EXPECT_EQ(proxied.status, c.status) << c.name;
        EXPECT_EQ(proxied.headers["x-cache-status"], c.cache) << c.name;
        EXPECT_EQ(proxied.headers["etag"], one.headers["etag"]) << c.name;
        if (c.status == 200) {
            EXPECT_EQ(proxied.body, one.body) << c.name;
        }
    }

    // Round robin: new names reach both replicas
    long before[2] = { CountedOk(first.port), CountedOk(second.port) };
    for (int i = 0; i < 4; i++) EXPECT_EQ(Request(port, "/avatar/spread-" + std::to_string(i) + ".png?size=64").status, 200);
    // Each replica must count at least two more 200 answers than before the four new names were
    // requested.
    EXPECT_GT(CountedOk(first.port), before[0] + 1);
    EXPECT_GT(CountedOk(second.port), before[1] + 1);

    // Requests go on while one replica stops: nginx sends them to the other
    std::atomic<bool> going(true);
    std::atomic<int> sent(0), lost(0);
    std::thread client([&]() {
        // Sends requests back to back until told to stop, counting every non-200 answer as lost.
        for (int i = 0; going; i++) {
            if (Request(port, "/avatar/during-" + std::to_string(i) + ".png?size=64").status != 200) lost++;
            sent++;
        }
    });
    // Waits up to 12000 × 10 ms, about 120 s, for the count; sent + 40 is evaluated when the call
    // is made.
    auto waitForSent = [&](int count) { for (int i = 0; (i < 12000) && (sent < count); i++) usleep(10000); };
    waitForSent(20);
    // The first replica is stopped once traffic is flowing, and at least 40 more requests must
    // pass through the remaining one before the client stops.
    EXPECT_EQ(StopServer(first), 0);
    waitForSent(sent + 40);
    going = false;
    client.join();
    EXPECT_EQ(lost, 0) << "of " << sent << " requests";
    EXPECT_EQ(StopServer(second), 0);
}
