#include "avatar/canvas.h"
#include "avatar/avatar_size.h"
#include "rlgl.h"

Canvas LoadCanvas(void)
{
    Canvas canvas = LoadRenderTexture(CANVAS_WIDTH, CANVAS_HEIGHT);
    BeginTextureMode(canvas);
    ClearBackground(BLANK);
    EndTextureMode();
    return canvas;
}

void UnloadCanvas(Canvas canvas)
{
    UnloadRenderTexture(canvas);
}

void DrawAvatarToCanvas(Canvas canvas, const PaletteSet &set, int paletteLocation)
{
    BeginTextureMode(canvas);
    BeginShaderMode(set.shader);
    SetShaderValueTexture(set.shader, paletteLocation, set.stripTextures[set.current]);
    // Blending off: the shader's output replaces the square, so where the new
    // avatar is transparent no pixel of the previous one shows through
    rlDisableColorBlend();
    // Turned about (64, bottom edge of the canvas): lands in the first rows of
    // the texture's storage. The canvas's own height, not the window's, which a
    // window manager may change
    Vector2 position = { (float)AVATAR_SIZE, (float)canvas.texture.height };
    Texture2D avatar = set.avatarTexture;
    // Without the palette shader the default one would draw the raw greys
    if (set.recolouredTexture.id != 0) {
        UpdateRecolouredTexture(set);
        avatar = set.recolouredTexture;
    }
    DrawTextureEx(avatar, position, 180.0f, 1.0f, WHITE);
    // The quad is drawn when the batch is flushed: blending stays off until then
    rlDrawRenderBatchActive();
    rlEnableColorBlend();
    EndShaderMode();
    EndTextureMode();
}
