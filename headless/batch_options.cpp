#include "headless/batch_options.h"
#include <stdio.h>
#include <thread>
#include <CLI/CLI.hpp>
#include "headless/command_line.h"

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

    CLI::App app("Writes random 64x64 avatars as PNG files, without a window: the same\n"
                 "avatars as VORMIKx64's \"Download Random Set\", on every core.", "vormikx64-batch");
    app.set_version_flag("--version", std::string("vormikx64-batch ") + VORMIK_VERSION);
    app.add_option("-n,--count", options.count, "How many avatars to write")->required()->check(CheckCount, "N >= 1");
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

    int code = ParseCommandLine(app, argc, argv, "usage: vormikx64-batch --count N [--out DIR] [--jobs J] [--seed S] [--unique] "
                                                 "[--manifest FILE] [--shard K/M] [--resources DIR] [--quiet]\n");
    if (code >= 0) return code;
    options.seeded = (seed->count() > 0);
    sscanf(shard.c_str(), "%d/%d", &options.shard, &options.shards);
    options.resources = WithSlash(options.resources);
    return -1;
}
