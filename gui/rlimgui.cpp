#include "gui/rlimgui.h"
#include <float.h>
#include <stdint.h>
#include "imgui.h"
#include "raylib.h"
#include "rlgl.h"

struct KeyPair {
    int raylibKey;
    ImGuiKey imguiKey;
};

static const KeyPair KEY_MAP[] = {
    { KEY_APOSTROPHE, ImGuiKey_Apostrophe }, { KEY_COMMA, ImGuiKey_Comma }, { KEY_MINUS, ImGuiKey_Minus },
    { KEY_PERIOD, ImGuiKey_Period }, { KEY_SLASH, ImGuiKey_Slash }, { KEY_SEMICOLON, ImGuiKey_Semicolon },
    { KEY_EQUAL, ImGuiKey_Equal }, { KEY_LEFT_BRACKET, ImGuiKey_LeftBracket }, { KEY_BACKSLASH, ImGuiKey_Backslash },
    { KEY_RIGHT_BRACKET, ImGuiKey_RightBracket }, { KEY_GRAVE, ImGuiKey_GraveAccent },
    { KEY_ZERO, ImGuiKey_0 }, { KEY_ONE, ImGuiKey_1 }, { KEY_TWO, ImGuiKey_2 }, { KEY_THREE, ImGuiKey_3 },
    { KEY_FOUR, ImGuiKey_4 }, { KEY_FIVE, ImGuiKey_5 }, { KEY_SIX, ImGuiKey_6 }, { KEY_SEVEN, ImGuiKey_7 },
    { KEY_EIGHT, ImGuiKey_8 }, { KEY_NINE, ImGuiKey_9 },
    { KEY_A, ImGuiKey_A }, { KEY_B, ImGuiKey_B }, { KEY_C, ImGuiKey_C }, { KEY_D, ImGuiKey_D }, { KEY_E, ImGuiKey_E },
    { KEY_F, ImGuiKey_F }, { KEY_G, ImGuiKey_G }, { KEY_H, ImGuiKey_H }, { KEY_I, ImGuiKey_I }, { KEY_J, ImGuiKey_J },
    { KEY_K, ImGuiKey_K }, { KEY_L, ImGuiKey_L }, { KEY_M, ImGuiKey_M }, { KEY_N, ImGuiKey_N }, { KEY_O, ImGuiKey_O },
    { KEY_P, ImGuiKey_P }, { KEY_Q, ImGuiKey_Q }, { KEY_R, ImGuiKey_R }, { KEY_S, ImGuiKey_S }, { KEY_T, ImGuiKey_T },
    { KEY_U, ImGuiKey_U }, { KEY_V, ImGuiKey_V }, { KEY_W, ImGuiKey_W }, { KEY_X, ImGuiKey_X }, { KEY_Y, ImGuiKey_Y },
    { KEY_Z, ImGuiKey_Z },
    { KEY_SPACE, ImGuiKey_Space }, { KEY_ESCAPE, ImGuiKey_Escape }, { KEY_ENTER, ImGuiKey_Enter },
    { KEY_TAB, ImGuiKey_Tab }, { KEY_BACKSPACE, ImGuiKey_Backspace }, { KEY_INSERT, ImGuiKey_Insert },
    { KEY_DELETE, ImGuiKey_Delete }, { KEY_RIGHT, ImGuiKey_RightArrow }, { KEY_LEFT, ImGuiKey_LeftArrow },
    { KEY_DOWN, ImGuiKey_DownArrow }, { KEY_UP, ImGuiKey_UpArrow }, { KEY_PAGE_UP, ImGuiKey_PageUp },
    { KEY_PAGE_DOWN, ImGuiKey_PageDown }, { KEY_HOME, ImGuiKey_Home }, { KEY_END, ImGuiKey_End },
    { KEY_CAPS_LOCK, ImGuiKey_CapsLock }, { KEY_SCROLL_LOCK, ImGuiKey_ScrollLock }, { KEY_NUM_LOCK, ImGuiKey_NumLock },
    { KEY_PRINT_SCREEN, ImGuiKey_PrintScreen }, { KEY_PAUSE, ImGuiKey_Pause },
    { KEY_F1, ImGuiKey_F1 }, { KEY_F2, ImGuiKey_F2 }, { KEY_F3, ImGuiKey_F3 }, { KEY_F4, ImGuiKey_F4 },
    { KEY_F5, ImGuiKey_F5 }, { KEY_F6, ImGuiKey_F6 }, { KEY_F7, ImGuiKey_F7 }, { KEY_F8, ImGuiKey_F8 },
    { KEY_F9, ImGuiKey_F9 }, { KEY_F10, ImGuiKey_F10 }, { KEY_F11, ImGuiKey_F11 }, { KEY_F12, ImGuiKey_F12 },
    { KEY_LEFT_SHIFT, ImGuiKey_LeftShift }, { KEY_LEFT_CONTROL, ImGuiKey_LeftCtrl }, { KEY_LEFT_ALT, ImGuiKey_LeftAlt },
    { KEY_LEFT_SUPER, ImGuiKey_LeftSuper }, { KEY_RIGHT_SHIFT, ImGuiKey_RightShift },
    { KEY_RIGHT_CONTROL, ImGuiKey_RightCtrl }, { KEY_RIGHT_ALT, ImGuiKey_RightAlt },
    { KEY_RIGHT_SUPER, ImGuiKey_RightSuper }, { KEY_KB_MENU, ImGuiKey_Menu },
    { KEY_KP_0, ImGuiKey_Keypad0 }, { KEY_KP_1, ImGuiKey_Keypad1 }, { KEY_KP_2, ImGuiKey_Keypad2 },
    { KEY_KP_3, ImGuiKey_Keypad3 }, { KEY_KP_4, ImGuiKey_Keypad4 }, { KEY_KP_5, ImGuiKey_Keypad5 },
    { KEY_KP_6, ImGuiKey_Keypad6 }, { KEY_KP_7, ImGuiKey_Keypad7 }, { KEY_KP_8, ImGuiKey_Keypad8 },
    { KEY_KP_9, ImGuiKey_Keypad9 }, { KEY_KP_DECIMAL, ImGuiKey_KeypadDecimal },
    { KEY_KP_DIVIDE, ImGuiKey_KeypadDivide }, { KEY_KP_MULTIPLY, ImGuiKey_KeypadMultiply },
    { KEY_KP_SUBTRACT, ImGuiKey_KeypadSubtract }, { KEY_KP_ADD, ImGuiKey_KeypadAdd },
    { KEY_KP_ENTER, ImGuiKey_KeypadEnter }, { KEY_KP_EQUAL, ImGuiKey_KeypadEqual },
};

