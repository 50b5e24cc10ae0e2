// The page at "/": look up a name's avatar at four sizes, with its picks, and a
// grid of random names. Plain HTML and a little script, served from memory.
#pragma once
#include <string>

const std::string &FrontPage(void);
