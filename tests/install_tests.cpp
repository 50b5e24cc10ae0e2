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

// The libraries of a desktop: window systems, OpenGL and its loaders, sound
#define DESKTOP_LIBRARIES "lib(X11|Xext|Xrandr|Xi|Xcursor|Xinerama|Xau|Xdmcp|xcb|xkbcommon|wayland|GL|GLX|EGL|OpenGL|GLdispatch|drm|gbm|glfw|raylib|asound|pulse|jack|sndio)[.-]"

// The command-line programs run on a host without a desktop: none links a
// window, OpenGL or sound library, itself (NEEDED) or through another (ldd)
TEST(HeadlessPrograms, LinkNoWindowGraphicsOrSoundLibrary)
{
    for (const char *program : { "vormikx64-batch", "vormikx64-serve", "vormikx64-pack" }) {
        std::string path = BuiltProgram(program);
        std::string needed = Output("readelf -d '" + path + "' | sed -n 's/.*(NEEDED).*\\[\\(.*\\)\\]/\\1/p'");
        EXPECT_TRUE(Has(needed, "libc.so.6")) << program << ":\n" << needed;
        std::string loaded = Output("ldd '" + path + "'");
        std::string desktop = Output("ldd '" + path + "' | grep -E -o '" DESKTOP_LIBRARIES "[^ ]*' || true");
        EXPECT_EQ(desktop, "") << program << " links:\n" << loaded;
        // Nor would it load one by name at run time
        EXPECT_EQ(Output("grep -c -E '" DESKTOP_LIBRARIES "' '" + path + "' || true"), "0") << program;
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

// The desktop tool from its launcher, started in an empty folder: it runs in
// the user's data folder, and the avatar saved lands in the pictures folder
static void ExpectLauncherSavesIntoPictures(const std::string &home)
{
    std::string pictures = home + "/Bilder";
    fs::create_directories(home + "/.config");
    WriteText(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + pictures + "\"\n");
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    std::string start = home + "/start";
    fs::create_directories(start);

    std::map<std::string, ImVec2> layout = LearnLayout();
    Tool tool = StartToolIn(start, { "/usr/bin/vormikx64" });
    ASSERT_FALSE(tool.window.empty()) << ReadText(start + "/tool.log");
    std::string data = home + "/.local/share/vormikx64";
    EXPECT_EQ(fs::read_symlink(data + "/resources").string(), INSTALLED_PACK);
    EXPECT_EQ(fs::read_symlink(data + "/output").string(), pictures + "/VORMIKx64");
    // The tool's folder is its data folder: waiting looks at its output/
    Tool running = tool;
    running.folder = data;
    Click(tool, layout["Download Singular"]);
    EXPECT_EQ(WaitForFiles(running, 1, 60.0), 1);
    StopTool(tool);
    std::vector<std::string> saved = EntryNames(pictures + "/VORMIKx64");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].substr(36), ".png");
    // Nothing of the tool's in the folder it was started from (the test's own
    // log and audio device are there)
    for (const std::string &name : EntryNames(start)) {
        EXPECT_TRUE((name != "output") && (name != "resources") && !((name.size() == 40) && (name.substr(36) == ".png"))) << name;
    }
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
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
    ExpectLauncherSavesIntoPictures(MakeTempFolder("installed-home"));

    ASSERT_EQ(Shell("DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vormikx64 >/dev/null 2>&1"), 0);
    EXPECT_EQ(PackageStatus(), "");
    for (const std::string &path : owned) {
        std::error_code error;
        EXPECT_FALSE(fs::exists(fs::symlink_status(path, error))) << path;
    }
    EXPECT_FALSE(fs::exists("/etc/default/vormikx64-serve"));
}
