// Build settings for Dear ImGui in this tool.
#pragma once
#include <stdio.h>

// A recoverable user error (for example a font file that cannot be read) is
// logged and the library carries on, instead of stopping the tool.
#define IM_ASSERT_USER_ERROR(_EXP, _MSG) \
    do { if (!(_EXP)) fprintf(stderr, "IMGUI: %s\n", _MSG); } while (0)

// Lets tests find widgets by label; costs nothing unless a test switches it on.
#define IMGUI_ENABLE_TEST_ENGINE
