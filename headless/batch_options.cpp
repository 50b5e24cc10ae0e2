/*
 * Turns the vormikx64-batch command line into BatchOptions with CLI11: each option is declared
 * with its check, the arguments go through ParseCommandLine, and the combinations the parser
 * cannot express are judged afterwards. A named run (--name or --names) refuses --count, --unique,
 * --seed, --rules and --pin. A --names file is read line by line and its names added after the
 * --name ones, and repeated names are dropped before the count is set from them. The shard comes
 * from "K/M" text or from a Slurm job array's variables and is stored counted from 0.
 */
#include "headless/batch_options.h"
#include <stdio.h>
#include <stdlib.h>
#include <thread>
#include <unordered_set>
#include <CLI/CLI.hpp>
#include "avatar/avatar_size.h"
#include "avatar/name_picks.h"
#include "avatar/command_line.h"
#include "avatar/file_path.h"
#include "avatar/text_lines.h"

// "K/M" with 1 <= K <= M, or "auto"
static std::string CheckShard(const std::string &text)
{
    // "auto" passes here; ShardFromSlurm judges it after parsing, once the environment is read.
    if (text == "auto") return "";
    int k = -1;
    int m = 0;
    char rest = 0;
    // The trailing %c turns any text after M into a third conversion, so "1/3x" is refused along
    // with "2/1" (K > M) and "0/0" (M < 1).
    if ((sscanf(text.c_str(), "%d/%d%c", &k, &m, &rest) != 2) || (m < 1) || (k > m)) {
        return "must be K/M with 1 <= K <= M, e.g. 1/3, or auto";
    }
    // Kept apart so that "0/3" gets a message about counting from 1 rather than the general one.
    if (k < 1) return "shards count from 1: K/M with 1 <= K <= M, e.g. 1/3";
    return "";
}

static std::string CheckCount(const std::string &text)
{
    long long count = 0;
    char rest = 0;
    // As in CheckShard, %c catches trailing text: "10" passes, while "10k", "0" and "-5" are
    // refused.
    if ((sscanf(text.c_str(), "%lld%c", &count, &rest) != 1) || (count < 1)) return "must be a whole number of at least 1";
    return "";
}

// Stops at the first bad name, so names already holds the good ones before it. The line number
// counts blank lines too, so "names.txt:4: ..." is the file's fourth line.
std::string ReadNames(const std::string &path, std::vector<std::string> &names)
{
    std::vector<std::string> lines;
    std::string why;
    if (!ReadTextLines(path, lines, why)) return path + ": cannot be read: " + why;
    for (size_t at = 0; at < lines.size(); at++) {
        // Only spaces and tabs make a blank line; a line holding any other character goes to
        // CheckAvatarName.
        if (lines[at].find_first_not_of(" \t") == std::string::npos) continue;
        const char *wrong = CheckAvatarName(lines[at]);
        if (wrong != NULL) return path + ":" + std::to_string(at + 1) + ": " + wrong;
        names.push_back(lines[at]);
    }
    return "";
}

// Each name once, at its first place: a name has one avatar and one file
static long long DropRepeatedNames(std::vector<std::string> &names)
{
    // A stable compaction in one pass: first places keep their order, e.g. a,b,a,c becomes a,b,c
    // and 1 is returned.
    std::unordered_set<std::string> seen;
    size_t kept = 0;
    for (size_t i = 0; i < names.size(); i++) {
        // The swap moves a kept name forward without copying its text; anything left past kept is
        // cut off by the resize.
        if (seen.insert(names[i]).second) names[kept++].swap(names[i]);
    }
    long long dropped = (long long)(names.size() - kept);
    names.resize(kept);
    return dropped;
}

static void PrintUsage(void)
{
    fprintf(stderr, "usage: vormikx64-batch --count N [--out DIR] [--jobs J] [--seed S] [--unique] [--manifest FILE]\n"
                    "       [--shard K/M|auto] [--resources DIR] [--quiet] [--scale N | --size PIXELS] [--format png|png-rgba|webp|svg]\n"
                    "       [--background RRGGBB|transparent] [--radius PERCENT]\n"
                    "       [--rules FILE] [--pin LAYER=TRAIT]...\n"
                    "       [--metadata DIR] [--collection-name TEXT] [--report FILE] [--sheet FILE.png]\n"
                    "       vormikx64-batch (--name TEXT ... | --names FILE) [--scale N | --size PIXELS] [--out DIR] [--manifest FILE] ...\n");
}

// A missing or non-numeric variable leaves value as it was and adds its name to missing,
// comma-separated.
static bool ReadVariable(const char *name, long long &value, std::string &missing)
{
    const char *text = getenv(name);
    char rest = 0;
    if ((text != NULL) && (sscanf(text, "%lld%c", &value, &rest) == 1)) return true;
    missing += missing.empty()? name : std::string(", ") + name;
    return false;
}

