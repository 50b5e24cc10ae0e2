#include "app/app.h"
#include "app/control_panel.h"
#include "avatar/avatar_composer.h"
#include "gui/rlimgui.h"
#include "imgui.h"

void StartApp(AppState &state)
{
    InitWindow(CANVAS_WIDTH, CANVAS_HEIGHT, "VORMIKx64");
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
    state.uiFont = fonts->AddFontFromFileTTF("resources/morvel.ttf", 16.0f);
    rlImGuiReloadFonts();

    state.paletteLocation = GetShaderLocation(state.paletteSet.shader, "palette");
    SetTextureFilter(state.paletteSet.stripTexture, TEXTURE_FILTER_POINT);
}

void RunFrame(AppState &state)
{
    UpdateMusicStream(state.sounds.music);
    DrawAvatarToCanvas(state.canvas, state.paletteSet, state.paletteLocation);
    rlImGuiBegin();
    BeginDrawing();
    ClearBackground(Color{ 80, 80, 80, 255 });
    float scrollY = DrawControlPanel(state);
    rlImGuiEnd();
    // The canvas lies over the panel and scrolls with it
    DrawTexture(state.canvas.texture, 5, (int)(5.0f - scrollY), WHITE);
    EndDrawing();
}

void ShutdownApp(AppState &state)
{
    UnloadRenderTexture(state.canvas);
    UnloadSoundSet(state.sounds);
    rlImGuiShutdown();
    CloseAudioDevice();
    UnloadPaletteSet(state.paletteSet);
    CloseWindow();
}
