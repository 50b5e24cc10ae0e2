// Writing a file so that it is either complete under its name or not there at all.
#pragma once
#include <string>

// The hidden temporary that path is written to first: ".<file name>.part" in the same folder.
std::string TemporaryPathFor(const std::string &path);

// Writes data to the temporary beside path and renames it into place once it is
// complete. On any failure the temporary is removed, nothing is left under path,
// a warning with the reason is logged (and put in reason, when given) and false
// is returned.
bool SaveFileSafely(const std::string &path, const unsigned char *data, int size, std::string *reason = NULL);
