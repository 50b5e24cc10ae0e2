// What the X server shows, read straight from it (kept apart from raylib's
// headers, whose names clash with Xlib's).
#pragma once

// Copies an area of the screen of $DISPLAY into rgba (width*height*4 bytes,
// alpha 255). Returns false when the server gave nothing.
bool GrabScreenArea(int x, int y, int width, int height, unsigned char *rgba);
