// VORMIKx64's bridge between raylib and Dear ImGui: platform (input, cursors,
// clipboard, focus) and renderer (draw data through rlgl) in one file.
//
// Supported:
//  [X] Keyboard: every key raylib names, with Ctrl/Shift/Alt/Super, taken from
//      GLFW's key events as they arrive, so a press and release inside one
//      frame both reach the GUI, in order.
//  [X] Text: every typed code point, in order, with no limit per frame.
//  [X] Mouse: position; leaving the window (hover and tooltips end); left,
//      right, middle, back and forward buttons; wheel on both axes, every step.
//  [X] Mouse cursor shapes: one cursor of each shape made once and reused, set
//      only when the wanted shape changes, released at shutdown; hidden when the
//      GUI draws its own.
//  [X] Clipboard, through raylib.
//  [X] Window focus: after the window gets the focus back the pointer position
//      is sent again, so a click without moving lands where the pointer is.
//  [X] Renderer: textured triangles with per-vertex colours, clip rectangles as
//      scissor boxes, ImDrawCmd::VtxOffset (ImGuiBackendFlags_RendererHasVtxOffset),
//      framebuffer scale, user callbacks.
// Not supported:
//  [ ] Gamepads: the panel is meant for mouse and keyboard.
//  [ ] Platform windows (multi-viewport): raylib has one window.
//  [ ] Moving the pointer on the GUI's request (io.WantSetMousePos): nothing in
//      the tool asks for it.
//  [ ] IME candidate window placement: GLFW offers no call for it.
//
// Input comes from GLFW's callbacks on raylib's window. The bridge chains them:
// raylib's own callback runs first, so raylib's input state (Escape closing the
// window included) is unchanged. Positions set with raylib's SetMousePosition
// produce no GLFW event and are picked up at the start of the next GUI frame.
#include "gui/rlimgui.h"
#include <float.h>
#include <stdint.h>
#include "imgui.h"
#include "raylib.h"
#include "rlgl.h"
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

//-----------------------------------------------------------------------------
// Key table: raylib's key codes are GLFW's
//-----------------------------------------------------------------------------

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

static ImGuiKey ToImGuiKey(int key)
{
    for (const KeyPair &pair : KEY_MAP) if (pair.raylibKey == key) return pair.imguiKey;
    return ImGuiKey_None;
}

//-----------------------------------------------------------------------------
// Bridge state
//-----------------------------------------------------------------------------

// raylib's callbacks, called first from ours
struct ChainedCallbacks {
    GLFWkeyfun key;
    GLFWcharfun character;
    GLFWmousebuttonfun mouseButton;
    GLFWcursorposfun cursorPos;
    GLFWcursorenterfun cursorEnter;
    GLFWscrollfun scroll;
    GLFWwindowfocusfun focus;
};

struct BridgeState {
    bool ready;                     // Set up and not yet shut down
    GLFWwindow *window;
    ChainedCallbacks chained;
    Texture2D fontTexture;
    bool keyDown[GLFW_KEY_LAST + 1];
    bool modifiers[4];              // Ctrl, Shift, Alt, Super as last sent
    bool pointerInside;
    ImVec2 lastPointer;             // Last position inside the window sent to the GUI
    GLFWcursor *cursors[ImGuiMouseCursor_COUNT];
    ImGuiMouseCursor lastCursor;
};

static BridgeState bridge = {};

//-----------------------------------------------------------------------------
// Clipboard
//-----------------------------------------------------------------------------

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

//-----------------------------------------------------------------------------
// Input events, as GLFW delivers them
//-----------------------------------------------------------------------------

static void SendPointer(ImVec2 position)
{
    ImGui::GetIO().AddMousePosEvent(position.x, position.y);
    bridge.lastPointer = position;
}

// Modifier state from the keys themselves, sent before the key event that changes it
static void SendModifiers(ImGuiIO &io)
{
    const bool *down = bridge.keyDown;
    const bool now[4] = {
        down[GLFW_KEY_LEFT_CONTROL] || down[GLFW_KEY_RIGHT_CONTROL],
        down[GLFW_KEY_LEFT_SHIFT] || down[GLFW_KEY_RIGHT_SHIFT],
        down[GLFW_KEY_LEFT_ALT] || down[GLFW_KEY_RIGHT_ALT],
        down[GLFW_KEY_LEFT_SUPER] || down[GLFW_KEY_RIGHT_SUPER],
    };
    const ImGuiKey mods[4] = { ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt, ImGuiMod_Super };
    for (int i = 0; i < 4; i++) {
        if (now[i] == bridge.modifiers[i]) continue;
        io.AddKeyEvent(mods[i], now[i]);
        bridge.modifiers[i] = now[i];
    }
}

