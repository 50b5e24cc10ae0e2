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
};

// A set with its shader loaded from "resources/palette.fs" and no palettes yet.
PaletteSet MakePaletteSet(void);

// Loads every palette of "resources/palletes/" and makes the avatar texture.
// With no palette there, a built-in grey palette keeps every index valid.
void LoadPaletteSet(PaletteSet &set);

// The palette images of a folder, in listing order (names, when given, gets
// their file names); the built-in grey palette when the folder gives none.
std::vector<Image> LoadPaletteImages(const std::string &folder, std::vector<std::string> *names = NULL);

// Releases the textures, the images (the avatar's included) and the shader.
void UnloadPaletteSet(PaletteSet &set);

// A strip one pixel high and as wide as the image: pixel i holds colour i of the
// image's palette (distinct colours with alpha above 0, in scan order, at most
// MAX_PALETTE_COLORS); every other pixel is opaque black.
Image BuildPaletteStrip(Image image);
