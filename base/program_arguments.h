// The windowed program's command line: a plain start, or an unattended run for deployment
// tools. Both systems' entry points read it here, so the switches mean the same everywhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Which system's spellings count: Windows also takes "/quiet" (in any case), the spelling
// its installers use; only the Linux program knows "--automation".
enum class ArgumentSpelling { kPosix, kWindows };

struct ProgramArguments {
  bool unattended = false;  // --silent (/quiet): no window, the page runs its road unasked
  bool automation = false;  // --automation: a WebDriver session started the program (tests)
  std::string logFile;      // --log FILE: the log is also written there; empty: not asked for
};

struct ParsedArguments {
  std::optional<ProgramArguments> arguments;  // empty when the command line is wrong
  std::string problem;                        // what is wrong with it, one short sentence
};

// words: the arguments after the program's name.
ParsedArguments ParseProgramArguments(const std::vector<std::string>& words, ArgumentSpelling spelling);

// The one line (no line break) a wrong command line is answered with on standard error.
std::string UsageLine(const std::string& programName, ArgumentSpelling spelling, const std::string& problem);

// The words after the program's name in a whole Windows command line (GetCommandLineW's
// text): the name ends at the closing quote when it starts with one, else at the first space
// or tab (backslashes are plain there); the rest is split by SplitCommandLineWords.
std::vector<std::string> ArgumentWordsAfterProgramName(const std::string& commandLine);
