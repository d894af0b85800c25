/*
 * Feeds lists of words to ParseProgramArguments under both spellings and compares either the
 * switches it read or the text it refused them with. A result holds arguments when the words were
 * accepted and otherwise a problem text, and UsageLine puts such a text into the one line that
 * also lists the switches. For a raw Windows command line, ArgumentWordsAfterProgramName comes
 * first: it drops the program name and yields words in the form the parser takes.
 */
#include "base/program_arguments.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;
constexpr ArgumentSpelling kPosix = ArgumentSpelling::kPosix;
constexpr ArgumentSpelling kWindows = ArgumentSpelling::kWindows;

TEST(ProgramArguments, AcceptedCommandLines) {
  struct Case {
    ArgumentSpelling spelling;
    Words words;
    bool unattended;
    bool automation;
    const char* logFile;
  };
  const Case cases[] = {
      {kPosix, {}, false, false, ""},  // a plain start
      {kWindows, {}, false, false, ""},
      {kPosix, {"--silent"}, true, false, ""},
      {kPosix, {"--silent", "--silent"}, true, false, ""},
      {kWindows, {"/quiet"}, true, false, ""},
      {kWindows, {"/QUIET"}, true, false, ""},  // Windows switches take any case
      {kWindows, {"--silent"}, true, false, ""},
      {kPosix, {"--automation"}, false, true, ""},
      {kPosix, {"--silent", "--log", "/var/log/setup.log"}, true, false, "/var/log/setup.log"},
      {kPosix, {"--log", "run.log", "--silent", "--automation"}, true, true, "run.log"},
      {kWindows, {"/quiet", "--log", "C:\\Logs\\setup run.log"}, true, false, "C:\\Logs\\setup run.log"},
      {kPosix, {"--log", "-odd name.log"}, false, false, "-odd name.log"},  // a file, not a switch
  };
  for (const Case& c : cases) {
    const ParsedArguments parsed = ParseProgramArguments(c.words, c.spelling);
    // This must end the test when the words were refused, because the lines below dereference
    // parsed.arguments. The rows after the failing one are then not run.
    ASSERT_TRUE(parsed.arguments) << testing::PrintToString(c.words) << ": " << parsed.problem;
    EXPECT_EQ(parsed.arguments->unattended, c.unattended) << testing::PrintToString(c.words);
    EXPECT_EQ(parsed.arguments->automation, c.automation) << testing::PrintToString(c.words);
    EXPECT_EQ(parsed.arguments->logFile, c.logFile) << testing::PrintToString(c.words);
  }
}

TEST(ProgramArguments, RefusedCommandLinesSayWhy) {
  struct Case {
    ArgumentSpelling spelling;
    Words words;
    const char* problem;
  };
  // The text quotes the word at fault, not the first word given: {"--silent", "extra"} names
  // "extra". After --log, a word that is itself a switch of the spelling counts as a missing file
  // name, while another word with a leading dash is taken as the file.
  const Case cases[] = {
      {kPosix, {"--help"}, "unknown argument \"--help\""},
      {kPosix, {"/quiet"}, "unknown argument \"/quiet\""},  // a Windows spelling only
      {kWindows, {"--automation"}, "unknown argument \"--automation\""},
      {kWindows, {"/q"}, "unknown argument \"/q\""},
      {kPosix, {"--SILENT"}, "unknown argument \"--SILENT\""},
      {kPosix, {"--silent=yes"}, "unknown argument \"--silent=yes\""},
      {kPosix, {""}, "unknown argument \"\""},
      {kPosix, {"--silent", "extra"}, "unknown argument \"extra\""},
      {kPosix, {"--log"}, "--log needs a file name"},
      {kPosix, {"--log", ""}, "--log needs a file name"},
      {kPosix, {"--log", "--silent"}, "--log needs a file name"},  // the file name was forgotten
      {kWindows, {"--log", "/Quiet"}, "--log needs a file name"},
      {kPosix, {"--log", "a.log", "--log", "b.log"}, "--log is given more than once"},
  };
  for (const Case& c : cases) {
    const ParsedArguments parsed = ParseProgramArguments(c.words, c.spelling);
    EXPECT_FALSE(parsed.arguments) << testing::PrintToString(c.words);
    EXPECT_EQ(parsed.problem, c.problem) << testing::PrintToString(c.words);
  }
}

TEST(ProgramArguments, UsageIsOneLineNamingTheSystemsSwitches) {
  // The usage text depends on the spelling, and it leaves out --automation although kPosix accepts
  // that switch.
  EXPECT_EQ(UsageLine("product-downloader", kPosix, "unknown argument \"-x\""),
            "product-downloader: unknown argument \"-x\"; usage: product-downloader [--silent] [--log FILE]");
  EXPECT_EQ(UsageLine("setup.exe", kWindows, "--log needs a file name"),
            "setup.exe: --log needs a file name; usage: setup.exe [--silent | /quiet] [--log FILE]");
}

// The program's own name follows its own rule (no backslash escapes), then the words follow
// the argument rules.
TEST(ProgramArguments, WordsAfterTheProgramNameOfAWindowsCommandLine) {
  struct Case {
    const char* commandLine;
    Words words;
  };
  // The name ends at its closing quote or, unquoted, at the first space or tab. A name whose quote
  // is never closed takes the rest of the line, so no words are left, not even --silent.
  const Case cases[] = {
      {"", {}},
      {"setup.exe", {}},
      {"setup.exe /quiet", {"/quiet"}},
      {"\"C:\\Program Files\\Vendor\\setup.exe\" /quiet --log \"C:\\Logs\\a b.log\"",
       {"/quiet", "--log", "C:\\Logs\\a b.log"}},
      {"\"C:\\Dir\\\" --silent", {"--silent"}},  // a backslash before the name's closing quote is plain
      {"C:\\Tools\\setup.exe\t--silent", {"--silent"}},
      {"\"unclosed name --silent", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ArgumentWordsAfterProgramName(c.commandLine), c.words) << c.commandLine;
}

}  // namespace
