/*
 * Applies a palette strip to an avatar's grey-indexed pixels on the CPU, in place.
 */
#include "avatar/recolour.h"

void RecolourImage(Image *avatar, Image strip)
{
    Color *pixels = (Color *)avatar->data;
    const Color *palette = (const Color *)strip.data;
    for (int i = 0; i < avatar->width*avatar->height; i++) {
        int index = pixels[i].r/16;
        Color colour = (index < strip.width)? palette[index] : BLACK;
        // The alpha is rounded rather than truncated: a colour alpha of 128 over pixel alpha 255
        // gives (128*255+127)/255 = 128.
        colour.a = (unsigned char)((colour.a*pixels[i].a + 127)/255);
        pixels[i] = colour;
    }
}
