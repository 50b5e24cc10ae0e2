/*
 * Copies a rectangle of the root window of $DISPLAY into a caller's RGBA buffer, pixel by pixel,
 * taking red, green and blue from the XImage's masks.
 */
#include "tests/support/x_screen.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool GrabScreenArea(int x, int y, int width, int height, unsigned char *rgba)
{
    // Being static, this opens once on the first call; a failed open stays NULL, so every later
    // call returns false without trying again.
    static Display *display = XOpenDisplay(NULL);
    if (display == NULL) return false;
    // Everything the tool sent before (its last frame included) has been handled
    XSync(display, False);
    XImage *shot = XGetImage(display, DefaultRootWindow(display), x, y, (unsigned int)width, (unsigned int)height, AllPlanes, ZPixmap);
    if (shot == NULL) return false;
    for (int row = 0; row < height; row++) {
        for (int column = 0; column < width; column++) {
            unsigned long pixel = XGetPixel(shot, column, row);
            unsigned char *out = rgba + 4*(row*width + column);
            out[0] = (unsigned char)((pixel & shot->red_mask) >> 16);
            out[1] = (unsigned char)((pixel & shot->green_mask) >> 8);
            out[2] = (unsigned char)(pixel & shot->blue_mask);
            out[3] = 255;
        }
    }
    XDestroyImage(shot);
    return true;
}
