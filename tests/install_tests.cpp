// The programs installed from the Debian package, as a user of the machine runs
// them: from any folder, the desktop tool from the menu's launcher.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <filesystem>
#include <map>
#include <set>
#include "avatar/command_line.h"
#include "tests/support/app_driver.h"
#include "tests/support/batch_program.h"
#include "tests/support/fixture_images.h"
#include "tests/support/http_client.h"
#include "tests/support/tool_process.h"

namespace fs = std::filesystem;

#define INSTALLED_PACK "/usr/share/vormikx64/resources"

// The art pack a program reads unless told: the working folder's, else the installed one
TEST(CommandLine, ResourcesAreTheWorkingFoldersElseTheInstalledPack)
{
    std::string folder = MakeTempFolder("default-resources");
    ASSERT_EQ(chdir(folder.c_str()), 0);
    EXPECT_EQ(DefaultResources("/opt/pack"), "/opt/pack");
    // A file of that name is no art pack
    WriteText("resources", "");
    EXPECT_EQ(DefaultResources("/opt/pack"), "/opt/pack");
    fs::remove("resources");
    fs::create_directory("resources");
    EXPECT_EQ(DefaultResources("/opt/pack"), "resources");
    // A build that installs no pack keeps resources/
    fs::remove("resources");
    EXPECT_EQ(DefaultResources(""), "resources");

    // Every program says so in its --help (and so in its manual page)
    for (const char *program : { "vormikx64-batch", "vormikx64-serve", "vormikx64-pack" }) {
        std::vector<std::string> args = { "--help" };
        if (std::string(program) == "vormikx64-pack") args = { "check", "--help" };
        ProgramRun run = Finish(SpawnIn(BuiltProgram(program), args, folder), folder);
        EXPECT_EQ(run.status, 0) << program;
        EXPECT_TRUE(Has(run.out, "./resources/ when it exists, else " INSTALLED_PACK "/")) << program << ":\n" << run.out;
    }
}

// What dpkg says of the package: "install ok installed", or "" when it knows nothing
static std::string PackageStatus(void)
{
    return Output("dpkg-query -W -f='${Status}' vormikx64 2>/dev/null || true");
}

class Package : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A failed test must not leave the package on the machine
        if (!PackageStatus().empty()) Shell("DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vormikx64 >/dev/null 2>&1");
    }
};

// The server installed, run from an empty folder: it finds the installed pack
static void ExpectInstalledServerServes(const std::string &folder)
{
    ServerProcess server = WaitForServer(SpawnIn("/usr/bin/vormikx64-serve", { "--listen", "127.0.0.1:0" }, folder), folder);
    ASSERT_GT(server.port, 0) << ReadText(folder + "/stderr.txt");
    HttpAnswer answer = Request(server.port, "/avatar/installed.png?size=128");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers["content-type"], "image/png");
    EXPECT_EQ(StopServer(server), 0);
}

// The desktop tool from its launcher, started twice in an empty folder (the
// first start makes the data folder, the second finds it): each time it runs
// in the user's data folder, and the avatar saved lands in the pictures folder
static void ExpectLauncherSavesIntoPictures(const std::string &home, const std::string &launcher, const std::string &pack)
{
    std::string pictures = home + "/Bilder";
    fs::create_directories(home + "/.config");
    WriteText(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + pictures + "\"\n");
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    std::string start = home + "/start";
    fs::create_directories(start);

    std::map<std::string, ImVec2> layout = LearnLayout();
    std::string data = home + "/.local/share/vormikx64";
    for (size_t starts = 1; starts <= 2; starts++) {
        Tool tool = StartToolIn(start, { launcher });
        ASSERT_FALSE(tool.window.empty()) << "start " << starts << ": " << ReadText(start + "/tool.log");
        EXPECT_EQ(fs::read_symlink(data + "/resources").string(), pack);
        EXPECT_EQ(fs::read_symlink(data + "/output").string(), pictures + "/VORMIKx64");
        // The tool's folder is its data folder: waiting looks at its output/
        Tool running = tool;
        running.folder = data;
        Click(tool, layout["Download Singular"]);
        EXPECT_EQ(WaitForFiles(running, (int)starts, 60.0), (int)starts) << "start " << starts;
        StopTool(tool);
        std::vector<std::string> saved = EntryNames(pictures + "/VORMIKx64");
        ASSERT_EQ(saved.size(), starts) << "start " << starts;
        for (const std::string &name : saved) EXPECT_EQ(name.substr(36), ".png");
        // Nothing of the tool's in the folder it was started from (the test's own
        // log and audio device are there)
        for (const std::string &name : EntryNames(start)) {
            EXPECT_TRUE((name != "output") && (name != "resources") && !((name.size() == 40) && (name.substr(36) == ".png")))
                << "start " << starts << ": " << name;
        }
    }
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
}