// What the bridge last told the GUI, so that only changes are sent
struct BridgeState {
    Texture2D fontTexture;
    Vector2 lastMouse;
    bool lastFocused;
    bool lastModifiers[4];
    ImGuiMouseCursor lastCursor;
};

static BridgeState bridge = {};

static const char *GetClipboard(void *userData)
{
    (void)userData;
    return GetClipboardText();
}

static void SetClipboard(void *userData, const char *text)
{
    (void)userData;
    SetClipboardText(text);
}

void rlImGuiSetup(bool darkTheme)
{
    ImGui::CreateContext();
    if (darkTheme) ImGui::StyleColorsDark();
    else ImGui::StyleColorsLight();

    ImGuiIO &io = ImGui::GetIO();
    io.BackendPlatformName = "vormikx64-raylib";
    io.BackendRendererName = "vormikx64-rlgl";
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.GetClipboardTextFn = GetClipboard;
    io.SetClipboardTextFn = SetClipboard;
    io.ClipboardUserData = NULL;

    bridge = {};
    bridge.lastMouse = Vector2{ -FLT_MAX, -FLT_MAX };
    bridge.lastCursor = ImGuiMouseCursor_Arrow;
    io.Fonts->AddFontDefault();
    rlImGuiReloadFonts();
}

void rlImGuiReloadFonts(void)
{
    ImGuiIO &io = ImGui::GetIO();
    unsigned char *pixels = NULL;
    int width = 0;
    int height = 0;
    // Builds the atlas; with no font in it Dear ImGui adds its default one
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    Image image = { pixels, width, height, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 };
    if (bridge.fontTexture.id != 0) UnloadTexture(bridge.fontTexture);
    bridge.fontTexture = LoadTextureFromImage(image);
    io.Fonts->SetTexID((ImTextureID)(intptr_t)bridge.fontTexture.id);
}

