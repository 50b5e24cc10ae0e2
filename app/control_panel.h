// The "Settings" panel: status lines, folder and amount fields, the four buttons.
#pragma once
#include "app/app.h"

#define OUTPUT_FOLDER_SIZE 256

// The folder text typed in the panel; exports put it in front of the file name.
extern char OutputFolderBuffer[OUTPUT_FOLDER_SIZE];

// Builds the panel and runs the handlers of the buttons pressed in this frame.
// Returns the panel window's vertical scroll offset.
float DrawControlPanel(AppState &state);

// The colour the window shows where the panel's see-through background lies
// over the given background: blended once by the graphics driver itself, so it
// is exactly what blending the panel's background every frame gives.
Color MeasurePanelBackdrop(Color background);

// Replaces the avatar by a new random one in a random palette and redraws the canvas.
void ReplaceAvatar(AppState &state);