bool ShardFromSlurm(int &k, int &m, std::string &error)
{
    long long id = 0, count = 0, lowest = 0, step = 0;
    std::string missing;
    // All four are read even after one fails, so the message names every missing variable.
    ReadVariable("SLURM_ARRAY_TASK_ID", id, missing);
    ReadVariable("SLURM_ARRAY_TASK_COUNT", count, missing);
    ReadVariable("SLURM_ARRAY_TASK_MIN", lowest, missing);
    ReadVariable("SLURM_ARRAY_TASK_STEP", step, missing);
    // A shard that quietly made the whole run would repeat every other shard's avatars
    if (!missing.empty()) {
        error = "--shard auto: not in a Slurm job array (" + missing + " not set); give --shard K/M";
        return false;
    }
    // The task ID must be lowest + j*step with 0 <= j < count. With MIN 10, STEP 5, COUNT 4, ID 20
    // is task j = 2; ID 22 or 30 is refused.
    if ((step < 1) || (count < 1) || (id < lowest) || ((id - lowest)%step != 0) || ((id - lowest)/step >= count)) {
        error = "--shard auto: SLURM_ARRAY_TASK_ID " + std::to_string(id) + " is not one of " + std::to_string(count) +
                " tasks from " + std::to_string(lowest) + " in steps of " + std::to_string(step);
        return false;
    }
    // Continuing the example: (20 - 10)/5 + 1 gives K = 3 of M = 4.
    k = (int)((id - lowest)/step + 1);
    m = (int)count;
    return true;
}

