#include "avatar/avatar_render.h"
#include <algorithm>
#include <stdint.h>
#include <string.h>
#include "avatar/colour_word.h"
#include "avatar/layer_encoding.h"

// src over dst as the image drawing blends with a white tint (integer form):
// the same bytes, so the avatar equals the composed image exactly
static inline Color BlendOver(Color dst, Color src)
{
    if (src.a == 0) return dst;
    if (src.a == 255) return src;
    unsigned int alpha = (unsigned int)src.a + 1;
    Color result = WHITE;
    result.a = (unsigned char)((alpha*256 + (unsigned int)dst.a*(256 - alpha)) >> 8);
    if (result.a > 0) {
        unsigned int kept = (unsigned int)dst.a*(256 - alpha);
        result.r = (unsigned char)((((unsigned int)src.r*alpha*256 + (unsigned int)dst.r*kept)/result.a) >> 8);
        result.g = (unsigned char)((((unsigned int)src.g*alpha*256 + (unsigned int)dst.g*kept)/result.a) >> 8);
        result.b = (unsigned char)((((unsigned int)src.b*alpha*256 + (unsigned int)dst.b*kept)/result.a) >> 8);
    }
    return result;
}

static const Color *SquareOf(const std::vector<Color> &squares, int pick)
{
    return (pick >= 0)? &squares[(size_t)pick*AVATAR_PIXELS] : NULL;
}

// A described pack: each layer recoloured through the sets its groups picked,
// then laid over the layers before it, only where it has pixels
static void RenderDescribedPixels(const ArtPack &pack, const AvatarPicks &picks, Color *pixels)
{
    for (int at = 0; at < AVATAR_PIXELS; at++) pixels[at] = BLANK;
    int choices = (int)pack.choices.size();
    for (int c = 0; c < choices; c++) {
        const PackChoice &layer = pack.choices[c];
        int trait = picks.pick[c];
        if (layer.colours || (trait < 0)) continue;
        // The colour of each index for this layer and these picks
        Color colours[PACK_INDICES];
        for (int index = 0; index < PACK_INDICES; index++) {
            int group = layer.groupOf[index];
            int set = (group >= 0)? picks.pick[group] : -1;
            if (set < 0) colours[index] = BLACK;
            else {
                const PackChoice &colourGroup = pack.choices[group];
                colours[index] = colourGroup.sets[(size_t)set*colourGroup.size + (size_t)(index - colourGroup.first)];
            }
        }
        const Color *square = &layer.squares[(size_t)trait*AVATAR_PIXELS];
        const int *bounds = &layer.bounds[(size_t)trait*4];
        for (int y = bounds[0]; y < bounds[1]; y++) {
            const Color *row = square + y*AVATAR_SIZE;
            // Mirrored left to right, as the classic pack's avatars are
            Color *out = pixels + y*AVATAR_SIZE + (AVATAR_SIZE - 1);
            for (int x = bounds[2]; x < bounds[3]; x++) {
                Color grey = row[x];
                if (grey.a == 0) continue;
                Color colour = colours[grey.r/INDEX_GREY_STEP];
                colour.a = (unsigned char)((colour.a*grey.a + 127)/255);
                out[-x] = BlendOver(out[-x], colour);
            }
        }
    }
}

#define STRIP_ENTRIES 16            // Grey levels 0-255 over 16: the strip positions a grey can name

// A layer laid over composed, only inside its bounds: the pixels it reaches
static void LayOver(Color *composed, const std::vector<Color> &squares, const std::vector<int> &bounds, int pick)
{
    if (pick < 0) return;
    const Color *square = &squares[(size_t)pick*AVATAR_PIXELS];
    const int *box = &bounds[(size_t)pick*4];
    for (int y = box[0]; y < box[1]; y++) {
        for (int x = box[2]; x < box[3]; x++) composed[y*AVATAR_SIZE + x] = BlendOver(composed[y*AVATAR_SIZE + x], square[y*AVATAR_SIZE + x]);
    }
}

void RenderAvatarPixels(const ArtPack &pack, AvatarPicks picks, Color *pixels)
{
    if (pack.described) {
        RenderDescribedPixels(pack, picks, pixels);
        return;
    }
    // The body over nothing, then the eyes and the nose where they reach. A
    // body pixel of partial alpha over nothing keeps its colour and gains 1 of
    // alpha (the blend's rounding); written without a branch, so that it runs
    // several pixels an instruction
    Color composed[AVATAR_PIXELS];
    const Color *body = SquareOf(pack.bodySquares, picks.body);
    if (body == NULL) memset(composed, 0, sizeof(composed));
    else {
        for (int at = 0; at < AVATAR_PIXELS; at++) {
            uint32_t pixel = ColourWord(body[at]);
            uint32_t alpha = pixel >> 24;
            uint32_t partial = (uint32_t)((alpha != 0) & (alpha != 255));
            PutColourWord(&composed[at], ((alpha == 0)? 0 : pixel) + (partial << 24));
        }
    }
    LayOver(composed, pack.eyesSquares, pack.eyesBounds, picks.eyes);
    LayOver(composed, pack.noseSquares, pack.noseBounds, picks.nose);
    // The palette shader's mapping: grey level / 16 is the strip position, black past its end
    const Image &strip = pack.strips[picks.palette];
    uint32_t palette[STRIP_ENTRIES];
    for (int i = 0; i < STRIP_ENTRIES; i++) palette[i] = ColourWord((i < strip.width)? ((const Color *)strip.data)[i] : BLACK);
    // Neighbours are mostly one colour: each run is mapped once
    uint32_t lastPixel = ~ColourWord(composed[0]);
    uint32_t lastColour = 0;
    for (int y = 0; y < AVATAR_SIZE; y++) {
        // Mirrored left to right, as the tool's read-back stores it
        Color *out = pixels + y*AVATAR_SIZE + (AVATAR_SIZE - 1);
        const Color *row = composed + y*AVATAR_SIZE;
        for (int x = 0; x < AVATAR_SIZE; x++) {
            uint32_t pixel = ColourWord(row[x]);
            if (pixel != lastPixel) {
                uint32_t colour = palette[(pixel & 0xff)/16];
                uint32_t alpha = pixel >> 24;
                if (alpha != 255) colour = (colour & 0xffffffu) | ((((colour >> 24)*alpha + 127)/255) << 24);
                lastPixel = pixel;
                lastColour = colour;
            }
            PutColourWord(&out[-x], lastColour);
        }
    }
}

Image RenderPickedAvatar(const ArtPack &pack, AvatarPicks picks)
{
    Image avatar = GenImageColor(AVATAR_SIZE, AVATAR_SIZE, BLANK);
    RenderAvatarPixels(pack, picks, (Color *)avatar.data);
    return avatar;
}

void AddSquareBounds(const Color *square, std::vector<int> &bounds)
{
    int top = AVATAR_SIZE, bottom = 0, left = AVATAR_SIZE, right = 0;
    for (int y = 0; y < AVATAR_SIZE; y++) {
        for (int x = 0; x < AVATAR_SIZE; x++) {
            if (square[y*AVATAR_SIZE + x].a == 0) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
            left = std::min(left, x);
            right = std::max(right, x + 1);
        }
    }
    if (top > bottom) top = bottom = left = right = 0;
    bounds.insert(bounds.end(), { top, bottom, left, right });
}
