// Standard error for the Windows program, which is a GUI program and has no console of its own.
#pragma once

#include <string>

// Writes line and a line break to the standard error handle the starter gave the program (a
// redirection or a pipe: a deployment tool's, "2> file" in a command prompt); without one, to
// the console of the command prompt that started it (AttachConsole(ATTACH_PARENT_PROCESS)).
// Started from Explorer there is neither, and the line goes nowhere.
void WriteErrorLine(const std::string& line);
