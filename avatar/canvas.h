// The off-screen canvas that holds the recoloured avatar.
#pragma once
#include "raylib.h"
#include "avatar/palette_set.h"

// A CANVAS_WIDTH x CANVAS_HEIGHT render texture; the avatar square is the first
// AVATAR_SIZE rows and columns of its storage, upright and mirrored left to right.
typedef RenderTexture2D Canvas;

// Makes the canvas and clears it once: it is drawn whole over the panel, so
// everything outside the avatar square must stay transparent.
Canvas LoadCanvas(void);

// Releases the canvas's texture and framebuffer.
void UnloadCanvas(Canvas canvas);

// Draws the avatar texture through the palette shader with the current strip.
// The avatar square is replaced, transparent pixels included: nothing of an
// earlier avatar stays.
void DrawAvatarToCanvas(Canvas canvas, const PaletteSet &set, int paletteLocation);