static void OnKey(GLFWwindow *window, int key, int scancode, int action, int mods)
{
    if (bridge.chained.key != NULL) bridge.chained.key(window, key, scancode, action, mods);
    // The GUI makes its own key repeats
    if ((action != GLFW_PRESS) && (action != GLFW_RELEASE)) return;
    if ((key < 0) || (key > GLFW_KEY_LAST)) return;
    ImGuiIO &io = ImGui::GetIO();
    bridge.keyDown[key] = (action == GLFW_PRESS);
    SendModifiers(io);
    ImGuiKey imguiKey = ToImGuiKey(key);
    if (imguiKey != ImGuiKey_None) io.AddKeyEvent(imguiKey, action == GLFW_PRESS);
}

static void OnCharacter(GLFWwindow *window, unsigned int codepoint)
{
    if (bridge.chained.character != NULL) bridge.chained.character(window, codepoint);
    ImGui::GetIO().AddInputCharacter(codepoint);
}

static void OnMouseButton(GLFWwindow *window, int button, int action, int mods)
{
    if (bridge.chained.mouseButton != NULL) bridge.chained.mouseButton(window, button, action, mods);
    // GLFW's buttons 4 and 5 are the side buttons (back, forward), the GUI's 3 and 4
    if ((button < 0) || (button >= ImGuiMouseButton_COUNT)) return;
    ImGui::GetIO().AddMouseButtonEvent(button, action == GLFW_PRESS);
}

static void OnCursorPos(GLFWwindow *window, double x, double y)
{
    if (bridge.chained.cursorPos != NULL) bridge.chained.cursorPos(window, x, y);
    SendPointer(ImVec2((float)x, (float)y));
}

static void OnCursorEnter(GLFWwindow *window, int entered)
{
    if (bridge.chained.cursorEnter != NULL) bridge.chained.cursorEnter(window, entered);
    bridge.pointerInside = (entered != 0);
    // Leaving ends hover and tooltips; coming back shows the pointer where it was last seen
    if (entered) SendPointer(bridge.lastPointer);
    else ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
}

static void OnScroll(GLFWwindow *window, double x, double y)
{
    if (bridge.chained.scroll != NULL) bridge.chained.scroll(window, x, y);
    ImGui::GetIO().AddMouseWheelEvent((float)x, (float)y);
}

static void OnFocus(GLFWwindow *window, int focused)
{
    if (bridge.chained.focus != NULL) bridge.chained.focus(window, focused);
    ImGuiIO &io = ImGui::GetIO();
    io.AddFocusEvent(focused != 0);
    // Losing the focus makes the GUI forget the pointer; a pointer that has not
    // moved since sends no event, so tell the GUI where it is
    if (focused && bridge.pointerInside) {
        double x = 0.0;
        double y = 0.0;
        glfwGetCursorPos(window, &x, &y);
        SendPointer(ImVec2((float)x, (float)y));
    }
}

static void InstallCallbacks(GLFWwindow *window)
{
    bridge.chained.key = glfwSetKeyCallback(window, OnKey);
    bridge.chained.character = glfwSetCharCallback(window, OnCharacter);
    bridge.chained.mouseButton = glfwSetMouseButtonCallback(window, OnMouseButton);
    bridge.chained.cursorPos = glfwSetCursorPosCallback(window, OnCursorPos);
    bridge.chained.cursorEnter = glfwSetCursorEnterCallback(window, OnCursorEnter);
    bridge.chained.scroll = glfwSetScrollCallback(window, OnScroll);
    bridge.chained.focus = glfwSetWindowFocusCallback(window, OnFocus);
}

static void RestoreCallbacks(GLFWwindow *window)
{
    glfwSetKeyCallback(window, bridge.chained.key);
    glfwSetCharCallback(window, bridge.chained.character);
    glfwSetMouseButtonCallback(window, bridge.chained.mouseButton);
    glfwSetCursorPosCallback(window, bridge.chained.cursorPos);
    glfwSetCursorEnterCallback(window, bridge.chained.cursorEnter);
    glfwSetScrollCallback(window, bridge.chained.scroll);
    glfwSetWindowFocusCallback(window, bridge.chained.focus);
    bridge.chained = ChainedCallbacks{};
}

