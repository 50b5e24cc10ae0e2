/*
 * Formats raylib's trace messages as one "LEVEL: message" line on stderr, or keeps them in a list
 * instead. HoldProgramLog starts keeping lines and ReleaseProgramLog either prints them or drops
 * them. MuteProgramLog silences the callback entirely while it is set. All three share file-level
 * flags, which start false.
 */
#include "avatar/program_log.h"
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "raylib.h"

static bool holding = false;
static std::vector<std::string> heldLines;
static bool muted = false;

void MuteProgramLog(bool mute)
{
    muted = mute;
}

void PrintProgramLog(int level, const char *text, va_list args)
{
    if (muted) return;
    // The 30 bytes compared are exactly the length of this prefix, so only messages that begin
    // with it are dropped.
    if (strncmp(text, "IMAGE: Palette is greater than", 30) == 0) return;
    // Levels above LOG_ERROR also print as ERROR. Levels below LOG_WARNING, debug and trace
    // included, print as INFO.
    std::string line = (level >= LOG_ERROR)? "ERROR: " : (level == LOG_WARNING)? "WARNING: " : "INFO: ";
    va_list measuring;
    // Measuring consumes a va_list, so it is done on a copy. args is then still unread for the
    // real write below.
    va_copy(measuring, args);
    int length = vsnprintf(NULL, 0, text, measuring);
    va_end(measuring);
    if (length < 0) return;
    size_t prefix = line.size();
    // The extra byte is room for vsnprintf's terminator. The next resize trims it off again.
    line.resize(prefix + (size_t)length + 1);
    vsnprintf(&line[prefix], (size_t)length + 1, text, args);
    line.resize(prefix + (size_t)length);
    if (holding) heldLines.push_back(line);
    else fprintf(stderr, "%s\n", line.c_str());
}

void HoldProgramLog(void)
{
    holding = true;
}

void ReleaseProgramLog(bool print)
{
    holding = false;
    if (print) for (const std::string &line : heldLines) fprintf(stderr, "%s\n", line.c_str());
    heldLines.clear();
}
