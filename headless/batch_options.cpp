#include "headless/batch_options.h"
#include <stdio.h>
#include <fstream>
#include <thread>
#include <CLI/CLI.hpp>
#include "avatar/name_picks.h"
#include "avatar/command_line.h"

// "K/M" with 0 <= K < M
static std::string CheckShard(const std::string &text)
{
    int k = -1;
    int m = 0;
    char rest = 0;
    if ((sscanf(text.c_str(), "%d/%d%c", &k, &m, &rest) != 2) || (m < 1) || (k < 0) || (k >= m)) {
        return "must be K/M with 0 <= K < M, e.g. 0/3";
    }
    return "";
}

static std::string CheckCount(const std::string &text)
{
    long long count = 0;
    char rest = 0;
    if ((sscanf(text.c_str(), "%lld%c", &count, &rest) != 1) || (count < 1)) return "must be a whole number of at least 1";
    return "";
}

// The names of a file, one a line (a Windows line end is not part of the name),
// blank lines skipped; "" or why the file cannot be used
static std::string ReadNames(const std::string &path, std::vector<std::string> &names)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return path + ": cannot be read";
    std::string line;
    for (int number = 1; std::getline(file, line); number++) {
        if (!line.empty() && (line.back() == '\r')) line.pop_back();
        if (line.empty()) continue;
        const char *why = CheckAvatarName(line);
        if (why != NULL) return path + ":" + std::to_string(number) + ": " + why;
        names.push_back(line);
    }
    return "";
}

static void PrintUsage(void)
{
    fprintf(stderr, "usage: vormikx64-batch --count N [--out DIR] [--jobs J] [--seed S] [--unique] "
                    "[--manifest FILE] [--shard K/M] [--resources DIR] [--quiet] [--scale N]\n"
                    "       vormikx64-batch (--name TEXT ... | --names FILE) [--scale N] [--out DIR] [--manifest FILE] ...\n");
}

static std::string WithSlash(const std::string &folder)
{
    return (folder.empty() || (folder.back() == '/'))? folder : folder + "/";
}

int ParseBatchOptions(int argc, char **argv, BatchOptions &options)
{
    options = BatchOptions{};
    options.out = "output";
    options.resources = "resources";
    unsigned int cores = std::thread::hardware_concurrency();
    options.jobs = (cores > 0)? (int)cores : 1;
    std::string shard = "0/1";
    std::string namesFile;
    options.scale = 1;

    CLI::App app("Writes random 64x64 avatars as PNG files, without a window: the same\n"
                 "avatars as VORMIKx64's \"Download Random Set\", on every core.", "vormikx64-batch");
    app.set_version_flag("--version", std::string("vormikx64-batch ") + VORMIK_VERSION);
    CLI::Option *count = app.add_option("-n,--count", options.count, "How many random avatars to write")->check(CheckCount, "N >= 1");
    CLI::Option *name = app.add_option("--name", options.names, "Write the avatar of this name (repeatable); files are named by the name's hash")
        ->check([](const std::string &text) { const char *why = CheckAvatarName(text); return std::string((why != NULL)? why : ""); }, "NAME");
    CLI::Option *names = app.add_option("--names", namesFile, "Write the avatar of every name in FILE (one a line, UTF-8)");
    app.add_option("--scale", options.scale, "Write every pixel as an N x N block: 64N x 64N files")->check(CLI::Range(1, 32))->capture_default_str();
    app.add_option("-o,--out", options.out, "Folder to write into, created if missing")->capture_default_str();
    app.add_option("-j,--jobs", options.jobs, "Worker threads (default: all cores)")->check(CLI::Range(1, 1024));
    CLI::Option *seed = app.add_option("-s,--seed", options.seed, "Seed: avatar i is made of the same picks for the same seed");
    app.add_flag("-u,--unique", options.unique, "No two avatars share body, eyes, nose and palette");
    app.add_option("-m,--manifest", options.manifest, "CSV file,body,eyes,nose,palette of the files written, in avatar order");
    app.add_option("--shard", shard, "Make only avatars i with i mod M = K (K/M), for runs split over processes")
        ->check(CheckShard, "K/M")->capture_default_str();
    app.add_option("-r,--resources", options.resources, "Folder with body/, eyes/, nose/ and palletes/")->capture_default_str();
    app.add_flag("-q,--quiet", options.quiet, "No progress line");
    app.footer("Files are named by random version-4 UUIDs, so runs never overwrite each other.\n"
               "Exit status: 0 done, 1 a file could not be written, 2 bad arguments or resources,\n"
               "130/143 stopped by SIGINT/SIGTERM.");

    int code = ParseCommandLine(app, argc, argv, PrintUsage);
    if (code >= 0) return code;
    bool named = (name->count() > 0) || (names->count() > 0);
    std::string conflict = !named? "" : (count->count() > 0)? "--count" : options.unique? "--unique" : (seed->count() > 0)? "--seed" : "";
    if ((!named && (count->count() == 0)) || !conflict.empty()) {
        fprintf(stderr, "vormikx64-batch: %s\n", named? (conflict + " does not go with --name or --names: a name decides its avatar").c_str()
                                                       : "--count, --name or --names is required");
        PrintUsage();
        return 2;
    }
    if (names->count() > 0) {
        std::string why = ReadNames(namesFile, options.names);
        if (why.empty() && options.names.empty()) why = namesFile + ": holds no name";
        if (!why.empty()) {
            fprintf(stderr, "vormikx64-batch: --names %s\n", why.c_str());
            return 2;
        }
    }
    if (named) options.count = (long long)options.names.size();
    options.seeded = (seed->count() > 0);
    sscanf(shard.c_str(), "%d/%d", &options.shard, &options.shards);
    options.resources = WithSlash(options.resources);
    return -1;
}
