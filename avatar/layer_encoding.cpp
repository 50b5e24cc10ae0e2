/*
 * Maps palette indices to the grey levels that layer pixels hold, and reads the colours of a
 * palette image and the role name of each index. IndexGrey and PixelIndex undo each other for
 * indices 0 to 15; IsIndexGrey accepts only the exact middle grey of an index.
 */
#include "avatar/layer_encoding.h"
#include "avatar/palette_set.h"

unsigned char IndexGrey(int index)
{
    return (unsigned char)(INDEX_GREY_STEP*index + INDEX_GREY_STEP/2);
}

int PixelIndex(Color pixel)
{
    return pixel.r/INDEX_GREY_STEP;
}

bool IsIndexGrey(Color pixel)
{
    // For example, a pixel with every channel at 41 reads as index 2, whose grey is 40, so it is
    // refused.
    return (pixel.r == pixel.g) && (pixel.g == pixel.b) && (pixel.r == IndexGrey(PixelIndex(pixel)));
}

std::vector<Color> PaletteColours(Image image)
{
    int count = 0;
    Color *colours = LoadImagePalette(image, MAX_PALETTE_COLORS, &count);
    // The strip is as wide as the image: colours past its width are lost
    if (count > image.width) count = image.width;
    std::vector<Color> list;
    for (int i = 0; i < count; i++) list.push_back(colours[i]);
    UnloadImagePalette(colours);
    return list;
}

const char *IndexRole(int index)
{
    static const char *ROLES[MAX_PALETTE_COLORS] = {
        "outline", "skin shadow", "skin", "skin light", "hair shadow", "hair", "hair light", "clothes shadow",
        "clothes", "clothes light", "eye white", "iris", "pupil", "nose shade", "mouth and cheeks", "shine"
    };
    return ((index >= 0) && (index < MAX_PALETTE_COLORS))? ROLES[index] : "";
}
