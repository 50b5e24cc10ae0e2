/*
 * Reads and writes the look options (background colour and corner radius), applies them to square
 * pixel buffers, and encodes an avatar with a look. EncodeLookedPicture takes one of three paths.
 * SVG is drawn straight from the avatar grid. A plain look whose size is a whole multiple of the
 * side goes to EncodePicture as scaled blocks. Any other look is resampled into the caller's work
 * buffer, changed by ApplyLook and then encoded. ApplyLook fills before it rounds, so the corners
 * of a filled picture still end up transparent.
 */
#include "export/picture_look.h"
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <algorithm>
#include "export/resample.h"
#include "export/svg_writer.h"

PictureLook PlainLook(int size)
{
    PictureLook look = {};
    look.size = size;
    look.filled = false;
    look.background = BLANK;
    look.radius = 0;
    return look;
}

static int HexDigit(char c)
{
    if ((c >= '0') && (c <= '9')) return c - '0';
    if ((c >= 'a') && (c <= 'f')) return c - 'a' + 10;
    if ((c >= 'A') && (c <= 'F')) return c - 'A' + 10;
    return -1;
}

bool ParseBackground(std::string_view text, PictureLook &look)
{
    if (text == "transparent") {
        look.filled = false;
        look.background = BLANK;
        return true;
    }
    // Exactly six hex digits with no '#': "ff8000" gives r 255, g 128, b 0.
    if (text.size() != 6) return false;
    unsigned char channels[3] = { 0, 0, 0 };
    for (int i = 0; i < 3; i++) {
        int high = HexDigit(text[2*i]);
        int low = HexDigit(text[2*i + 1]);
        if ((high < 0) || (low < 0)) return false;
        channels[i] = (unsigned char)(high*16 + low);
    }
    look.filled = true;
    look.background = Color{ channels[0], channels[1], channels[2], 255 };
    return true;
}

bool ParseRadius(std::string_view text, PictureLook &look)
{
    // At most two digits, so the value stays below 100 before the LOOK_MAX_RADIUS check; "05"
    // reads as 5.
    if (text.empty() || (text.size() > 2)) return false;
    int radius = 0;
    for (char c : text) {
        if ((c < '0') || (c > '9')) return false;
        radius = radius*10 + (c - '0');
    }
    if (radius > LOOK_MAX_RADIUS) return false;
    look.radius = radius;
    return true;
}

void FormatBackground(const PictureLook &look, char *text)
{
    // The hex form takes 7 bytes, but snprintf is capped at 12, the length of "transparent" with
    // its NUL.
    if (!look.filled) strcpy(text, "transparent");
    else snprintf(text, 12, "%02x%02x%02x", look.background.r, look.background.g, look.background.b);
}

static void FillBackground(Color *pixels, size_t count, Color background)
{
    for (size_t i = 0; i < count; i++) {
        Color c = pixels[i];
        // Opaque pixels are left as they are.
        if (c.a == 255) continue;
        // c over the opaque background
        int a = c.a;
        // A rounded blend, e.g. white at alpha 128 over black gives (255*128 + 127)/255 = 128.
        pixels[i] = Color{ (unsigned char)((c.r*a + background.r*(255 - a) + 127)/255), (unsigned char)((c.g*a + background.g*(255 - a) + 127)/255),
                           (unsigned char)((c.b*a + background.b*(255 - a) + 127)/255), 255 };
    }
}

// How much of the pixel at (x, y) lies inside the square of side size with
// corners of radius r: exact inside and outside, 4 x 4 samples on the edge
static float CornerCoverage(int x, int y, int size, float r)
{
    float px = x + 0.5f;
    float py = y + 0.5f;
    // The point nearest the pixel centre inside the square shrunk by r on each side. Along the
    // straight edges this point is the centre itself, so the distance is 0 and the coverage 1.
    float cx = std::min(std::max(px, r), size - r);
    float cy = std::min(std::max(py, r), size - r);
    float distance = hypotf(px - cx, py - cy);
    // Half a pixel's diagonal: a pixel this far from the edge is wholly on one side
    if (distance + 0.7072f <= r) return 1.0f;
    if (distance - 0.7072f >= r) return 0.0f;
    // 16 samples at the centres of quarter-pixel cells; coverage is the share of them within r of
    // that inner square.
    int inside = 0;
    for (int sy = 0; sy < 4; sy++) {
        for (int sx = 0; sx < 4; sx++) {
            float qx = x + (sx + 0.5f)/4.0f;
            float qy = y + (sy + 0.5f)/4.0f;
            float ox = std::min(std::max(qx, r), size - r);
            float oy = std::min(std::max(qy, r), size - r);
            inside += ((qx - ox)*(qx - ox) + (qy - oy)*(qy - oy) <= r*r);
        }
    }
    return inside/16.0f;
}

static void RoundCorners(Color *pixels, int size, int radius)
{
    // The radius is a percentage of the size: size 64 at 50 gives r 32, so the four corners meet
    // as a circle.
    float r = size*radius/100.0f;
    // Only the r x r corner squares can lose coverage
    int reach = std::min(size, (int)ceilf(r));
    for (int y = 0; y < size; y++) {
        bool cornerRow = (y < reach) || (y >= size - reach);
        if (!cornerRow) continue;
        for (int x = 0; x < size; x++) {
            if ((x >= reach) && (x < size - reach)) continue;
            float coverage = CornerCoverage(x, y, size, r);
            Color &c = pixels[(size_t)y*size + x];
            // Coverage scales alpha, rounded to nearest; fully covered pixels keep their alpha.
            c.a = (unsigned char)(c.a*coverage + 0.5f);
        }
    }
}

void ApplyLook(Color *pixels, int size, const PictureLook &look)
{
    if (look.filled) FillBackground(pixels, (size_t)size*size, look.background);
    if (look.radius > 0) RoundCorners(pixels, size, look.radius);
}

// The picture an encoder wrote into its text buffer is its last one
static bool KeepText(PictureEncoder &encoder, bool encoded)
{
    encoder.data = encoded? encoder.text.data() : NULL;
    encoder.size = encoded? encoder.text.size() : 0;
    return encoded;
}

bool EncodeLookedPicture(PictureEncoder &encoder, PictureFormat format, const Color *avatar, int side, const PictureLook &look,
                         std::vector<Color> &work)
{
    if (format == PICTURE_SVG) {
        // SVG gets the avatar's own grid, the radius as a fraction (50 becomes 0.5) and the
        // background only when filled.
        return KeepText(encoder, WriteSvgDrawn(avatar, side, side, look.size, look.filled? &look.background : NULL, look.radius/100.0, encoder.text));
    }
    // Blocks need an exact multiple and square corners: side 16 at size 64 gives scale 4, while
    // size 60 does not qualify.
    bool blocks = (look.size%side == 0) && (look.radius == 0);
    // Plain block looks encode the avatar itself, with no copy.
    if (blocks && !look.filled) return EncodePicture(encoder, format, avatar, side, side, look.size/side);
    // The buffer grows to the largest size asked once, then is reused
    int made = blocks? side : look.size;
    size_t count = (size_t)made*made;
    if (work.size() < count) work.resize(count);
    ResampleSquare(avatar, side, made, work.data());
    ApplyLook(work.data(), made, look);
    return EncodePicture(encoder, format, work.data(), made, made, blocks? look.size/side : 1);
}