static void UpdateMouseCursor(void)
{
    ImGuiIO &io = ImGui::GetIO();
    if (io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) return;
    ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
    if (cursor == bridge.lastCursor) return;
    bridge.lastCursor = cursor;

    if (io.MouseDrawCursor || (cursor == ImGuiMouseCursor_None)) {
        HideCursor();
        return;
    }
    ShowCursor();
    int shape = MOUSE_CURSOR_DEFAULT;
    switch (cursor) {
        case ImGuiMouseCursor_TextInput: shape = MOUSE_CURSOR_IBEAM; break;
        case ImGuiMouseCursor_ResizeAll: shape = MOUSE_CURSOR_RESIZE_ALL; break;
        case ImGuiMouseCursor_ResizeNS: shape = MOUSE_CURSOR_RESIZE_NS; break;
        case ImGuiMouseCursor_ResizeEW: shape = MOUSE_CURSOR_RESIZE_EW; break;
        case ImGuiMouseCursor_ResizeNESW: shape = MOUSE_CURSOR_RESIZE_NESW; break;
        case ImGuiMouseCursor_ResizeNWSE: shape = MOUSE_CURSOR_RESIZE_NWSE; break;
        case ImGuiMouseCursor_Hand: shape = MOUSE_CURSOR_POINTING_HAND; break;
        case ImGuiMouseCursor_NotAllowed: shape = MOUSE_CURSOR_NOT_ALLOWED; break;
        default: shape = MOUSE_CURSOR_ARROW; break;
    }
    SetMouseCursor(shape);
}

static void FeedModifiers(ImGuiIO &io)
{
    const bool down[4] = {
        IsKeyDown(KEY_LEFT_CONTROL) || IsKeyDown(KEY_RIGHT_CONTROL),
        IsKeyDown(KEY_LEFT_SHIFT) || IsKeyDown(KEY_RIGHT_SHIFT),
        IsKeyDown(KEY_LEFT_ALT) || IsKeyDown(KEY_RIGHT_ALT),
        IsKeyDown(KEY_LEFT_SUPER) || IsKeyDown(KEY_RIGHT_SUPER),
    };
    const ImGuiKey mods[4] = { ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt, ImGuiMod_Super };
    for (int i = 0; i < 4; i++) {
        if (down[i] == bridge.lastModifiers[i]) continue;
        io.AddKeyEvent(mods[i], down[i]);
        bridge.lastModifiers[i] = down[i];
    }
}

// Only changes are sent, so events queued on the GUI by other code are not overridden
static void FeedInput(ImGuiIO &io)
{
    bool focused = IsWindowFocused();
    if (focused != bridge.lastFocused) {
        io.AddFocusEvent(focused);
        bridge.lastFocused = focused;
    }

    Vector2 mouse = GetMousePosition();
    if ((mouse.x != bridge.lastMouse.x) || (mouse.y != bridge.lastMouse.y)) {
        io.AddMousePosEvent(mouse.x, mouse.y);
        bridge.lastMouse = mouse;
    }
    const int buttons[3] = { MOUSE_BUTTON_LEFT, MOUSE_BUTTON_RIGHT, MOUSE_BUTTON_MIDDLE };
    for (int i = 0; i < 3; i++) {
        if (IsMouseButtonPressed(buttons[i])) io.AddMouseButtonEvent(i, true);
        else if (IsMouseButtonReleased(buttons[i])) io.AddMouseButtonEvent(i, false);
    }
    Vector2 wheel = GetMouseWheelMoveV();
    if ((wheel.x != 0.0f) || (wheel.y != 0.0f)) io.AddMouseWheelEvent(wheel.x, wheel.y);

    FeedModifiers(io);
    for (const KeyPair &pair : KEY_MAP) {
        if (IsKeyPressed(pair.raylibKey)) io.AddKeyEvent(pair.imguiKey, true);
        else if (IsKeyReleased(pair.raylibKey)) io.AddKeyEvent(pair.imguiKey, false);
    }
    for (int c = GetCharPressed(); c != 0; c = GetCharPressed()) io.AddInputCharacter((unsigned int)c);
}

