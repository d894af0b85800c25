// Telling a web page from an archive: a network that wants the user to sign in first (a
// hotel's or an office's login page) answers every address with its own HTML page.
#pragma once

#include <cstddef>
#include <string_view>

// Bytes read from the start of a file that failed to open as an archive.
inline constexpr size_t kHtmlSniffBytes = 1024;

// The bytes begin (after a byte-order mark and white space) with a tag and hold an <html or
// <!doctype html tag in any letter case.
bool LooksLikeHtml(std::string_view start);
