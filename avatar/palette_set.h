// Palettes for recolouring the avatar, the palette shader and the avatar texture.
#pragma once
#include <string>
#include <vector>
#include "raylib.h"

#define MAX_PALETTE_COLORS 16   // Most colours one palette takes

struct PaletteSet {
    Image *avatar;                      // The current avatar image, owned by the app
    Image strip;                        // Strip of the last palette loaded
    Texture2D avatarTexture;            // Texture of *avatar
    Texture2D stripTexture;             // Same GPU texture as stripTextures.back()
    int current;                        // Index into stripTextures of the palette in use
    Shader shader;                      // Palette shader
    std::vector<Texture2D> stripTextures;
    std::vector<Image> paletteImages;
    // Only when the shader did not load (raylib's default shader stands in and
    // would draw the raw greys): the avatar recoloured on the CPU, drawn instead
    Texture2D recolouredTexture;
};

// A set with its shader loaded from "resources/palette.fs" and no palettes yet
// (a path that is no regular file is not opened: raylib's default shader).
PaletteSet MakePaletteSet(void);

// Loads every palette of "resources/palletes/" and makes the avatar texture.
// With no palette there, a built-in grey palette keeps every index valid.
// Without the palette shader it makes recolouredTexture and says so once.
void LoadPaletteSet(PaletteSet &set);

// The palette images of a folder, in listing order, as the tool loads them;
// the built-in grey palette when the folder gives none.
std::vector<Image> LoadPaletteImages(const std::string &folder);

// Used when the palette folder gives nothing: a grey ramp, so the avatar still shows.
Image GenBuiltInPalette(void);

// Releases the textures, the images (the avatar's included) and the shader.
void UnloadPaletteSet(PaletteSet &set);

// Without the palette shader: recolours the avatar on the CPU through the
// current palette into recolouredTexture, the same pixels the shader draws.
void UpdateRecolouredTexture(const PaletteSet &set);

// A strip one pixel high and as wide as the image: pixel i holds colour i of the
// image's palette (distinct colours with alpha above 0, in scan order, at most
// MAX_PALETTE_COLORS); every other pixel is opaque black.
Image BuildPaletteStrip(Image image);
