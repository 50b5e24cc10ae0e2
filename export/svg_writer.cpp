#include "export/svg_writer.h"
#include <stdio.h>
#include <string.h>
#include <string>

static bool SameColour(Color a, Color b)
{
    return (a.r == b.r) && (a.g == b.g) && (a.b == b.b) && (a.a == b.a);
}

static void Append(std::vector<unsigned char> &out, const char *text, size_t length)
{
    out.insert(out.end(), (const unsigned char *)text, (const unsigned char *)text + length);
}

static void Append(std::vector<unsigned char> &out, const char *text)
{
    Append(out, text, strlen(text));
}

// A whole number of at most 10 digits, written without printf: a picture has
// hundreds of them, and printf is slow where the module runs
static char *PutNumber(char *to, int value)
{
    char digits[10];
    int count = 0;
    unsigned int rest = (unsigned int)value;
    do {
        digits[count++] = (char)('0' + rest%10);
        rest /= 10;
    } while (rest > 0);
    while (count > 0) *to++ = digits[--count];
    return to;
}

// The rectangles of one colour, greedily: from each square not yet drawn, as
// far right as the colour goes, then as far down as that whole span does
static void AppendPath(std::vector<unsigned char> &out, const Color *pixels, int width, int height, size_t first,
                       std::vector<unsigned char> &drawn)
{
    Color colour = pixels[first];
    char text[96] = "";
    if (colour.a == 255) snprintf(text, sizeof(text), "<path fill=\"#%02x%02x%02x\" d=\"", colour.r, colour.g, colour.b);
    else {
        // Three decimals tell every alpha apart (steps of 1/255 are wider than 0.001)
        snprintf(text, sizeof(text), "<path fill=\"#%02x%02x%02x\" fill-opacity=\"%.3f\" d=\"", colour.r, colour.g, colour.b, colour.a/255.0);
    }
    Append(out, text);
    // Every square before the first of this colour is drawn already
    for (int y = (int)(first/(size_t)width); y < height; y++) {
        for (int x = 0; x < width; x++) {
            size_t at = (size_t)y*width + x;
            if (drawn[at] || !SameColour(pixels[at], colour)) continue;
            int w = 1;
            while ((x + w < width) && !drawn[at + w] && SameColour(pixels[at + w], colour)) w++;
            int h = 1;
            for (; y + h < height; h++) {
                bool whole = true;
                for (int i = 0; (i < w) && whole; i++) {
                    size_t below = (size_t)(y + h)*width + x + i;
                    whole = !drawn[below] && SameColour(pixels[below], colour);
                }
                if (!whole) break;
            }
            for (int j = 0; j < h; j++) memset(&drawn[(size_t)(y + j)*width + x], 1, (size_t)w);
            char *end = text;
            *end++ = 'M';
            end = PutNumber(end, x);
            *end++ = ' ';
            end = PutNumber(end, y);
            *end++ = 'h';
            end = PutNumber(end, w);
            *end++ = 'v';
            end = PutNumber(end, h);
            *end++ = 'h';
            *end++ = '-';
            end = PutNumber(end, w);
            *end++ = 'z';
            Append(out, text, (size_t)(end - text));
        }
    }
    Append(out, "\"/>");
}

static bool WriteGrid(const Color *pixels, int width, int height, int drawnWidth, int drawnHeight, const Color *background, double radius,
                      std::vector<unsigned char> &out)
{
    out.clear();
    if ((pixels == NULL) || (width <= 0) || (height <= 0) || (drawnWidth < 1) || (drawnHeight < 1)) return false;
    char head[256] = "";
    snprintf(head, sizeof(head), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
             "shape-rendering=\"crispEdges\">", drawnWidth, drawnHeight, width, height);
    Append(out, head);
    // Rounded corners are a clip of the whole drawing, drawn smooth unlike the squares
    if (radius > 0) {
        snprintf(head, sizeof(head), "<clipPath id=\"r\"><rect width=\"%d\" height=\"%d\" rx=\"%.3f\" shape-rendering=\"geometricPrecision\"/>"
                 "</clipPath><g clip-path=\"url(#r)\">", width, height, radius*width);
        Append(out, head);
    }
    if (background != NULL) {
        snprintf(head, sizeof(head), "<rect width=\"%d\" height=\"%d\" fill=\"#%02x%02x%02x\"/>", width, height, background->r,
                 background->g, background->b);
        Append(out, head);
    }
    // Transparent squares are not drawn; each colour's path is made at its first square
    std::vector<unsigned char> drawn((size_t)width*height, 0);
    for (size_t i = 0; i < drawn.size(); i++) drawn[i] = (pixels[i].a == 0);
    for (size_t i = 0; i < drawn.size(); i++) {
        if (!drawn[i]) AppendPath(out, pixels, width, height, i, drawn);
    }
    if (radius > 0) Append(out, "</g>");
    Append(out, "</svg>\n");
    return true;
}

bool WriteSvg(const Color *pixels, int width, int height, int scale, std::vector<unsigned char> &out)
{
    if (scale < 1) {
        out.clear();
        return false;
    }
    return WriteGrid(pixels, width, height, width*scale, height*scale, NULL, 0.0, out);
}

bool WriteSvgDrawn(const Color *pixels, int width, int height, int drawnSize, const Color *background, double radius,
                   std::vector<unsigned char> &out)
{
    return WriteGrid(pixels, width, height, drawnSize, drawnSize, background, radius, out);
}
