// The programs installed from the Debian package, as a user of the machine runs
// them: from any folder, the desktop tool from the menu's launcher.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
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
        // What the program itself links, not what a sanitizer run preloads into every process
        std::string loaded = Output("env -u LD_PRELOAD ldd '" + path + "'");
        std::string desktop = Output("env -u LD_PRELOAD ldd '" + path + "' | grep -E -o '" DESKTOP_LIBRARIES "[^ ]*' || true");
        EXPECT_EQ(desktop, "") << program << " links:\n" << loaded;
        // Nor would it load one by name at run time
        EXPECT_EQ(Output("grep -c -E '" DESKTOP_LIBRARIES "' '" + path + "' || true"), "0") << program;
    }
}

// The menu's launcher made from its template, starting a stand-in for the
// tool that prints the folder it was started in
static std::string MakeLauncher(const std::string &folder)
{
    std::string tool = folder + "/tool";
    WriteText(tool, "#!/bin/sh\npwd\n");
    std::string launcher = folder + "/vormikx64";
    Shell("sed -e 's|@VORMIK_TOOL_PATH@|" + tool + "|' -e 's|@VORMIK_PACK_DIR@|" INSTALLED_PACK "|' '"
        VORMIK_SOURCE_DIR "/packaging/vormikx64.in' > '" + launcher + "'");
    fs::permissions(tool, fs::perms::owner_all);
    fs::permissions(launcher, fs::perms::owner_all);
    return launcher;
}

struct LauncherRun {
    std::string out;    // What the tool printed: its working folder
    std::string err;
    int status;
};

// The launcher with no other environment than PATH, XDG_DATA_HOME and,
// unless home is empty, HOME
static LauncherRun StartLauncher(const std::string &launcher, const std::string &home, const std::string &data)
{
    std::string folder = fs::path(launcher).parent_path().string();
    std::string env = "env -i PATH=/usr/bin:/bin XDG_CONFIG_HOME='" + folder + "/no-config' XDG_DATA_HOME='" + data + "'";
    if (!home.empty()) env += " HOME='" + home + "'";
    int status = Shell("cd / && " + env + " '" + launcher + "' >'" + folder + "/out.txt' 2>'" + folder + "/err.txt'");
    return { ReadText(folder + "/out.txt"), ReadText(folder + "/err.txt"), WEXITSTATUS(status) };
}

// A start without HOME makes nothing, so the next start works; a link left
// by an older launcher whose folder cannot be made is mended
TEST(Launcher, StartsAfterAStartWithoutHomeAndMendsABrokenLink)
{
    std::string folder = MakeTempFolder("launcher");
    std::string launcher = MakeLauncher(folder);
    std::string home = folder + "/home";
    std::string data = home + "/.local/share";
    fs::create_directories(home);

    LauncherRun homeless = StartLauncher(launcher, "", data);
    EXPECT_NE(homeless.status, 0);
    EXPECT_TRUE(Has(homeless.err, "HOME is not set")) << homeless.err;
    EXPECT_EQ(homeless.out, "");
    EXPECT_FALSE(fs::exists(data + "/vormikx64"));

    LauncherRun first = StartLauncher(launcher, home, data);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, data + "/vormikx64\n");
    EXPECT_EQ(fs::read_symlink(data + "/vormikx64/output").string(), home + "/Pictures/VORMIKx64");
    EXPECT_TRUE(fs::is_directory(home + "/Pictures/VORMIKx64"));
    EXPECT_EQ(fs::read_symlink(data + "/vormikx64/resources").string(), INSTALLED_PACK);

    // A link into a folder that cannot be made (under a file: even root cannot)
    WriteText(folder + "/file", "");
    fs::remove(data + "/vormikx64/output");
    fs::create_symlink(folder + "/file/VORMIKx64", data + "/vormikx64/output");
    LauncherRun mended = StartLauncher(launcher, home, data);
    EXPECT_EQ(mended.status, 0) << mended.err;
    EXPECT_TRUE(Has(mended.err, "linking it anew")) << mended.err;
    EXPECT_EQ(fs::read_symlink(data + "/vormikx64/output").string(), home + "/Pictures/VORMIKx64");

    // A link of the user's to a folder removed since is kept, its folder made again
    fs::remove(data + "/vormikx64/output");
    fs::create_symlink(folder + "/elsewhere/avatars", data + "/vormikx64/output");
    LauncherRun kept = StartLauncher(launcher, home, data);
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.err, "");
    EXPECT_EQ(fs::read_symlink(data + "/vormikx64/output").string(), folder + "/elsewhere/avatars");
    EXPECT_TRUE(fs::is_directory(folder + "/elsewhere/avatars"));
}

