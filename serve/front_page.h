// The page at "/": a name's avatar with its size and options as controls, the
// URLs and snippets to copy into an app, downloads, and a grid of random names.
// Plain HTML, a style sheet and a script, served from memory.
#pragma once
#include <memory>
#include <string>
#include <string_view>

// The page loads nothing but its own files: no inline script or style, no other origin
#define PAGE_SECURITY_POLICY "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; " \
                             "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"

struct PageFile {
    const char *path;           // "/", "/page.css", "/page.js"
    const char *contentType;
    std::shared_ptr<const std::string> body;
};

// The page's file at path, or NULL.
const PageFile *FindPageFile(std::string_view path);
