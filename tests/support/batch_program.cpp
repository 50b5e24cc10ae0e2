/*
 * Launches built programs with posix_spawn inside a test's folder and collects what they print.
 * SpawnIn sends the child's stdout and stderr to stdout.txt and stderr.txt in that folder. Finish,
 * called afterwards with the same folder, waits for the child and reads those files back into a
 * ProgramRun. RunBatch does both steps for vormikx64-batch, and Workspace makes a temporary folder
 * with the repository's resources linked in.
 */
#include "tests/support/batch_program.h"
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include "tests/support/app_driver.h"

namespace fs = std::filesystem;
// Passed to posix_spawn so that the child gets the test process's environment.
extern char **environ;

bool Has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

std::string ReadText(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string BuiltProgram(const char *name)
{
    return std::string(VORMIK_BINARY_DIR) + "/" + name;
}

pid_t SpawnIn(const std::string &program, const std::vector<std::string> &args, const std::string &folder)
{
    std::vector<char *> argv;
    argv.push_back((char *)program.c_str());
    for (const std::string &arg : args) argv.push_back((char *)arg.c_str());
    argv.push_back(NULL);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC empties any output left by an earlier run in the same folder, so Finish reads only
    // this run's text.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    std::string here = fs::current_path().string();
    // The spawn call here takes no working directory. The whole process therefore moves into
    // folder for the spawn and moves back afterwards, and the child inherits folder as its working
    // directory.
    if (chdir(folder.c_str()) != 0) abort();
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
    // A child killed by signal 9 gives 137 (128 + 9), which keeps it apart from small exit codes.
    run.status = WIFEXITED(status)? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadText(folder + "/stdout.txt");
    run.err = ReadText(folder + "/stderr.txt");
    return run;
}

ProgramRun RunBatch(const std::vector<std::string> &args, const std::string &folder)
{
    return Finish(SpawnIn(BuiltProgram("vormikx64-batch"), args, folder), folder);
}

std::string Workspace(const char *name)
{
    std::string folder = MakeTempFolder(name);
    fs::create_symlink(RepoResources(), folder + "/resources");
    return folder;
}
