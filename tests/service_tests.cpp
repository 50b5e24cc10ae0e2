// vormikx64-serve as a system service: its unit's checks, readiness told to
// systemd, its log lines and its settings from /etc/default/vormikx64-serve.
// None of it needs systemd running: the notify socket is the test's own.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include "tests/support/app_driver.h"
#include "tests/support/batch_program.h"
#include "tests/support/fixture_images.h"
#include "tests/support/http_client.h"
#include "tests/support/tool_process.h"

namespace fs = std::filesystem;

static std::string PackagingFile(const char *name)
{
    return std::string(VORMIK_SOURCE_DIR) + "/packaging/" + name;
}

// The unit as shipped, with the build's program in ExecStart= (verify wants it to exist)
static std::string UnitWithBuiltProgram(const std::string &folder)
{
    std::string unit = ReadText(PackagingFile("vormikx64-serve.service"));
    size_t at = unit.find("ExecStart=/usr/bin/vormikx64-serve");
    if (at != std::string::npos) unit.replace(at, strlen("ExecStart=/usr/bin/vormikx64-serve"), "ExecStart=" + BuiltProgram("vormikx64-serve"));
    std::string path = folder + "/vormikx64-serve.service";
    WriteText(path, unit);
    return path;
}

TEST(ServiceUnit, VerifiesCleanlyAndRatesTwoOrLower)
{
    std::string folder = MakeTempFolder("unit");
    std::string unit = UnitWithBuiltProgram(folder);
    // The manual page is checked where it is installed (the package test)
    EXPECT_EQ(Output("systemd-analyze verify --man=no '" + unit + "' 2>&1; echo \"exit $?\""), "exit 0");
    std::string rating = Output("systemd-analyze security --offline=true '" + unit + "' 2>&1");
    double level = 99.0;
    size_t at = rating.find("Overall exposure level for vormikx64-serve.service: ");
    ASSERT_NE(at, std::string::npos) << rating;
    sscanf(rating.c_str() + at + strlen("Overall exposure level for vormikx64-serve.service: "), "%lf", &level);
    EXPECT_LE(level, 2.0) << rating;
    // A dynamic user, readiness told, started by hand only
    std::string text = ReadText(unit);
    for (const char *line : { "\nDynamicUser=yes\n", "\nType=notify\n", "\nEnvironmentFile=-/etc/default/vormikx64-serve\n" }) {
        EXPECT_TRUE(Has(text, line)) << line;
    }
    // Every sandboxing line, each: the rating moves too little for one lost
    // line to show (ProtectKernelTunables= gone still rates 1.4)
    const char *SANDBOX[] = {
        "UMask=0077", "CapabilityBoundingSet=", "AmbientCapabilities=", "NoNewPrivileges=yes", "ProtectSystem=strict",
        "ProtectHome=yes", "PrivateTmp=yes", "PrivateDevices=yes", "DevicePolicy=closed", "PrivateUsers=yes",
        "ProtectHostname=yes", "ProtectClock=yes", "ProtectKernelTunables=yes", "ProtectKernelModules=yes",
        "ProtectKernelLogs=yes", "ProtectControlGroups=yes", "ProtectProc=invisible", "ProcSubset=pid",
        "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX", "RestrictNamespaces=yes", "RestrictRealtime=yes",
        "RestrictSUIDSGID=yes", "LockPersonality=yes", "MemoryDenyWriteExecute=yes", "RemoveIPC=yes", "PrivateMounts=yes",
        "SystemCallArchitectures=native", "SystemCallFilter=@system-service", "SystemCallFilter=~@privileged @resources",
    };
    for (const char *line : SANDBOX) EXPECT_TRUE(Has(text, std::string("\n") + line + "\n")) << line;
}

// A datagram socket standing in for systemd's, as NOTIFY_SOCKET names it
struct NotifySocket {
    int fd;
    std::string path;
};

static NotifySocket OpenNotifySocket(const std::string &folder)
{
    NotifySocket notify = { socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0), folder + "/notify" };
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", notify.path.c_str());
    if (bind(notify.fd, (sockaddr *)&address, sizeof(address)) != 0) notify.fd = -1;
    return notify;
}

// The next message, or "" when none comes within the (generous) bound
static std::string ReceiveNotice(const NotifySocket &notify)
{
    pollfd waiting = { notify.fd, POLLIN, 0 };
    if (poll(&waiting, 1, 60000) <= 0) return "";
    char text[1024] = "";
    ssize_t size = recv(notify.fd, text, sizeof(text) - 1, 0);
    return (size > 0)? std::string(text, (size_t)size) : "";
}

