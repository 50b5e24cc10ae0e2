// The palette shader's mapping done on the CPU: the headless batch, sheets and
// the tests use it to make exactly the pixels the shader draws.
#pragma once
#include "raylib.h"

// Each pixel's grey level g picks strip pixel g/16 (opaque black past the strip's
// width); alpha is the avatar's times the colour's. avatar must be R8G8B8A8.
void RecolourImage(Image *avatar, Image strip);