void rlImGuiBegin(void)
{
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2((float)GetScreenWidth(), (float)GetScreenHeight());
    float scaleX = (GetScreenWidth() > 0)? (float)GetRenderWidth()/(float)GetScreenWidth() : 1.0f;
    float scaleY = (GetScreenHeight() > 0)? (float)GetRenderHeight()/(float)GetScreenHeight() : 1.0f;
    io.DisplayFramebufferScale = ImVec2(scaleX, scaleY);
    // The GUI needs a positive step; the very first frame has none yet
    float frameTime = GetFrameTime();
    io.DeltaTime = (frameTime > 0.0f)? frameTime : 1.0f/60.0f;

    UpdateMouseCursor();
    FeedInput(io);
    ImGui::NewFrame();
}

static void DrawTriangle(const ImDrawVert *vertices, const ImDrawIdx *indices)
{
    for (int i = 0; i < 3; i++) {
        const ImDrawVert &v = vertices[indices[i]];
        rlColor4ub((unsigned char)(v.col >> IM_COL32_R_SHIFT), (unsigned char)(v.col >> IM_COL32_G_SHIFT),
                   (unsigned char)(v.col >> IM_COL32_B_SHIFT), (unsigned char)(v.col >> IM_COL32_A_SHIFT));
        rlTexCoord2f(v.uv.x, v.uv.y);
        rlVertex2f(v.pos.x, v.pos.y);
    }
}

// The clip rectangle in framebuffer pixels, GL-style (rows counted from the bottom)
struct ScissorBox {
    int x;
    int y;
    int width;
    int height;
};

static bool SameBox(ScissorBox a, ScissorBox b)
{
    return (a.x == b.x) && (a.y == b.y) && (a.width == b.width) && (a.height == b.height);
}

static ScissorBox CommandScissor(const ImDrawCmd &command, const ImDrawData *data)
{
    ImVec2 scale = data->FramebufferScale;
    ImVec2 origin = data->DisplayPos;
    float left = (command.ClipRect.x - origin.x)*scale.x;
    float top = (command.ClipRect.y - origin.y)*scale.y;
    float right = (command.ClipRect.z - origin.x)*scale.x;
    float bottom = (command.ClipRect.w - origin.y)*scale.y;
    int framebufferHeight = (int)(data->DisplaySize.y*scale.y);
    return ScissorBox{ (int)left, framebufferHeight - (int)bottom, (int)(right - left), (int)(bottom - top) };
}

static void DrawCommand(const ImDrawList *list, const ImDrawCmd &command)
{
    const ImDrawVert *vertices = list->VtxBuffer.Data + command.VtxOffset;
    const ImDrawIdx *indices = list->IdxBuffer.Data + command.IdxOffset;
    rlSetTexture((unsigned int)(intptr_t)command.GetTexID());
    rlBegin(RL_TRIANGLES);
    for (unsigned int i = 0; i + 2 < command.ElemCount; i += 3) {
        rlCheckRenderBatchLimit(3);
        DrawTriangle(vertices, indices + i);
    }
    rlEnd();
}

void rlImGuiEnd(void)
{
    ImGui::Render();
    ImDrawData *data = ImGui::GetDrawData();
    rlDrawRenderBatchActive();
    rlDisableBackfaceCulling();
    rlEnableScissorTest();
    ScissorBox current = { -1, -1, -1, -1 };
    for (int n = 0; n < data->CmdListsCount; n++) {
        const ImDrawList *list = data->CmdLists[n];
        for (const ImDrawCmd &command : list->CmdBuffer) {
            if (command.UserCallback != NULL) {
                if (command.UserCallback != ImDrawCallback_ResetRenderState) command.UserCallback(list, &command);
                continue;
            }
            ScissorBox box = CommandScissor(command, data);
            if ((box.width <= 0) || (box.height <= 0)) continue;
            // The scissor applies to the whole batch when it is drawn: flush only when it changes
            if (!SameBox(box, current)) {
                rlDrawRenderBatchActive();
                rlScissor(box.x, box.y, box.width, box.height);
                current = box;
            }
            DrawCommand(list, command);
        }
    }
    rlDrawRenderBatchActive();
    rlSetTexture(0);
    rlDisableScissorTest();
    rlEnableBackfaceCulling();
}

void rlImGuiShutdown(void)
{
    if (bridge.fontTexture.id != 0) UnloadTexture(bridge.fontTexture);
    bridge.fontTexture = Texture2D{};
    ImGui::DestroyContext();
}