// The packages of one build: the desktop tool, the server, the command-line
// tools and the art pack they all read
static const char *const PACKAGES[] = { "vormikx64", "vormikx64-server", "vormikx64-tools", "vormikx64-data" };

static std::string ProjectVersion(void)
{
    return Output("sed -n 's/^project(VORMIKx64 VERSION \\([0-9.]*\\).*/\\1/p' '" VORMIK_SOURCE_DIR "/CMakeLists.txt'");
}

// Where scripts/package wrote a package
static std::string PackageFile(const std::string &name)
{
    std::string architecture = (name == "vormikx64-data")? "all" : "amd64";
    return std::string(VORMIK_SOURCE_DIR) + "/dist/" + name + "_" + ProjectVersion() + "_" + architecture + ".deb";
}

// Whether dpkg has a package on the machine, wholly or in part (purged, it
// knows nothing of it or says "not-installed")
static bool Installed(const std::string &name)
{
    std::string status = Output("dpkg-query -W -f='${Status}' " + name + " 2>/dev/null || true");
    return !status.empty() && !Has(status, "not-installed");
}

// apt-get waits for another's lock rather than failing at once; what it said
// is shown when it fails
static int Apt(const std::string &arguments)
{
    std::string log = MakeTempFolder("apt") + "/apt.log";
    int status = Shell("DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 " + arguments + " -y -qq >'" + log + "' 2>&1");
    if (status != 0) ADD_FAILURE() << "apt-get " << arguments << ":\n" << Output("tail -n 20 '" + log + "'");
    return status;
}

class Package : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A failed test must not leave a package on the machine
        for (const char *name : PACKAGES) {
            if (Installed(name)) Apt(std::string("purge ") + name);
        }
    }
};

// Packages of a graphical desktop: window systems, OpenGL, sound, fonts, toolkits
#define GRAPHICAL_PACKAGES "^(libx11|libxcb|libxau|libxdmcp|libxext|libxrandr|libxi|libxcursor|libxinerama|libxkbcommon|libwayland|libgl|libegl|libglx|libopengl|libglvnd|libdrm|libgbm|mesa|libvulkan|libasound|libpulse|libjack|fonts-|fontconfig|libfontconfig|libfreetype|x11-|xserver|libgtk|libqt|libsdl|libcairo|libpango|vormikx64$)"

