// Our bridge between raylib and Dear ImGui: input in, draw data out.
#pragma once

// Creates the GUI context with the dark (or light) style and hooks input
// (chained after raylib's own GLFW callbacks), cursors and clipboard. Needs the
// window to be open. A second set-up without a shutdown between is refused.
void rlImGuiSetup(bool darkTheme);

// Rebuilds the font texture from whatever the font atlas holds (its default font if none).
void rlImGuiReloadFonts(void);

// Feeds the frame time (input has arrived through the callbacks), then starts the GUI frame.
void rlImGuiBegin(void);

// Renders the GUI and draws it into the current frame.
void rlImGuiEnd(void);

// Releases the font texture and destroys the context.
void rlImGuiShutdown(void);
