/*
 * Builds the full-window "Settings" panel each frame and runs its button handlers in place: new
 * avatar, canvas export, next palette, batch amount and button, and the last export failure. The
 * panel style is written before every use, here and in MeasurePanelBackdrop, which blends the
 * panel's background once at start-up. The folder buffer and panelOpen live for the whole run. The
 * returned scroll offset lets the caller move the canvas with the panel.
 */
#include "app/control_panel.h"
#include "app/panel_style.h"
#include "avatar/avatar_composer.h"
#include "export/avatar_export.h"
#include "export/batch.h"
#include "imgui.h"

// Edited in place by the folder field, which keeps the text within OUTPUT_FOLDER_SIZE bytes,
// terminator included.
char OutputFolderBuffer[OUTPUT_FOLDER_SIZE] = "output/";
static bool panelOpen = true;

#define PANEL_BACKGROUND_ALPHA 0.1f

Color MeasurePanelBackdrop(Color background)
{
    // The panel's background colour as the GUI hands it to the renderer
    WritePanelStyle();
    ImVec4 colour = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    // Same alpha as the per-frame panel, so the measured colour matches it: 0.1 packs to 26 of
    // 255.
    colour.w = PANEL_BACKGROUND_ALPHA;
    ImU32 packed = ImGui::ColorConvertFloat4ToU32(colour);
    Color panel = { (unsigned char)(packed >> IM_COL32_R_SHIFT), (unsigned char)(packed >> IM_COL32_G_SHIFT),
                    (unsigned char)(packed >> IM_COL32_B_SHIFT), (unsigned char)(packed >> IM_COL32_A_SHIFT) };
    // Every pixel of the probe gets the same colour, so which pixel is read back does not depend
    // on the texture's row order.
    RenderTexture2D probe = LoadRenderTexture(4, 4);
    BeginTextureMode(probe);
    ClearBackground(background);
    DrawRectangle(0, 0, 4, 4, panel);
    EndTextureMode();
    Image pixels = LoadImageFromTexture(probe.texture);
    Color blended = GetImageColor(pixels, 1, 1);
    UnloadImage(pixels);
    UnloadRenderTexture(probe);
    return blended;
}

void ReplaceAvatar(AppState &state)
{
    PaletteSet &set = state.paletteSet;
    // The old texture and image are released before the new avatar is made; paletteSet.avatar
    // still points at state.avatarImage, which is assigned to, not moved.
    UnloadTexture(set.avatarTexture);
    UnloadImage(state.avatarImage);
    state.avatarImage = ComposeAvatar();
    set.avatarTexture = LoadTextureFromImage(state.avatarImage);
    set.current = GetRandomValue(0, (int)set.stripTextures.size() - 1);
    // Redrawn at once: RunFrame's canvas pass for this frame ran before the panel, so without this
    // the new avatar would show a frame late.
    DrawAvatarToCanvas(state.canvas, set, state.paletteLocation);
}

static void ChangePalette(PaletteSet &set)
{
    int next = set.current + 1;
    // Wraps to the first strip: with 3 strips, current 2 gives 0.
    set.current = (next < (int)set.stripTextures.size())? next : 0;
}

// A window without background gets no border from the GUI: drawn here as the
// GUI draws it, over the whole window (the content's clip would cut it)
static void DrawPanelBorder(void)
{
    float size = ImGui::GetStyle().WindowBorderSize;
    if (size <= 0.0f) return;
    ImVec2 min = ImGui::GetWindowPos();
    ImVec2 max = ImVec2(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight());
    ImDrawList *list = ImGui::GetWindowDrawList();
    // false: the border is clipped to this rectangle alone, not cut by the window's current clip.
    list->PushClipRect(min, max, false);
    list->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border), 0.0f, 0, size);
    list->PopClipRect();
}

float DrawControlPanel(AppState &state)
{
    WritePanelStyle();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2((float)CANVAS_WIDTH, (float)CANVAS_HEIGHT), ImGuiCond_Always);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize;
    // The frame cleared to the backdrop already shows the see-through background
    if (state.blendPanelBackground) ImGui::SetNextWindowBgAlpha(PANEL_BACKGROUND_ALPHA);
    else flags |= ImGuiWindowFlags_NoBackground;
    ImGui::Begin("Settings", &panelOpen, flags);
    if (!state.blendPanelBackground) DrawPanelBorder();
    ImGui::PushFont(state.uiFont);

    // Status lines sit right of the avatar square
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 100);
    ImGui::Text("(%.2f Generation Speed)", ImGui::GetIO().Framerate);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 100);
    ImGui::Text("Current Pallete %d", state.paletteSet.current);
    // Moves up 25 and reserves 70, so the folder field starts 45 pixels below the second status
    // line.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 25);
    ImGui::Dummy(ImVec2(0.0f, 70.0f));

    ImGui::InputText("##FilePath", OutputFolderBuffer, OUTPUT_FOLDER_SIZE, ImGuiInputTextFlags_None);
    ImGui::SetItemTooltip("Set filepath here. Default is output/.");

    // Each handler runs in the same frame as its click.
    if (ImGui::Button("Generate Singular")) {
        PlaySound(state.sounds.click);
        ReplaceAvatar(state);
    }
    if (ImGui::Button("Download Singular")) {
        PlaySound(state.sounds.click);
        ExportAvatar(state.canvas, std::string(OutputFolderBuffer));
    }
    if (ImGui::Button("Change Pallete")) {
        PlaySound(state.sounds.click);
        ChangePalette(state.paletteSet);
    }

    ImGui::PushItemWidth(150);
    ImGui::InputInt("##MyIntegerInput", &batchState.amount, 0);
    ImGui::PopItemWidth();
    ImGui::SetItemTooltip("Amount to Generate.");

    bool pressed = ImGui::Button("Download Random Set");
    // Called every frame, with whether the button was clicked in it.
    UpdateBatch(state, pressed);
    ImGui::SetItemTooltip("Generates and downloads a random set.");

    // A failed export stays in view until one succeeds
    const std::string &failure = LastExportFailure();
    if (!failure.empty()) {
        // Wrapped inside the panel, so that the whole path can be read
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.35f, 1.0f));
        ImGui::TextWrapped("Could not write %s", failure.c_str());
        ImGui::PopStyleColor();
    }

    // Read before End, while the panel is still the current window.
    float scroll = ImGui::GetScrollY();
    ImGui::PopFont();
    ImGui::End();
    return scroll;
}