// The launcher as the package makes it, but starting this build's tool on the
// repository's pack: the same on every start, with no package installed
TEST(EndToEnd, TheLauncherSavesIntoPicturesOnEveryStart)
{
    std::string home = MakeTempFolder("launcher-home");
    std::string script = ReadText(std::string(VORMIK_SOURCE_DIR) + "/packaging/vormikx64.in");
    const std::pair<std::string, std::string> FILLED[] = {
        { "@VORMIK_PACK_DIR@", RepoResources() }, { "@VORMIK_TOOL_PATH@", BuiltProgram("vormikx64") }, { "@PROJECT_VERSION@", "0" },
    };
    for (const auto &fill : FILLED) {
        for (size_t at = script.find(fill.first); at != std::string::npos; at = script.find(fill.first, at)) script.replace(at, fill.first.size(), fill.second);
    }
    std::string launcher = home + "/vormikx64";
    WriteText(launcher, script);
    fs::permissions(launcher, fs::perms::owner_all);
    ExpectLauncherSavesIntoPictures(home, launcher, RepoResources());
}

TEST_F(Package, InstallsRunsFromAnyFolderAndPurgesWithoutATrace)
{
    std::string source = VORMIK_SOURCE_DIR;
    std::string version = Output("sed -n 's/^project(VORMIKx64 VERSION \\([0-9.]*\\).*/\\1/p' '" + source + "/CMakeLists.txt'");
    std::string deb = source + "/dist/vormikx64_" + version + "_amd64.deb";
    ASSERT_TRUE(fs::exists(deb)) << deb << " (made by scripts/package)";
    ASSERT_EQ(PackageStatus(), "") << "vormikx64 is installed already: the test would remove it";

    // Debian's own checks of the package and of its menu and AppStream data
    std::string lintian = Output("lintian --fail-on error '" + deb + "' 2>&1; echo \"exit $?\"");
    EXPECT_TRUE(Has(lintian, "exit 0")) << lintian;
    EXPECT_FALSE(Has(lintian, "\nE: ")) << lintian;

    ASSERT_EQ(Shell("DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends '" + deb + "' >/dev/null 2>&1"), 0);
    ASSERT_EQ(PackageStatus(), "install ok installed");
    // What purging must take away: every file, and the folders that are the package's alone
    const std::set<std::string> OWN_FOLDERS = { "/usr/share/vormikx64", "/usr/share/doc/vormikx64", "/usr/libexec/vormikx64" };
    std::vector<std::string> owned;
    for (std::string list = Output("dpkg-query -L vormikx64"); !list.empty();) {
        size_t end = list.find('\n');
        std::string path = list.substr(0, end);
        list = (end == std::string::npos)? "" : list.substr(end + 1);
        std::error_code error;
        // A folder (or a link to one: /lib is /usr/lib) that other packages use too
        bool shared = fs::is_directory(path, error) && (OWN_FOLDERS.count(path) == 0) && (path.rfind("/usr/share/vormikx64/", 0) != 0);
        if (!shared) owned.push_back(path);
    }
    EXPECT_GT(owned.size(), 50u);
    EXPECT_EQ(Shell("desktop-file-validate /usr/share/applications/org.vormikx64.VORMIKx64.desktop"), 0);
    EXPECT_EQ(Shell("appstreamcli validate --no-net /usr/share/metainfo/org.vormikx64.VORMIKx64.metainfo.xml >/dev/null"), 0);
    std::string verify = Output("systemd-analyze verify /lib/systemd/system/vormikx64-serve.service 2>&1; echo \"exit $?\"");
    EXPECT_EQ(verify, "exit 0");
    // Installed, not enabled
    EXPECT_FALSE(fs::exists("/etc/systemd/system/multi-user.target.wants/vormikx64-serve.service"));
    for (const char *program : { "vormikx64", "vormikx64-batch", "vormikx64-pack", "vormikx64-serve" }) {
        std::string page = Output(std::string("MANWIDTH=1000 man -P cat ") + program + " 2>/dev/null");
        EXPECT_TRUE(Has(page, program)) << program;
        if (std::string(program) != "vormikx64") {
            EXPECT_TRUE(Has(page, "else " INSTALLED_PACK "/")) << program << ":\n" << page;
        }
    }

    // Every command-line program from an empty folder, on the installed pack
    std::string empty = MakeTempFolder("installed");
    ProgramRun batch = Finish(SpawnIn("/usr/bin/vormikx64-batch", { "--count", "20", "--seed", "5" }, empty), empty);
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(CountFiles(empty + "/output"), 20);
    ProgramRun check = Finish(SpawnIn("/usr/bin/vormikx64-pack", { "check", "--strict" }, empty), empty);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    ExpectInstalledServerServes(empty);
    ExpectLauncherSavesIntoPictures(MakeTempFolder("installed-home"), "/usr/bin/vormikx64", INSTALLED_PACK);

    ASSERT_EQ(Shell("DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vormikx64 >/dev/null 2>&1"), 0);
    EXPECT_EQ(PackageStatus(), "");
    for (const std::string &path : owned) {
        std::error_code error;
        EXPECT_FALSE(fs::exists(fs::symlink_status(path, error))) << path;
    }
    EXPECT_FALSE(fs::exists("/etc/default/vormikx64-serve"));
}
