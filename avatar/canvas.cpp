#include "avatar/canvas.h"
#include "avatar/avatar_size.h"

Canvas LoadCanvas(void)
{
    Canvas canvas = LoadRenderTexture(CANVAS_WIDTH, CANVAS_HEIGHT);
    BeginTextureMode(canvas);
    ClearBackground(BLANK);
    EndTextureMode();
    return canvas;
}

void DrawAvatarToCanvas(Canvas canvas, const PaletteSet &set, int paletteLocation)
{
    BeginTextureMode(canvas);
    BeginShaderMode(set.shader);
    SetShaderValueTexture(set.shader, paletteLocation, set.stripTextures[set.current]);
    // Turned about (64, bottom edge): lands in the first rows of the texture's storage
    Vector2 position = { (float)AVATAR_SIZE, (float)GetScreenHeight() };
    DrawTextureEx(set.avatarTexture, position, 180.0f, 1.0f, WHITE);
    EndShaderMode();
    EndTextureMode();
}
