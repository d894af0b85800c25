/*
 * Turns the program's command line into settings or into a message about what is wrong.
 * ParseProgramArguments goes through the words in order and stops at the first wrong one, so its
 * result holds either settings or a problem text. ArgumentWordsAfterProgramName makes such words
 * from one whole command line, and UsageLine wraps a problem text for output.
 */
#include "base/program_arguments.h"

#include "base/command_line_words.h"
#include "base/text.h"

namespace {

constexpr char kSilent[] = "--silent";
constexpr char kQuiet[] = "/quiet";
constexpr char kAutomation[] = "--automation";
constexpr char kLog[] = "--log";

bool IsUnattendedSwitch(const std::string& word, ArgumentSpelling spelling) {
  return word == kSilent || (spelling == ArgumentSpelling::kWindows && EqualsIgnoreAsciiCase(word, kQuiet));
}

// Under kWindows "--automation" is no switch, so after "--log" it is taken as the file name.
bool IsSwitch(const std::string& word, ArgumentSpelling spelling) {
  return IsUnattendedSwitch(word, spelling) || word == kLog ||
         (spelling == ArgumentSpelling::kPosix && word == kAutomation);
}

ParsedArguments Wrong(std::string problem) { return {std::nullopt, std::move(problem)}; }

}  // namespace

ParsedArguments ParseProgramArguments(const std::vector<std::string>& words, ArgumentSpelling spelling) {
  ProgramArguments arguments;
  bool logGiven = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (IsUnattendedSwitch(word, spelling)) {
      arguments.unattended = true;
    } else if (spelling == ArgumentSpelling::kPosix && word == kAutomation) {
      arguments.automation = true;
    } else if (word == kLog) {
      if (logGiven) return Wrong("--log is given more than once");
      // A switch in the place of the file is a forgotten file name, not a file to write.
      if (i + 1 == words.size() || words[i + 1].empty() || IsSwitch(words[i + 1], spelling)) {
        return Wrong("--log needs a file name");
      }
      logGiven = true;
      // The increment steps over the file name, so the loop does not judge it as an argument.
      arguments.logFile = words[++i];
    } else {
      return Wrong("unknown argument \"" + word + "\"");
    }
  }
  return {arguments, {}};
}

std::string UsageLine(const std::string& programName, ArgumentSpelling spelling, const std::string& problem) {
  const char* silent = spelling == ArgumentSpelling::kWindows ? "[--silent | /quiet]" : "[--silent]";
  return programName + ": " + problem + "; usage: " + programName + " " + silent + " [--log FILE]";
}

std::vector<std::string> ArgumentWordsAfterProgramName(const std::string& commandLine) {
  size_t end = 0;
  if (!commandLine.empty() && commandLine[0] == '"') {
    // The search starts past the opening quote. For "C:\a b\x.exe" --log f the closing quote is at
    // 13 and end becomes 14; without a closing quote the whole text is the name and no words
    // follow.
    const size_t closing = commandLine.find('"', 1);
    end = closing == std::string::npos ? commandLine.size() : closing + 1;
  } else {
    end = commandLine.find_first_of(" \t");
    if (end == std::string::npos) end = commandLine.size();
  }
  return SplitCommandLineWords(commandLine.substr(end));
}
