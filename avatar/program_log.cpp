#include "avatar/program_log.h"
#include <stdio.h>
#include <string.h>
#include "raylib.h"

static bool muted = false;

void MuteProgramLog(bool mute)
{
    muted = mute;
}

void PrintProgramLog(int level, const char *text, va_list args)
{
    if (muted) return;
    if (strncmp(text, "IMAGE: Palette is greater than", 30) == 0) return;
    fprintf(stderr, "%s: ", (level >= LOG_ERROR)? "ERROR" : (level == LOG_WARNING)? "WARNING" : "INFO");
    vfprintf(stderr, text, args);
    fputc('\n', stderr);
}
