// Small images and files for test fixtures.
#pragma once
#include <string>
#include <vector>
#include "raylib.h"

// A w x h RGBA image of one colour.
Image SolidImage(int width, int height, Color color);

// A one-row image holding these colours, padded with padding to width.
Image RowImage(const std::vector<Color> &colors, int width, Color padding);

// Writes image as PNG to path and releases it.
void WritePng(const std::string &path, Image image);

// Writes a text file.
void WriteText(const std::string &path, const std::string &text);

Color PixelAt(Image image, int x, int y);

// The colour a layer pixel of palette index i is drawn in (grey 16*i + 8).
Color IndexColor(int index);

bool SameColor(Color a, Color b);

// The 64 x 64 pixels of a name's avatar over the repository's art pack.
std::vector<Color> NamedAvatarPixels(const std::string &name);