// The state the window is in when the bridge starts: later changes come as events
static void SendInitialState(GLFWwindow *window)
{
    ImGuiIO &io = ImGui::GetIO();
    io.AddFocusEvent(glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0);
    bridge.pointerInside = glfwGetWindowAttrib(window, GLFW_HOVERED) != 0;
    bridge.lastPointer = ImVec2(-FLT_MAX, -FLT_MAX);
    if (bridge.pointerInside) {
        double x = 0.0;
        double y = 0.0;
        glfwGetCursorPos(window, &x, &y);
        SendPointer(ImVec2((float)x, (float)y));
    }
}

//-----------------------------------------------------------------------------
// Mouse cursors
//-----------------------------------------------------------------------------

static void CreateCursors(void)
{
    const int shapes[ImGuiMouseCursor_COUNT] = {
        GLFW_ARROW_CURSOR, GLFW_IBEAM_CURSOR, GLFW_RESIZE_ALL_CURSOR, GLFW_RESIZE_NS_CURSOR, GLFW_RESIZE_EW_CURSOR,
        GLFW_RESIZE_NESW_CURSOR, GLFW_RESIZE_NWSE_CURSOR, GLFW_POINTING_HAND_CURSOR, GLFW_NOT_ALLOWED_CURSOR,
    };
    // A theme without some shape is no error worth a log line: that shape shows the default arrow
    GLFWerrorfun errors = glfwSetErrorCallback(NULL);
    for (int i = 0; i < ImGuiMouseCursor_COUNT; i++) {
        // The arrow is the window's default cursor: nothing to make
        bridge.cursors[i] = (i == ImGuiMouseCursor_Arrow)? NULL : glfwCreateStandardCursor(shapes[i]);
    }
    glfwGetError(NULL);
    glfwSetErrorCallback(errors);
}

static void DestroyCursors(void)
{
    for (int i = 0; i < ImGuiMouseCursor_COUNT; i++) {
        if (bridge.cursors[i] != NULL) glfwDestroyCursor(bridge.cursors[i]);
        bridge.cursors[i] = NULL;
    }
}

static void UpdateMouseCursor(void)
{
    ImGuiIO &io = ImGui::GetIO();
    if (io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) return;
    ImGuiMouseCursor cursor = io.MouseDrawCursor? ImGuiMouseCursor_None : ImGui::GetMouseCursor();
    if (cursor == bridge.lastCursor) return;
    bridge.lastCursor = cursor;

    if (cursor == ImGuiMouseCursor_None) {
        glfwSetInputMode(bridge.window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
        return;
    }
    glfwSetInputMode(bridge.window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    glfwSetCursor(bridge.window, bridge.cursors[cursor]);
}

//-----------------------------------------------------------------------------
// Set-up, frames and shutdown
//-----------------------------------------------------------------------------

void rlImGuiSetup(bool darkTheme)
{
    // A second set-up would chain our callbacks to themselves
    if (bridge.ready) {
        TraceLog(LOG_WARNING, "RLIMGUI: Bridge is already set up");
        return;
    }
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
    bridge.ready = true;
    // raylib hands out the native window; its GLFW window is the one whose context is current
    bridge.window = glfwGetCurrentContext();
    bridge.lastCursor = ImGuiMouseCursor_Arrow;
    CreateCursors();
    InstallCallbacks(bridge.window);
    SendInitialState(bridge.window);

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

    // A pointer moved by the program (SetMousePosition) sends no GLFW event
    Vector2 mouse = GetMousePosition();
    if (bridge.pointerInside && ((mouse.x != bridge.lastPointer.x) || (mouse.y != bridge.lastPointer.y))) {
        SendPointer(ImVec2(mouse.x, mouse.y));
    }
    UpdateMouseCursor();
    ImGui::NewFrame();
}

//-----------------------------------------------------------------------------
// Rendering
//-----------------------------------------------------------------------------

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
    if (!bridge.ready) return;
    if (bridge.fontTexture.id != 0) UnloadTexture(bridge.fontTexture);
    RestoreCallbacks(bridge.window);
    glfwSetCursor(bridge.window, NULL);
    DestroyCursors();
    ImGui::DestroyContext();
    bridge = {};
}
