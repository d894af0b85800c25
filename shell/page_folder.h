// Where the program finds its page. A folder UI beside the program file always wins; without
// one the page comes from the folder start-up named (the one the Windows program unpacks its
// embedded page into), else from the installed layout (<prefix>/share/<package>/UI beside
// <prefix>/lib/<package>/, the programs' folder).
#pragma once

#include <string>

// The page folder beside the program file.
std::string PageFolderBesideProgram();

// Before the host starts: the page folder to use when none lies beside the program.
void UsePageFolderWhenNoneBeside(std::string folder);

// The folder the host serves the page from; the one beside the program when none exists.
std::string PageFolder();
