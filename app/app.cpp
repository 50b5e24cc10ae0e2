#include "app/app.h"
#include <stdio.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include "app/control_panel.h"
#include "app/panel_font.h"
#include "avatar/avatar_composer.h"
#include "gui/rlimgui.h"
#include "imgui.h"

// The window with an OpenGL 3.3 context, or false with the reason on stderr.
// raylib only logs a failed window and carries on; GLFW keeps the reason.
static bool OpenWindow(void)
{
    InitWindow(CANVAS_WIDTH, CANVAS_HEIGHT, "VORMIKx64");
    if (IsWindowReady()) return true;
    const char *description = NULL;
    glfwGetError(&description);
    fprintf(stderr, "cannot open a window: %s\n", (description != NULL)? description : "no display or no OpenGL 3.3 driver");
    return false;
}

bool StartApp(AppState &state)
{
    // Everything below draws into the window: stop before touching it
    if (!OpenWindow()) return false;
    InitAudioDevice();
    state.paletteSet = MakePaletteSet();
    rlImGuiSetup(true);
    state.sounds = LoadSoundSet();
    state.avatarImage = ComposeAvatar();
    state.paletteSet.avatar = &state.avatarImage;
    LoadPaletteSet(state.paletteSet);
    state.canvas = LoadCanvas();

    // The panel font replaces every font the bridge added
    ImFontAtlas *fonts = ImGui::GetIO().Fonts;
    fonts->Clear();
    state.uiFont = LoadPanelFont("resources/morvel.ttf", 16.0f);
    rlImGuiReloadFonts();

    state.paletteLocation = GetShaderLocation(state.paletteSet.shader, "palette");
    SetTextureFilter(state.paletteSet.stripTexture, TEXTURE_FILTER_POINT);
    state.backdrop = MeasurePanelBackdrop(WINDOW_BACKGROUND);
    return true;
}

void RunFrame(AppState &state)
{
    UpdateMusicStream(state.sounds.music);
    DrawAvatarToCanvas(state.canvas, state.paletteSet, state.paletteLocation);
    rlImGuiBegin();
    BeginDrawing();
    ClearBackground(state.blendPanelBackground? WINDOW_BACKGROUND : state.backdrop);
    float scrollY = DrawControlPanel(state);
    rlImGuiEnd();
    // The canvas lies over the panel and scrolls with it. Only its avatar square
    // is drawn: the rest is transparent and would change no pixel
    Rectangle square = { 0.0f, 0.0f, (float)AVATAR_SIZE, (float)AVATAR_SIZE };
    Vector2 position = { 5.0f, (float)(int)(5.0f - scrollY) };
    DrawTextureRec(state.canvas.texture, square, position, WHITE);
    EndDrawing();
}

void ShutdownApp(AppState &state)
{
    UnloadCanvas(state.canvas);
    UnloadSoundSet(state.sounds);
    rlImGuiShutdown();
    CloseAudioDevice();
    UnloadPaletteSet(state.paletteSet);
    CloseWindow();
}
