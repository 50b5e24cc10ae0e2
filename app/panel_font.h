// The panel font, checked before Dear ImGui's rasteriser sees it.
#pragma once
#include <string>

struct ImFont;

// Whether the file looks like a complete TrueType/OpenType font: a known
// signature, a table directory inside the file, every table inside the file
// and the tables a rasteriser needs. When not, why says what is wrong.
bool CheckFontFile(const std::string &path, std::string &why);

// Adds the font file to the GUI's atlas at the given size. A missing file is
// left to Dear ImGui (which logs it); a file that is there but no usable font is
// logged here and not handed over. Returns NULL when no font was added.
ImFont *LoadPanelFont(const char *path, float size);
