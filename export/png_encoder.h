// PNG encoding for the avatar files: zlib at a fast level with no row filter.
// For 64x64 pixel art this is about ten times faster than raylib's encoder
// and gives smaller files; the pixels read back are the same.
#pragma once
#include <vector>
#include "raylib.h"

// An 8-bit RGBA PNG of the image (which must be R8G8B8A8); empty on failure.
std::vector<unsigned char> EncodePng(Image image);
