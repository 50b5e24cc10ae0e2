// The panel's colours and sizes.
#pragma once

// Writes the panel style into the GUI style; called every frame before the window.
void WritePanelStyle(void);
