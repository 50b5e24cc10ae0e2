// Lossless WebP through Debian's libwebp: every pixel exact, the colours of
// transparent ones included.
#pragma once
#include <vector>
#include "raylib.h"

// Whether this build has libwebp (the Windows build has not).
bool WebpAvailable(void);

// Encodes width x height RGBA pixels, each drawn as a scale x scale block, into
// out (replaced), using scaled for the picture at its size, at the effort
// measured best for its size. False on failure.
bool EncodeWebp(const Color *pixels, int width, int height, int scale, std::vector<Color> &scaled, std::vector<unsigned char> &out);

// The same at libwebp's lossless effort level (0 to 9, as cwebp's -z).
bool EncodeWebpAtLevel(const Color *pixels, int width, int height, int scale, int level, std::vector<Color> &scaled,
                       std::vector<unsigned char> &out);

// The same at the quick method small pictures get, at quality (0 to 100).
bool EncodeWebpQuick(const Color *pixels, int width, int height, int scale, int quality, std::vector<Color> &scaled,
                     std::vector<unsigned char> &out);
