/*
 * Maps each PictureFormat to its name, file extension and content type, and routes encoding to the
 * encoder for that format held in a PictureEncoder. LoadPictureEncoder readies the RGBA, indexed
 * and filtered PNG encoders. The WebP encoder and the text buffer are only touched inside
 * EncodePicture. Each encode first clears data and size, then points data at the buffer that holds
 * the finished file. That file therefore lasts only until the next encode on the same encoder.
 */
#include "export/picture_format.h"
#include "export/svg_writer.h"
#include "export/webp_encoder.h"

// Indexed by PictureFormat value, so its rows must stay in the enum's order.
static const struct { const char *name; const char *extension; const char *contentType; } FORMATS[PICTURE_FORMATS] = {
    { "png", ".png", "image/png" },
    { "png-rgba", ".png", "image/png" },
    { "webp", ".webp", "image/webp" },
    { "svg", ".svg", "image/svg+xml" },
};

bool PictureFormatAvailable(PictureFormat format)
{
    return (format != PICTURE_WEBP) || WebpAvailable();
}

bool ParsePictureFormat(const std::string &text, PictureFormat &format)
{
    for (int f = 0; f < PICTURE_FORMATS; f++) {
        // A name matches only if this build can write that format, so "webp" is refused when
        // WebpAvailable is false.
        if ((text == FORMATS[f].name) && PictureFormatAvailable((PictureFormat)f)) {
            format = (PictureFormat)f;
            return true;
        }
    }
    return false;
}

// The table is read directly, so format must be a real format below PICTURE_FORMATS; the same
// holds for the two getters below.
const char *PictureFormatName(PictureFormat format)
{
    return FORMATS[format].name;
}

const char *PictureExtension(PictureFormat format)
{
    return FORMATS[format].extension;
}

const char *PictureContentType(PictureFormat format)
{
    return FORMATS[format].contentType;
}

bool LoadPictureEncoder(PictureEncoder &encoder, int side, int maxScale)
{
    encoder = PictureEncoder{};
    if (!LoadPngEncoder(encoder.rgba, side, maxScale)) return false;
    // If either later encoder fails to load, the RGBA and indexed encoders are unloaded before
    // returning false.
    if (!LoadIndexedPngEncoder(encoder.indexed, side, maxScale) || !LoadFilteredPngEncoder(encoder.filtered)) {
        UnloadPngEncoder(encoder.rgba);
        UnloadIndexedPngEncoder(encoder.indexed);
        return false;
    }
    return true;
}

void UnloadPictureEncoder(PictureEncoder &encoder)
{
    UnloadPngEncoder(encoder.rgba);
    UnloadIndexedPngEncoder(encoder.indexed);
    UnloadFilteredPngEncoder(encoder.filtered);
    UnloadLosslessWebpEncoder(encoder.webp);
    // Resetting to an empty value leaves data NULL and size 0.
    encoder = PictureEncoder{};
}

static bool EncodeRgbaPng(PictureEncoder &encoder, const Color *pixels, int width, int height, int scale)
{
    bool encoded = EncodePngInto(encoder.rgba, pixels, width, height, scale);
    encoder.data = encoder.rgba.png.data();
    encoder.size = encoder.rgba.size;
    return encoded;
}

bool EncodePicture(PictureEncoder &encoder, PictureFormat format, const Color *pixels, int width, int height, int scale)
{
    encoder.data = NULL;
    encoder.size = 0;
    bool encoded = false;
    switch (format) {
    case PICTURE_PNG:
        // The indexed form is tried first; when it succeeds, its bytes are the result and the
        // filtered path is skipped.
        if (EncodeIndexedPngInto(encoder.indexed, pixels, width, height, scale)) {
            encoder.data = encoder.indexed.png.data();
            encoder.size = encoder.indexed.size;
            return true;
        }
        // More than 256 colours (a layer with partial alpha can make them, and
        // area averaging): filtered rows deflated by zlib
        encoded = EncodeFilteredPngInto(encoder.filtered, pixels, width, height, scale);
        encoder.data = encoded? encoder.filtered.png.data() : NULL;
        encoder.size = encoded? encoder.filtered.size : 0;
        return encoded;
    case PICTURE_PNG_RGBA:
        return EncodeRgbaPng(encoder, pixels, width, height, scale);
    case PICTURE_WEBP:
        // The built-in encoder is tried first; if it declines the picture, EncodeWebp writes the
        // file into text, using scaled as its work buffer.
        if (WebpAvailable() && EncodeSuitedWebpInto(encoder.webp, pixels, width, height, scale)) {
            encoder.data = encoder.webp.file.data();
            encoder.size = encoder.webp.size;
            return true;
        }
        encoded = EncodeWebp(pixels, width, height, scale, encoder.scaled, encoder.text);
        break;
    case PICTURE_SVG:
        encoded = WriteSvg(pixels, width, height, scale, encoder.text);
        break;
    default:
        return false;
    }
    // Only the EncodeWebp fallback and SVG reach this point, and both write their file into text.
    encoder.data = encoded? encoder.text.data() : NULL;
    encoder.size = encoded? encoder.text.size() : 0;
    return encoded;
}
