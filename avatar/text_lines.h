// Text files of lines that users write (rules, names), read the same way on
// every platform, and user text quoted in error messages.
#pragma once
#include <string>
#include <vector>

// The lines of a UTF-8 text file: byte-order marks (which Windows editors
// write) at the start of a line are skipped, and a Windows line end (with any
// CR before it) is not part of a line. False, with why ("is a folder", "is not a regular file" or the
// system's reason), when path is not a regular file that can be read; nothing
// else is opened, so a FIFO cannot hang the reader.
bool ReadTextLines(const std::string &path, std::vector<std::string> &lines, std::string &why);

// text in single quotes for an error message; text longer than a line is cut
// (at a character boundary) and its length said, so a huge line is not echoed whole.
std::string QuoteForMessage(const std::string &text);
