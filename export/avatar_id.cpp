#include "export/avatar_id.h"
#include <random>
#include <sstream>

// Separate from raylib's generator, which shapes the pictures
static std::mt19937 idEngine(std::random_device{}());
static std::uniform_int_distribution<int> hexDigit(0, 15);
static std::uniform_int_distribution<int> variantDigit(8, 11);

static void WriteHexDigits(std::stringstream &stream, int count)
{
    for (int i = 0; i < count; i++) stream << hexDigit(idEngine);
}

std::string MakeAvatarId(void)
{
    std::stringstream stream;
    stream << std::hex;
    WriteHexDigits(stream, 8);
    stream << "-";
    WriteHexDigits(stream, 4);
    stream << "-4";
    WriteHexDigits(stream, 3);
    stream << "-" << variantDigit(idEngine);
    WriteHexDigits(stream, 3);
    stream << "-";
    WriteHexDigits(stream, 12);
    return stream.str();
}
