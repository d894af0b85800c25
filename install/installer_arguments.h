// Splits the product's installer arguments into words.
#pragma once

#include <string>
#include <vector>

// The same product settings serve the Windows program, whose installer reads its command line
// by the Windows rules (CommandLineToArgvW), so the words are those the installer would see
// there: spaces and tabs separate words outside double quotes; double quotes group and are
// removed; 2n backslashes before a quote give n backslashes and the quote groups, 2n + 1 give
// n backslashes and a literal quote; other backslashes are literal; inside quotes "" gives a
// literal quote and ends the quoted part; "" alone is an empty word; an open quote runs to the
// end. Nothing else is special: no "#" comments, no "'" quoting, no expansion.
std::vector<std::string> SplitInstallerArguments(const std::string& text);
