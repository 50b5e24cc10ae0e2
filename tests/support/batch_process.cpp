/*
 * Runs the batch program as a child process and collects what it wrote. Spawn starts it from the
 * build folder with the given arguments and redirects its standard output and error to files in
 * the folder. It sets the child's working directory by changing into the folder around posix_spawn
 * and then back. Finish waits for the child and returns its exit status with both files read back.
 * Workspace gives a temporary folder whose resources link to the repository's. The manifest
 * helpers here expect a header without a name column and split each row at its first and last
 * commas.
 */
#include "tests/support/batch_process.h"
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include "avatar/avatar_size.h"
#include "tests/support/app_driver.h"
#include "tests/support/fixture_images.h"

namespace fs = std::filesystem;
extern char **environ;

// True when part occurs anywhere in text.
bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string ReadText(const std::string &path)
{
    std::ifstream file(path);
    // The whole file is read as bytes, and a file that cannot be opened gives an empty string.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string Program(void)
{
    return std::string(VORMIK_BINARY_DIR) + "/vormikx64-batch";
}

pid_t Spawn(const std::vector<std::string> &args, const std::string &folder)
{
    std::vector<char *> argv;
    std::string program = Program();
    // argv[0] is the program path. The c_str pointers stay valid because program and args outlive
    // the posix_spawn call.
    argv.push_back((char *)program.c_str());
    for (const std::string &arg : args) argv.push_back((char *)arg.c_str());
    argv.push_back(NULL);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    std::string here = fs::current_path().string();
    // The child inherits the working directory at spawn, so the whole test process moves into
    // folder just for this call and returns afterwards.
    if (chdir(folder.c_str()) != 0) abort();
    // pid -1 marks a failed spawn.
    if (posix_spawn(&pid, program.c_str(), &actions, NULL, argv.data(), environ) != 0) pid = -1;
    if (chdir(here.c_str()) != 0) abort();
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

ProgramRun Finish(pid_t pid, const std::string &folder)
{
    int status = 0;
    waitpid(pid, &status, 0);
    ProgramRun run = {};
    // A child killed by a signal maps to 128 plus the signal number, so SIGSEGV (11) gives 139.
    run.status = WIFEXITED(status)? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadText(folder + "/stdout.txt");
    run.err = ReadText(folder + "/stderr.txt");
    return run;
}

ProgramRun RunBatch(const std::vector<std::string> &args, const std::string &folder)
{
    return Finish(Spawn(args, folder), folder);
}

std::string Workspace(const char *name)
{
    std::string folder = MakeTempFolder(name);
    // resources is a single link to the repository's folder, not a copy.
    fs::create_symlink(RepoResources(), folder + "/resources");
    return folder;
}

std::string SmallResources(const char *name)
{
    std::string folder = MakeTempFolder(name);
    for (const char *layer : { "body", "eyes", "nose" }) {
        fs::create_directories(folder + "/resources/" + layer);
        std::vector<std::string> files;
        for (const fs::directory_entry &entry : fs::directory_iterator(RepoResources() + "/" + layer)) files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        // Sorting takes the same first two files of each layer on every run.
        for (int i = 0; i < 2; i++) fs::copy_file(files[i], folder + "/resources/" + layer + "/" + fs::path(files[i]).filename().string());
    }
    fs::create_directories(folder + "/resources/palletes");
    for (int i = 0; i < 3; i++) WritePng(folder + "/resources/palletes/p" + std::to_string(i) + ".png", RowImage({ Color{ (unsigned char)(60*i), 90, 200, 255 } }, 16, BLACK));
    return folder;
}

std::vector<ManifestRow> ReadManifest(const std::string &path)
{
    std::vector<ManifestRow> rows;
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "file,body,eyes,nose,palette,index");
    while (std::getline(file, line)) {
        // For "a.png,0,1,0,2,5" the first comma is at 5 and the last at 13, so the picks are
        // "0,1,0,2" and the index is "5".
        size_t first = line.find(',');
        size_t last = line.rfind(',');
        // The braces fill only the first three fields: file, picks and index.
        rows.push_back({ line.substr(0, first), line.substr(first + 1, last - first - 1), line.substr(last + 1) });
    }
    return rows;
}

std::vector<std::string> PicksOf(const std::vector<ManifestRow> &rows)
{
    std::vector<std::string> picks;
    for (const ManifestRow &row : rows) picks.push_back(row.picks);
    return picks;
}

std::set<std::string> FilesIn(const std::string &folder)
{
    std::vector<std::string> names = EntryNames(folder);
    return std::set<std::string>(names.begin(), names.end());
}

void ExpectManifestMatchesFiles(const std::vector<ManifestRow> &rows, const std::string &folder)
{
    std::set<std::string> listed;
    for (const ManifestRow &row : rows) listed.insert(row.file);
    EXPECT_EQ(listed.size(), rows.size());
    EXPECT_EQ(listed, FilesIn(folder));
    for (const std::string &name : FilesIn(folder)) {
        // A name starting with a dot would be a leftover temporary file.
        EXPECT_NE(name[0], '.') << name;
        Image image = LoadImage((folder + "/" + name).c_str());
        EXPECT_EQ(image.width, AVATAR_SIZE) << name;
        UnloadImage(image);
    }
}
