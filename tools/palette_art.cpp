/*
 * Builds the palette images, one colour per palette role, derived from a row of four base colours.
 * MakePaletteImage picks a row by the variant modulo PALETTE_COUNT and uses skin, hair and cloth
 * as mid tones. It derives darker and lighter neighbours with Shadow and Light, takes the iris as
 * given, and uses fixed colours for eye white, pupil and shine. It then nudges any repeated colour
 * until all sixteen differ, and writes them as a 16x1 image in role order.
 */
#include "tools/palette_art.h"
#include "tools/index_grid.h"

// Four base colours per look, each as 0xRRGGBB; every other role is either derived from these or
// fixed.
struct PaletteBase {
    unsigned int skin;
    unsigned int hair;
    unsigned int cloth;
    unsigned int iris;
};

// Human skin tones first, then fantasy ones; every row is one character look
static const PaletteBase PALETTE_BASES[PALETTE_COUNT] = {
    { 0xf2c4a0, 0x6b3e26, 0x3f7fbf, 0x3b6fd1 },
    { 0xe0a47c, 0x1f1b24, 0xc8443a, 0x5a3825 },
    { 0xa86d4a, 0x2b1d16, 0xe2b13c, 0x3d2a1c },
    { 0x6e4630, 0x151015, 0x52a35a, 0x2e1f14 },
    { 0xf6d8c4, 0xe6c35c, 0x9a5bc4, 0x3aa0a8 },
    { 0xd79a70, 0xb0452e, 0x2f6d5a, 0x4f8a3a },
    { 0xffe0d0, 0xe27fb3, 0x4a4a68, 0xd14e8c },
    { 0xc9895e, 0x8c8c96, 0x8a5a2c, 0x6a7a86 },
    { 0x8fce6a, 0x3d2f5c, 0x7a5230, 0xd6401e },
    { 0x7fb8e8, 0xf0f0f8, 0x1e3c78, 0xf4c020 },
    { 0xb89ae0, 0x301848, 0xe07a2a, 0x28d0c8 },
    { 0xc8ccd4, 0x3a78c8, 0x54585e, 0xe03030 },
    { 0xf0a8a0, 0x7a1830, 0xf2e6c8, 0x305acb },
    { 0xe8d36a, 0x5c8a24, 0x8c2424, 0x20201c },
    { 0x5a6f5a, 0x9fd23c, 0x30303a, 0xffd000 },
    { 0xffffff, 0xff5a36, 0x36b0ff, 0x7c3cff },
};

static Color FromHex(unsigned int hex)
{
    // Each shift brings the wanted byte into the low eight bits, which the cast to unsigned char
    // keeps.
    return Color{ (unsigned char)(hex >> 16), (unsigned char)(hex >> 8), (unsigned char)hex, 255 };
}

static Color Scale(Color c, float f)
{
    // Multiplies each channel, capping at 255 for factors above 1; alpha is always opaque.
    auto channel = [f](unsigned char v) { float s = (float)v*f; return (unsigned char)((s > 255.0f)? 255.0f : s); };
    return Color{ channel(c.r), channel(c.g), channel(c.b), 255 };
}

static Color Mix(Color a, Color b, float t)
{
    // Linear blend, where t 0 gives a and t 1 gives b, truncated to whole values.
    auto channel = [t](unsigned char x, unsigned char y) { return (unsigned char)((float)x + ((float)y - (float)x)*t); };
    return Color{ channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), 255 };
}

// Shadows lean towards a cool purple, highlights towards warm white
static Color Shadow(Color c, float amount) { return Mix(Scale(c, 1.0f - amount), Color{ 60, 30, 90, 255 }, amount*0.35f); }
// Light moves straight towards warm white by amount. Shadow first darkens by amount, then blends
// 35% of amount towards purple; for example, 0.82 scales by 0.18 and then blends by about 0.29.
static Color Light(Color c, float amount) { return Mix(c, Color{ 255, 250, 230, 255 }, amount); }

static bool SameColor(Color a, Color b) { return (a.r == b.r) && (a.g == b.g) && (a.b == b.b) && (a.a == b.a); }

Image MakePaletteImage(int variant)
{
    const PaletteBase &base = PALETTE_BASES[variant%PALETTE_COUNT];
    Color skin = FromHex(base.skin);
    Color hair = FromHex(base.hair);
    Color cloth = FromHex(base.cloth);

    Color colors[ROLE_COUNT] = {};
    // The outline is the skin at its darkest, so it differs in every palette.
    colors[OUTLINE] = Shadow(skin, 0.82f);
    colors[SKIN_SHADOW] = Shadow(skin, 0.22f);
    colors[SKIN] = skin;
    colors[SKIN_LIGHT] = Light(skin, 0.35f);
    colors[HAIR_DARK] = Shadow(hair, 0.35f);
    colors[HAIR] = hair;
    colors[HAIR_LIGHT] = Light(hair, 0.3f);
    colors[CLOTH_DARK] = Shadow(cloth, 0.3f);
    colors[CLOTH] = cloth;
    colors[CLOTH_LIGHT] = Light(cloth, 0.3f);
    colors[EYE_WHITE] = Color{ 246, 244, 236, 255 };
    colors[IRIS] = FromHex(base.iris);
    colors[PUPIL] = Color{ 22, 18, 28, 255 };
    colors[NOSE_SHADE] = Shadow(skin, 0.4f);
    colors[MOUTH] = Mix(Shadow(skin, 0.15f), Color{ 214, 64, 84, 255 }, 0.55f);
    colors[SHINE] = Color{ 255, 255, 255, 255 };

    // A palette image lists distinct colours: a repeat would shift every later index
    for (int i = 1; i < ROLE_COUNT; i++) {
        for (int j = 0; j < i; j++) {
            if (!SameColor(colors[i], colors[j])) continue;
            // A repeated colour has its red moved 3 away from the nearer end of the range. Setting
            // j = -1 restarts the check from role 0, because the new colour may match another
            // earlier one. For example, a pure white SHINE that matches an earlier white becomes
            // (252, 255, 255).
            colors[i].r = (unsigned char)((colors[i].r > 127)? colors[i].r - 3 : colors[i].r + 3);
            j = -1;
        }
    }

    // Every pixel of this background is overwritten by the loop below.
    Image image = GenImageColor(ROLE_COUNT, 1, BLACK);
    for (int i = 0; i < ROLE_COUNT; i++) ImageDrawPixel(&image, i, 0, colors[i]);
    return image;
}
