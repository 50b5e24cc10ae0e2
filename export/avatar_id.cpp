#include "export/avatar_id.h"
#include <random>
#include <sstream>

// Separate from raylib's generator, which shapes the pictures
static std::mt19937 idEngine(std::random_device{}());
static std::uniform_int_distribution<int> hexDigit(0, 15);
static std::uniform_int_distribution<int> variantDigit(8, 11);

static void WriteHexDigits(std::stringstream &stream, std::mt19937 &engine, std::uniform_int_distribution<int> &digit, int count)
{
    for (int i = 0; i < count; i++) stream << digit(engine);
}

static std::string MakeId(std::mt19937 &engine, std::uniform_int_distribution<int> &hex, std::uniform_int_distribution<int> &variant)
{
    std::stringstream stream;
    stream << std::hex;
    WriteHexDigits(stream, engine, hex, 8);
    stream << "-";
    WriteHexDigits(stream, engine, hex, 4);
    stream << "-4";
    WriteHexDigits(stream, engine, hex, 3);
    stream << "-" << variant(engine);
    WriteHexDigits(stream, engine, hex, 3);
    stream << "-";
    WriteHexDigits(stream, engine, hex, 12);
    return stream.str();
}

std::string MakeAvatarId(void)
{
    return MakeId(idEngine, hexDigit, variantDigit);
}

std::string MakeAvatarIdFrom(std::mt19937 &engine)
{
    // Distributions of its own: the process-wide ones belong to the main thread
    std::uniform_int_distribution<int> hex(0, 15);
    std::uniform_int_distribution<int> variant(8, 11);
    return MakeId(engine, hex, variant);
}
