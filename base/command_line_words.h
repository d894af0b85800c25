// Splits a command line's argument text into words by the Windows rules.
#pragma once

#include <string>
#include <vector>

// Installer arguments come from product settings written for Windows, where the installer
// reads its own command line (CommandLineToArgvW); where a program takes words (execve), they
// are the words the installer would see there: spaces and tabs separate words outside double
// quotes; double quotes group and are removed; 2n backslashes before a quote give n
// backslashes and the quote groups, 2n + 1 give n backslashes and a literal quote; other
// backslashes are literal; inside quotes "" gives a literal quote and ends the quoted part; ""
// alone is an empty word; an open quote runs to the end. Nothing else is special: no "#"
// comments, no "'" quoting, no expansion.
std::vector<std::string> SplitCommandLineWords(const std::string& text);
