// The palette shader's mapping done on the CPU, for sheets and the benchmark's reference.
#pragma once
#include "raylib.h"

// Each pixel's grey level g picks strip pixel g/16 (opaque black past the strip's
// width); alpha is the avatar's times the colour's.
void RecolourImage(Image *avatar, Image strip);