TEST(ServiceReadiness, ToldOnceItListensAndWhenItStops)
{
    std::string folder = Workspace("notify");
    NotifySocket notify = OpenNotifySocket(folder);
    ASSERT_GE(notify.fd, 0);
    setenv("NOTIFY_SOCKET", notify.path.c_str(), 1);
    ServerProcess server = StartServer(folder);
    unsetenv("NOTIFY_SOCKET");
    ASSERT_GT(server.port, 0) << ReadText(folder + "/stderr.txt");
    std::string ready = ReceiveNotice(notify);
    EXPECT_TRUE(Has(ready, "READY=1")) << ready;
    EXPECT_TRUE(Has(ready, "STATUS=listening on http://127.0.0.1:" + std::to_string(server.port) + "/")) << ready;
    EXPECT_EQ(Request(server.port, "/healthz").status, 200);
    kill(server.pid, SIGTERM);
    EXPECT_TRUE(Has(ReceiveNotice(notify), "STOPPING=1"));
    EXPECT_EQ(StopServer(server), 0);
    close(notify.fd);
}

// Lines on stderr: one at start and one at stop; a line an answer only when asked
TEST(ServiceLog, OneLineAtStartAndStopAndAnAccessLogOnlyWhenAsked)
{
    const struct { const char *name; std::vector<std::string> args; const char *variable; bool accessLog; } CASES[] = {
        { "default", {}, "", false },
        { "option", { "--access-log" }, "", true },
        { "variable", {}, "1", true },
    };
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.name);
        std::string folder = Workspace("log");
        setenv("VORMIKX64_ACCESS_LOG", c.variable, 1);
        ServerProcess server = StartServer(folder, c.args);
        unsetenv("VORMIKX64_ACCESS_LOG");
        ASSERT_GT(server.port, 0) << ReadText(folder + "/stderr.txt");
        EXPECT_EQ(Request(server.port, "/avatar/logged.png?size=64").status, 200);
        EXPECT_EQ(Request(server.port, "/nothing-here").status, 404);
        // A client's bytes cannot make a line of their own in the log (a raw quote is no URL either)
        EXPECT_EQ(Exchange(server.port, "GET /avatar/a\"b\\c.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").status, 400);
        EXPECT_EQ(StopServer(server), 0);
        std::string log = ReadText(folder + "/stderr.txt");
        std::string expected = "vormikx64-serve: listening on http://127.0.0.1:" + std::to_string(server.port) + "/\n";
        if (c.accessLog) {
            expected += "vormikx64-serve: 127.0.0.1 \"GET /avatar/logged.png?size=64\" 200 ";
            EXPECT_TRUE(Has(log, "vormikx64-serve: 127.0.0.1 \"GET /nothing-here\" 404 ")) << log;
            EXPECT_TRUE(Has(log, "vormikx64-serve: 127.0.0.1 \"GET /avatar/a\\x22b\\x5cc.json\" 400 ")) << log;
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;
        } else {
            EXPECT_EQ(log, expected + "vormikx64-serve: stopped\n");
        }
        EXPECT_EQ(log.substr(0, expected.size()), expected);
        EXPECT_TRUE(Has(log, "\nvormikx64-serve: stopped\n")) << log;
        EXPECT_EQ(ReadText(folder + "/stdout.txt"), "");
    }
}

// The settings file the package installs, read as the unit reads it: the
// server takes them from the environment (an empty one keeps the default)
TEST(ServiceSettings, TheDefaultFileSetsTheServer)
{
    std::string folder = MakeTempFolder("settings");
    std::ifstream file(PackagingFile("vormikx64-serve.default"));
    std::string line;
    std::vector<std::string> set;
    int port = FreeLoopbackPort();
    while (std::getline(file, line)) {
        if (line.empty() || (line[0] == '#')) continue;
        std::string name = line.substr(0, line.find('='));
        // A free port, and the repository's pack (the folder has none)
        if (name == "VORMIKX64_LISTEN") line = name + "=127.0.0.1:" + std::to_string(port);
        if (name == "VORMIKX64_RESOURCES") line = name + "=" + RepoResources();
        if (name == "VORMIKX64_ACCESS_LOG") line = name + "=1";
        // The repository's styles, as the package's are installed beside its pack
        if (name == "VORMIKX64_STYLES_DIR") line = name + "=" + RepoResources() + "/../styles";
        setenv(name.c_str(), line.substr(name.size() + 1).c_str(), 1);
        set.push_back(name);
    }
    EXPECT_EQ(set.size(), 7u);
    pid_t pid = SpawnIn(BuiltProgram("vormikx64-serve"), {}, folder);
    for (const std::string &name : set) unsetenv(name.c_str());
    ServerProcess server = WaitForServer(pid, folder);
    // Stopped whatever it listens on
    EXPECT_EQ(server.port, port) << ReadText(folder + "/stderr.txt");
    EXPECT_EQ(Request(server.port, "/avatar/configured.png").status, 200);
    EXPECT_EQ(Request(server.port, "/avatar/configured.png?style=faces").status, 200);
    EXPECT_EQ(StopServer(server), 0);
    EXPECT_TRUE(Has(ReadText(folder + "/stderr.txt"), "\"GET /avatar/configured.png\" 200 "));
}