int ParseBatchOptions(int argc, char **argv, BatchOptions &options)
{
    // Value-initialised, so seed starts at 0 and the flags start false before defaults are set.
    options = BatchOptions{};
    options.out = "output";
    options.collectionName = "VORMIKx64";
    unsigned int cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the core count is unknown; one worker is used then.
    options.jobs = (cores > 0)? (int)cores : 1;
    // 1/1 makes the whole run in this process.
    std::string shard = "1/1";
    std::string namesFile;
    options.scale = 1;
    options.format = PICTURE_PNG;
    std::string format = "png";

    CLI::App app("Writes random or named 64x64 avatars as PNG (or WebP or SVG) files, without a window:\n"
                 "the same avatars as VORMIKx64's \"Download Random Set\", on every core.", "vormikx64-batch");
    app.set_version_flag("--version", std::string("vormikx64-batch ") + VORMIK_VERSION);
    // The Option pointers are kept so that count() can tell later whether an option was given.
    CLI::Option *count = app.add_option("-n,--count", options.count, "How many random avatars to write")->check(CheckCount, "N >= 1");
    CLI::Option *name = app.add_option("--name", options.names, "Write the avatar of this name (repeatable); files are named by the name's hash")
        ->check([](const std::string &text) { const char *why = CheckAvatarName(text); return std::string((why != NULL)? why : ""); }, "NAME")
        ->allow_extra_args(false);
    CLI::Option *names = app.add_option("--names", namesFile, "Write the avatar of every name in FILE (one a line, UTF-8)");
    CLI::Option *scale = app.add_option("--scale", options.scale, "Write every pixel as an N x N block: 64N x 64N files")
        ->check(CLI::Range(1, 32))->capture_default_str();
    // 0 means no --size; excludes makes the parser refuse --size together with --scale.
    int size = 0;
    app.add_option("--size", size, "Files PIXELS square, 1 to 2048 (other than multiples of 64: area-averaged)")
        ->check(CLI::Range(LOOK_MIN_SIZE, LOOK_MAX_SIZE))->excludes(scale);
    std::string background = "transparent";
    app.add_option("--background", background, "Colour under the transparent pixels, RRGGBB (hex), or transparent")
        ->check([](const std::string &text) { PictureLook look = {}; return std::string(ParseBackground(text, look)? "" : "must be RRGGBB or transparent"); },
                "RRGGBB")->capture_default_str();
    std::string radius = "0";
    app.add_option("--radius", radius, "Round the corners by PERCENT of the size, 0 to 50 (a circle)")
        ->check([](const std::string &text) { PictureLook look = {}; return std::string(ParseRadius(text, look)? "" : "must be a whole number from 0 to 50"); },
                "PERCENT")->capture_default_str();
    app.add_option("--format", format, "png (the smallest lossless PNG), png-rgba (8-bit RGBA, as the tool writes), webp (lossless) or svg")
        ->check([](const std::string &text) {
            PictureFormat parsed = PICTURE_PNG;
            return std::string(ParsePictureFormat(text, parsed)? "" : "must be png, png-rgba, webp or svg" +
                               std::string(PictureFormatAvailable(PICTURE_WEBP)? "" : " (this build has no webp)"));
        }, "FORMAT")->capture_default_str();
    app.add_option("-o,--out", options.out, "Folder to write into, created if missing")->capture_default_str();
    app.add_option("-j,--jobs", options.jobs, "Worker threads (default: all cores)")->check(CLI::Range(1, 1024));
    CLI::Option *seed = app.add_option("-s,--seed", options.seed, "Seed: avatar i is made of the same picks for the same seed");
    app.add_flag("-u,--unique", options.unique, "No two avatars share body, eyes, nose and palette (every layer and colour group of a pack with layers.txt)");
    app.add_option("-m,--manifest", options.manifest, "CSV file,body,eyes,nose,palette,index,name of the files written, in avatar order (a pack with layers.txt: its layers and groups)");
    app.add_option("--shard", shard, "Make only avatars i with i mod M = K - 1 (K/M, K from 1), for runs split over "
                                     "processes; auto: K/M from a Slurm job array")->check(CheckShard, "K/M")->capture_default_str();
    AddResourcesOption(app, "-r,--resources", options.resources, "Folder with body/, eyes/, nose/ and palletes/, or a pack of many layers with layers.txt");
    app.add_option("--rules", options.rules, "File of never-together rules: never LAYER=GLOB LAYER=GLOB ...");
    app.add_option("--pin", options.pins, "LAYER=TRAIT: every avatar gets this trait (repeatable)")->allow_extra_args(false);
    app.add_option("--metadata", options.metadata, "Folder for one JSON file of traits an avatar, named after its image");
    app.add_option("--collection-name", options.collectionName, "Name in the metadata, before \" #index\"")->capture_default_str();
    app.add_option("--report", options.report, "Rarity report CSV layer,trait,weight,count,share (and a table on stdout)");
    app.add_option("--sheet", options.sheet, "Contact sheet PNG of the run's first 1024 avatars");
    app.add_flag("-q,--quiet", options.quiet, "No progress line");
    app.footer("Random avatars' files are named by random version-4 UUIDs, so runs never overwrite\n"
               "each other; a name's file by 16 hex digits of the name's hash.\n"
               "Exit status: 0 done, 1 a file could not be written, 2 bad arguments or resources,\n"
               "130/143 stopped by SIGINT/SIGTERM.");

    // 0 or more means help, version or a reported usage error.
    int code = ParseCommandLine(app, argc, argv, PrintUsage);
    if (code >= 0) return code;
    // These parses passed their checks during parsing, so their results are not looked at.
    ParsePictureFormat(format, options.format);
    // The size is --size when given, else 64 * scale, e.g. --scale 3 gives 192.
    options.look = PlainLook((size > 0)? size : AVATAR_SIZE*options.scale);
    ParseBackground(background, options.look);
    ParseRadius(radius, options.look);
    // The contact sheet stays in whole blocks
    if (size > 0) options.scale = std::max(1, size/AVATAR_SIZE);
    bool named = (name->count() > 0) || (names->count() > 0);
    // The first given option in this order is named; empty for a random run or when none clashes.
    std::string conflict = !named? "" : (count->count() > 0)? "--count" : options.unique? "--unique" : (seed->count() > 0)? "--seed" :
                           !options.rules.empty()? "--rules" : !options.pins.empty()? "--pin" : "";
    // Refused when neither a count nor names were given, or when a named run carries a clashing
    // option.
    if ((!named && (count->count() == 0)) || !conflict.empty()) {
        fprintf(stderr, "vormikx64-batch: %s\n", named? (conflict + " does not go with --name or --names: a name decides its avatar").c_str()
                                                       : "--count, --name or --names is required");
        PrintUsage();
        return 2;
    }
    if (names->count() > 0) {
        std::string why = ReadNames(namesFile, options.names);
        // A readable file of only blank lines is an error as well.
        if (why.empty() && options.names.empty()) why = namesFile + ": holds no name";
        if (!why.empty()) {
            fprintf(stderr, "vormikx64-batch: --names %s\n", why.c_str());
            return 2;
        }
    }
    // Names from --name and --names are deduplicated together, the --name ones in front.
    options.repeatedNames = DropRepeatedNames(options.names);
    // A named run makes one avatar per distinct name.
    if (named) options.count = (long long)options.names.size();
    // The seed is 0 when not given; seeded tells that apart from --seed 0.
    options.seeded = (seed->count() > 0);
    int k = 1;
    int m = 1;
    std::string error;
    if ((shard == "auto") && !ShardFromSlurm(k, m, error)) {
        fprintf(stderr, "vormikx64-batch: %s\n", error.c_str());
        return 2;
    }
    // CheckShard has already accepted this text, so both numbers are set.
    if (shard != "auto") sscanf(shard.c_str(), "%d/%d", &k, &m);
    // Counted from 0 here: --shard 2/3 gives shard 1 of 3 shards.
    options.shard = k - 1;
    options.shards = m;
    options.resources = FolderWithSlash(options.resources);
    // -1 tells the caller to go on with the run.
    return -1;
}
