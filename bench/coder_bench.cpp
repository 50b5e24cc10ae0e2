#include "bench/coder_bench.h"
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <algorithm>
#include <string>
#include <vector>
#include "avatar/art_pack.h"
#include "avatar/avatar_render.h"
#include "avatar/avatar_size.h"
#include "avatar/name_picks.h"
#include "export/picture_look.h"
#include "export/resample.h"
#include "export/webp_encoder.h"
#include "export/webp_lossless.h"

static double ThreadCpuSeconds(void)
{
    struct timespec now = {};
    // The per-thread CPU clock leaves out waiting and other threads' work, so each figure reflects
    // only this thread's rendering and encoding.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec*1e-9;
}

int ReportCoders(const char *resources, int names, int onlySize, const char *onlyFormat)
{
    SetTraceLogLevel(LOG_ERROR);
    ArtPack pack = LoadArtPack(resources);
    PickCounts counts = CountPicks(pack);
    // A first choice with no options is taken to mean that no art pack was found.
    if (counts.count[0] <= 0) {
        fprintf(stderr, "vormik_bench: no art pack in %s\n", resources);
        return 1;
    }
    PictureEncoder encoder = {};
    if (!LoadPictureEncoder(encoder, AVATAR_SIZE, 16)) return 1;
    std::vector<Color> square(AVATAR_PIXELS);
    std::vector<Color> work;
    std::vector<AvatarPicks> picks;
    for (int i = 0; i < names; i++) picks.push_back(PickNamedAvatar("user" + std::to_string(i) + "@example.org", counts));
    static const int SIZES[] = { 16, 24, 32, 48, 64, 80, 96, 100, 128, 160, 256, 300, 512, 1000, 1024 };
    static const PictureFormat FORMATS[] = { PICTURE_PNG, PICTURE_PNG_RGBA, PICTURE_WEBP, PICTURE_SVG };
    printf("%s: %d names a row, one thread, drawing and encoding each picture (median bytes)\n", resources, names);
    for (PictureFormat format : FORMATS) {
        // A format is measured only if it is available and, when onlyFormat is not NULL, its name
        // matches onlyFormat.
        if (!PictureFormatAvailable(format) || ((onlyFormat != NULL) && (strcmp(onlyFormat, PictureFormatName(format)) != 0))) continue;
        for (int size : SIZES) {
            // An onlySize of 0 or less measures every size.
            if ((onlySize > 0) && (size != onlySize)) continue;
            std::vector<size_t> bytes;
            // The timed span covers both drawing and encoding for every name.
            double start = ThreadCpuSeconds();
            for (const AvatarPicks &pick : picks) {
                RenderAvatarPixels(pack, pick, square.data());
                if (!EncodeLookedPicture(encoder, format, square.data(), AVATAR_SIZE, PlainLook(size), work)) return 1;
                bytes.push_back(encoder.size);
            }
            double seconds = ThreadCpuSeconds() - start;
            // The median is the middle element after sorting: with 5 names it is index 2, and with
            // an even count it is the upper of the two middle values.
            std::sort(bytes.begin(), bytes.end());
            printf("%-8s %5d px %9.1f us CPU a picture %9zu bytes\n", PictureFormatName(format), size, 1e6*seconds/names,
                   bytes[bytes.size()/2]);
            fflush(stdout);
        }
    }
    UnloadPictureEncoder(encoder);
    UnloadArtPack(pack);
    return 0;
}

// Each lossless effort level's CPU and bytes at each size, against level 9
// (cwebp -lossless -z 9's settings): what the choice per size rests on
int ReportWebpLevels(const char *resources, int names)
{
    SetTraceLogLevel(LOG_ERROR);
    ArtPack pack = LoadArtPack(resources);
    PickCounts counts = CountPicks(pack);
    if (counts.count[0] <= 0) return 1;
    std::vector<Color> square(AVATAR_PIXELS);
    std::vector<Color> sized;
    std::vector<Color> scaled;
    std::vector<unsigned char> out;
    std::vector<std::vector<Color>> pictures;
    // Rendering happens here, outside any timing, so the loop below measures only encoding.
    for (int i = 0; i < names; i++) {
        RenderAvatarPixels(pack, PickNamedAvatar("user" + std::to_string(i) + "@example.org", counts), square.data());
        pictures.push_back(square);
    }
    static const int SIZES[] = { 16, 24, 32, 48, 64, 80, 100, 128, 160, 192, 256 };
    // Levels 0 to 9, then the quick method at the two qualities the encoder chooses between, then our own writer
    static const int QUICK_QUALITIES[] = { 25, 100 };
    // 13 tries: levels 0 to 9, the two quick qualities, then the project's own writer.
    const int TRIES = 13;
    LosslessWebpEncoder own = {};
    LoadLosslessWebpEncoder(own);
    printf("%s: %d names, lossless WebP by effort level, then method 1 at quality 25 and 100, then our own writer: CPU a picture and bytes against level 9\n",
           resources, names);
    for (int size : SIZES) {
        double seconds[TRIES] = { 0 };
        double bytes[TRIES] = { 0 };
        // t maps to an encoder: 0 to 9 is effort level t, 10 and 11 are the quick method at
        // QUICK_QUALITIES[t-10], and 12 is the own writer.
        for (int t = TRIES - 1; t >= 0; t--) {
            for (const std::vector<Color> &picture : pictures) {
                // A size that is a multiple of AVATAR_SIZE keeps the picture at AVATAR_SIZE and
                // passes an integer scale, so twice AVATAR_SIZE gives scale 2; any other size is
                // resampled to size with scale 1.
                bool blocks = (size%AVATAR_SIZE == 0);
                int side = blocks? AVATAR_SIZE : size;
                int scale = blocks? size/AVATAR_SIZE : 1;
                sized.resize((size_t)side*side);
                ResampleSquare(picture.data(), AVATAR_SIZE, side, sized.data());
                // The clock starts after resampling, so only encoding is charged to each try.
                double start = ThreadCpuSeconds();
                bool encoded = (t < 10)?  EncodeWebpAtLevel(sized.data(), side, side, scale, t, scaled, out)
                               : (t < 12)? EncodeWebpQuick(sized.data(), side, side, scale, QUICK_QUALITIES[t - 10], scaled, out)
                                         : EncodeLosslessWebpInto(own, sized.data(), side, side, scale);
                if (!encoded) return 1;
                seconds[t] += ThreadCpuSeconds() - start;
                // The library encoders write into out, while the own writer reports its length in
                // own.size.
                bytes[t] += (double)((t < 12)? out.size() : own.size);
            }
        }
        printf("%5d px:", size);
        for (int t = 0; t < TRIES; t++) {
            // Byte counts are divided by level 9's total, so level 9 prints 1.000x, and values
            // below 1 mean smaller files than level 9.
            if (t < 10) printf("  %d: %7.0f us %.3fx", t, 1e6*seconds[t]/names, bytes[t]/bytes[9]);
            else if (t < 12) printf("  q%d: %7.0f us %.3fx", QUICK_QUALITIES[t - 10], 1e6*seconds[t]/names, bytes[t]/bytes[9]);
            else printf("  own: %7.0f us %.3fx", 1e6*seconds[t]/names, bytes[t]/bytes[9]);
        }
        printf("\n");
        fflush(stdout);
    }
    UnloadLosslessWebpEncoder(own);
    UnloadArtPack(pack);
    return 0;
}