// Each package lintian-clean, and the server's and the tools' packages pull in
// nothing of a desktop, however deep (on a headless host they install alone)
TEST_F(Package, EachIsLintianCleanAndOnlyTheDesktopToolNeedsADesktop)
{
    for (const char *name : PACKAGES) {
        std::string deb = PackageFile(name);
        ASSERT_TRUE(fs::exists(deb)) << deb << " (made by scripts/package)";
        std::string lintian = Output("lintian --fail-on error,warning '" + deb + "' 2>&1; echo \"exit $?\"");
        EXPECT_TRUE(Has(lintian, "exit 0")) << lintian;
        EXPECT_FALSE(Has(lintian, "\nE: ") || Has(lintian, "\nW: ")) << lintian;
        EXPECT_EQ(Output("dpkg-deb -f '" + deb + "' Package"), name);
    }
    EXPECT_EQ(Output("dpkg-deb -f '" + PackageFile("vormikx64-data") + "' Depends"), "");
    std::string data = "vormikx64-data (= " + ProjectVersion() + ")";
    for (const char *name : { "vormikx64-server", "vormikx64-tools" }) {
        std::string depends = Output("dpkg-deb -f '" + PackageFile(name) + "' Depends");
        EXPECT_TRUE(Has(depends, data)) << name << ": " << depends;
        // Every package those depend on, and what they depend on in turn
        std::string others = Output("echo '" + depends + "' | tr ',|' '\\n\\n' | sed 's/(.*//; s/ //g' | grep -v '^vormikx64' | sort -u | tr '\\n' ' '");
        ASSERT_NE(others, "") << name;
        std::string closure = Output("apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks "
                                     "--no-replaces --no-enhances " + others + " | grep -v '^ ' | sort -u");
        EXPECT_TRUE(Has(closure, "libc6")) << closure;
        EXPECT_EQ(Output("echo '" + closure + "' | grep -E '" GRAPHICAL_PACKAGES "' || true"), "") << name << " needs:\n" << closure;
    }
    // The desktop tool does need its desktop
    std::string desktop = Output("dpkg-deb -f '" + PackageFile("vormikx64") + "' Depends");
    for (const char *need : { "libgl1", "libasound2", "fonts-dotgothic16", data.c_str() }) EXPECT_TRUE(Has(desktop, need)) << desktop;
}

// Installs some of the packages and returns the paths they own that purging
// must take away: every file, and the folders that are theirs alone
static std::vector<std::string> Install(const std::vector<std::string> &names)
{
    std::string debs;
    for (const std::string &name : names) debs += " '" + PackageFile(name) + "'";
    EXPECT_EQ(Apt("install --no-install-recommends" + debs), 0);
    const std::set<std::string> OWN_FOLDERS = { "/usr/share/vormikx64", "/usr/libexec/vormikx64" };
    std::vector<std::string> owned;
    for (const std::string &name : names) {
        EXPECT_TRUE(Installed(name)) << name;
        for (std::string list = Output("dpkg-query -L " + name); !list.empty();) {
            size_t end = list.find('\n');
            std::string path = list.substr(0, end);
            list = (end == std::string::npos)? "" : list.substr(end + 1);
            std::error_code error;
            // A folder (or a link to one: /lib is /usr/lib) that other packages use too
            bool own = (OWN_FOLDERS.count(path) > 0) || (path.rfind("/usr/share/vormikx64/", 0) == 0) || (path == "/usr/share/doc/" + name);
            if (!fs::is_directory(path, error) || own) owned.push_back(path);
        }
    }
    return owned;
}

static void PurgeWithoutATrace(const std::vector<std::string> &names, const std::vector<std::string> &owned)
{
    std::string list;
    for (const std::string &name : names) list += " " + name;
    ASSERT_EQ(Apt("purge" + list), 0);
    for (const std::string &name : names) EXPECT_FALSE(Installed(name)) << name;
    for (const std::string &path : owned) {
        std::error_code error;
        EXPECT_FALSE(fs::exists(fs::symlink_status(path, error))) << path;
    }
}

// A program built with Debian's hardening: PIE, stack protector, _FORTIFY_SOURCE,
// RELRO, BIND_NOW, stack clash protection. Not the control-flow protection
// mark: the linker drops it unless every object has it, and Debian 12's own
// start files (crti.o) have not
static void ExpectHardened(const std::string &path)
{
    std::string check = Output("hardening-check --nocfprotection '" + path + "' 2>&1; echo \"exit $?\"");
    EXPECT_TRUE(Has(check, "exit 0")) << check;
}

