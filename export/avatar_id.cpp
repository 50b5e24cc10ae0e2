#include "export/avatar_id.h"
#include <random>

// Separate from raylib's generator, which shapes the pictures
static std::mt19937 idEngine(std::random_device{}());

void WriteAvatarId(std::mt19937 &engine, char *text)
{
    static const char HEX[] = "0123456789abcdef";
    // Distributions of its own: callers on other threads keep engines of theirs
    std::uniform_int_distribution<int> hexDigit(0, 15);
    std::uniform_int_distribution<int> variantDigit(8, 11);
    const char *layout = "xxxxxxxx-xxxx-4xxx-vxxx-xxxxxxxxxxxx";
    for (int i = 0; i < AVATAR_ID_LENGTH; i++) {
        char slot = layout[i];
        if (slot == 'x') text[i] = HEX[hexDigit(engine)];
        else if (slot == 'v') text[i] = HEX[variantDigit(engine)];
        else text[i] = slot;
    }
    text[AVATAR_ID_LENGTH] = '\0';
}

std::string MakeAvatarIdFrom(std::mt19937 &engine)
{
    char text[AVATAR_ID_LENGTH + 1] = { 0 };
    WriteAvatarId(engine, text);
    return text;
}

std::string MakeAvatarId(void)
{
    return MakeAvatarIdFrom(idEngine);
}
