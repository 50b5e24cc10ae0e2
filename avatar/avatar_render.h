// An avatar drawn on the CPU from an art pack: the same pixels the tool exports
// (layers composed, recoloured by the palette shader's mapping, mirrored left to
// right), written into the caller's buffers so that a run allocates nothing per avatar.
#pragma once
#include "avatar/art_pack.h"

// Writes the AVATAR_PIXELS colours of the avatar of picks into pixels, row by row.
// A pick of -1 leaves that layer out; the palette pick must be valid.
void RenderAvatarPixels(const ArtPack &pack, AvatarPicks picks, Color *pixels);

// The same as a new R8G8B8A8 image that the caller unloads.
Image RenderPickedAvatar(const ArtPack &pack, AvatarPicks picks);

// Adds the rows and columns of a square's pixels that are not transparent
// (top, bottom, left, right; all 0 for an empty square) to bounds: a layer is
// drawn only inside them.
void AddSquareBounds(const Color *square, std::vector<int> &bounds);