// Each program's manual page; the command-line programs name the installed pack
static void ExpectManualPages(const std::vector<std::string> &programs)
{
    for (const std::string &program : programs) {
        std::string page = Output("MANWIDTH=1000 man -P cat " + program + " 2>/dev/null");
        EXPECT_TRUE(Has(page, program)) << program;
        if (program != "vormikx64") {
            EXPECT_TRUE(Has(page, "else " INSTALLED_PACK "/")) << program << ":\n" << page;
        }
    }
}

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

// The server and the tools each installed alone, as on a headless host, then
// all four with the desktop tool: each runs from any folder on the installed
// pack and is purged without a trace
TEST_F(Package, EachInstallsRunsFromAnyFolderAndPurgesWithoutATrace)
{
    for (const char *name : PACKAGES) {
        ASSERT_TRUE(fs::exists(PackageFile(name))) << PackageFile(name) << " (made by scripts/package)";
        ASSERT_FALSE(Installed(name)) << name << " is installed already: the test would remove it";
    }
    std::string empty = MakeTempFolder("installed");

    std::vector<std::string> server = Install({ "vormikx64-data", "vormikx64-server" });
    EXPECT_FALSE(Installed("vormikx64"));
    ExpectHardened("/usr/bin/vormikx64-serve");
    ExpectManualPages({ "vormikx64-serve" });
    std::string verify = Output("systemd-analyze verify /lib/systemd/system/vormikx64-serve.service 2>&1; echo \"exit $?\"");
    EXPECT_EQ(verify, "exit 0");
    // Installed, not enabled
    EXPECT_FALSE(fs::exists("/etc/systemd/system/multi-user.target.wants/vormikx64-serve.service"));
    ExpectInstalledServerServes(empty);
    PurgeWithoutATrace({ "vormikx64-server", "vormikx64-data" }, server);
    EXPECT_FALSE(fs::exists("/etc/default/vormikx64-serve"));

    std::vector<std::string> tools = Install({ "vormikx64-data", "vormikx64-tools" });
    EXPECT_FALSE(Installed("vormikx64"));
    ExpectHardened("/usr/bin/vormikx64-batch");
    ExpectHardened("/usr/bin/vormikx64-pack");
    ExpectManualPages({ "vormikx64-batch", "vormikx64-pack" });
    ProgramRun batch = Finish(SpawnIn("/usr/bin/vormikx64-batch", { "--count", "20", "--seed", "5" }, empty), empty);
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(CountFiles(empty + "/output"), 20);
    ProgramRun check = Finish(SpawnIn("/usr/bin/vormikx64-pack", { "check", "--strict" }, empty), empty);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    PurgeWithoutATrace({ "vormikx64-tools", "vormikx64-data" }, tools);

    std::vector<std::string> all = Install({ "vormikx64-data", "vormikx64", "vormikx64-server", "vormikx64-tools" });
    ExpectHardened("/usr/libexec/vormikx64/vormikx64");
    ExpectManualPages({ "vormikx64" });
    // Debian's own checks of the menu entry and the AppStream data
    EXPECT_EQ(Shell("desktop-file-validate /usr/share/applications/org.vormikx64.VORMIKx64.desktop"), 0);
    EXPECT_EQ(Shell("appstreamcli validate --no-net /usr/share/metainfo/org.vormikx64.VORMIKx64.metainfo.xml >/dev/null"), 0);
    // The hicolor theme asks for 48x48 at least
    for (int size : { 48, 64, 128, 256 }) {
        std::string icon = "/usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/vormikx64.png";
        EXPECT_EQ(Output("identify -format '%wx%h' '" + icon + "' 2>&1"), std::to_string(size) + "x" + std::to_string(size)) << icon;
    }
    ExpectLauncherSavesIntoPictures(MakeTempFolder("installed-home"), "/usr/bin/vormikx64", INSTALLED_PACK);
    PurgeWithoutATrace({ "vormikx64", "vormikx64-server", "vormikx64-tools", "vormikx64-data" }, all);
}
