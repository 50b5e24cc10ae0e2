// Start-up, one frame and shutdown of the tool, shared by main, the tests and the benchmark.
#pragma once
#include "raylib.h"
#include "avatar/palette_set.h"
#include "avatar/canvas.h"
#include "sound/sound_set.h"

struct ImFont;

// Everything that lives for the whole run. paletteSet.avatar points at
// avatarImage, so the record must not move while it lives.
struct AppState {
    PaletteSet paletteSet;
    SoundSet sounds;
    Image avatarImage;
    Canvas canvas;
    ImFont *uiFont;         // NULL when the panel font could not be read
    int paletteLocation;    // Location of the shader's "palette" sampler, -1 if absent
    // The window's background with the panel's see-through background already
    // over it: each frame clears to it instead of blending a full-window
    // rectangle (a third of a frame in a software renderer), same pixels
    Color backdrop;
    bool blendPanelBackground;  // Draw as before: plain background, then the panel's blended over it
};

#define WINDOW_BACKGROUND CLITERAL(Color){ 80, 80, 80, 255 }

// Opens the window and the audio device and makes every resource of the run.
// When no window can be opened (no display, no OpenGL 3.3) it says why on
// stderr, makes nothing and returns false.
bool StartApp(AppState &state);

// One frame: music, canvas pass, panel with its handlers, GUI and canvas on screen.
void RunFrame(AppState &state);

// Releases everything StartApp made, in reverse dependency order, and closes the window.
void ShutdownApp(AppState &state);
