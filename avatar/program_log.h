// raylib's log for the command-line programs: on stderr, one line a message.
#pragma once
#include <stdarg.h>

// A trace log callback that prints "LEVEL: message", less raylib's false alarm
// for palettes of exactly 16 colours (BuildPaletteStrip asks for 16 on purpose).
void PrintProgramLog(int level, const char *text, va_list args);

// Keeps PrintProgramLog's lines instead of printing them, until ReleaseProgramLog:
// a program that cannot start says why in one line, not after the library's warnings.
void HoldProgramLog(void);

// Prints the lines kept since HoldProgramLog (or drops them) and prints as usual from now on.
void ReleaseProgramLog(bool print);

// While muted, the callback prints nothing: for raylib's warnings about a file
// the caller names in its own words.
void MuteProgramLog(bool muted);
