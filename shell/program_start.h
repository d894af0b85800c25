// What both windowed programs do with their command line: say how to call them, or run as asked.
#pragma once

#include <functional>
#include <string>

#include "base/program_arguments.h"

// Writes one line (given without its line break) where the system's programs write errors.
using ErrorLine = std::function<void(const std::string& line)>;

// A wrong command line: the usage line, and kResultInvalidParameter (87) as the exit code.
int RefuseCommandLine(const std::string& problem, ArgumentSpelling spelling, const ErrorLine& error);

// Takes the guards, opens --log's file and runs the host (without its window when unattended).
// A file that cannot be opened ends the start there, with a line saying so and
// kResultCannotMake (82).
int RunProgram(const ProgramArguments& arguments, const ErrorLine& error);
