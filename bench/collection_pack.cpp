/*
 * Builds a larger art pack for the benchmark by copying the resource pack's pictures under new
 * numbered names, and writes a fixed rules file whose patterns match only those names.
 * MakeCollectionPack runs CopyLayer once per layer and stops at the first layer that fails.
 */
#include "bench/collection_pack.h"
#include <stdio.h>
#include <algorithm>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

// Sources are sorted, so a given resource folder always yields the same copy for file i. With 4
// sources, file 5 is a copy of the second one. Returns false when from lists no files, when
// create_directories reports no new folder, or when any copy fails.
static bool CopyLayer(const std::string &from, const std::string &to, const char *prefix, int count, bool weighted)
{
    std::vector<std::string> sources;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(from, error)) sources.push_back(entry.path().string());
    std::sort(sources.begin(), sources.end());
    if (sources.empty() || !fs::create_directories(to, error)) return false;
    const char *weights[6] = { "1", "2", "3", "5", "0.5", "1.5" };
    for (int i = 0; i < count; i++) {
        char name[64] = "";
        // Weights cycle every six files, so file 7 takes weights[1] and is named "body_07#2.png".
        snprintf(name, sizeof(name), "%s_%02d%s%s.png", prefix, i, weighted? "#" : "", weighted? weights[i%6] : "");
        if (!fs::copy_file(sources[(size_t)i%sources.size()], to + name, error)) return false;
    }
    return true;
}

bool MakeCollectionPack(const std::string &resources, const std::string &folder, bool weighted)
{
    return CopyLayer(resources + "body/", folder + "body/", "body", 60, weighted) &&
           CopyLayer(resources + "eyes/", folder + "eyes/", "eyes", 60, weighted) &&
           CopyLayer(resources + "nose/", folder + "nose/", "nose", 60, weighted) &&
           CopyLayer(resources + "palletes/", folder + "palletes/", "p", 30, weighted);
}

bool WriteCollectionRules(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "w");
    if (file == NULL) return false;
    fputs("# ten rules over the benchmark's pack\n"
          "never body=body_0* palette=p_0*\n"
          "never body=body_1? eyes=eyes_1?\n"
          "never eyes=eyes_2* nose=nose_2*\n"
          "never nose=nose_3? palette=p_1*\n"
          "never body=body_4* nose=nose_4*\n"
          "never body=body_5? eyes=eyes_5? palette=p_2*\n"
          "never eyes=eyes_0? palette=p_2?\n"
          "never body=body_2? nose=nose_0?\n"
          "never eyes=eyes_3? palette=p_0?\n"
          "never body=body_3? eyes=eyes_4? nose=nose_5?\n", file);
    // A buffered write can first fail at fclose, so its result is the answer.
    return fclose(file) == 0;
}
