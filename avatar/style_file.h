// A loaded art pack as one file of decoded pictures: what the WebAssembly
// build draws from, so it needs no folder and no PNG decoder. The layout is
// described in docs/web.md; vormikx64-pack export-web writes it.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>
#include "avatar/art_pack.h"

#define STYLE_FILE_MAGIC "VX64STYL"
#define STYLE_FILE_VERSION 1

// The file of a usable pack, served under name.
std::string WriteStyleFile(const ArtPack &pack, const std::string &name);

// Reads a style file into pack (everything drawing and the name mapping need;
// no layer images) and its name. False, with why, when the bytes are no style
// file of this version or are cut short. The palette strips' pixels are
// malloc'd, as raylib's images are: UnloadArtPack frees them.
bool ReadStyleFile(const uint8_t *bytes, size_t size, ArtPack &pack, std::string &name, std::string &why);
