#include "avatar/avatar_composer.h"

// Index into a list of the given size, or -1 for an empty list: GetRandomValue(0, -1)
// would swap its bounds and could hand back -1 or 0, both out of range there
static int PickLayer(size_t count)
{
    if (count == 0) return -1;
    return GetRandomValue(0, (int)count - 1);
}

static void DrawLayer(Image *avatar, const std::vector<Image> &layers, int index)
{
    if (index < 0) return;
    const Image &layer = layers[index];
    Rectangle whole = { 0.0f, 0.0f, (float)layer.width, (float)layer.height };
    ImageDraw(avatar, layer, whole, whole, WHITE);
}

Image ComposeAvatarFrom(const LayerLibrary &library)
{
    // The pick order decides which random value serves which layer
    int noseIndex = PickLayer(library.nose.size());
    int eyesIndex = PickLayer(library.eyes.size());
    int bodyIndex = PickLayer(library.body.size());
    return ComposePickedAvatar(library, bodyIndex, eyesIndex, noseIndex);
}

Image ComposePickedAvatar(const LayerLibrary &library, int body, int eyes, int nose)
{
    Image avatar = GenImageColor(AVATAR_SIZE, AVATAR_SIZE, BLANK);
    DrawLayer(&avatar, library.body, body);
    DrawLayer(&avatar, library.eyes, eyes);
    DrawLayer(&avatar, library.nose, nose);
    return avatar;
}

Image ComposeAvatar(void)
{
    // Kept for the whole process and never released: layer images are read once per run
    static const LayerLibrary *library = new LayerLibrary(LoadLayerLibrary());
    return ComposeAvatarFrom(*library);
}
