#include "base/command_line_words.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

// The classic cases of the Windows command-line rules, and what a shell splitter got wrong.
TEST(InstallerArguments, SplitByTheWindowsCommandLineRules) {
  struct Case {
    const char* text;
    Words words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"/S", {"/S"}},
      {"  a \t b  ", {"a", "b"}},
      {"\"a b c\" d e", {"a b c", "d", "e"}},
      {"\"ab\\\"c\" \"\\\\\" d", {"ab\"c", "\\", "d"}},
      {"a\\\\\\b d\"e f\"g h", {"a\\\\\\b", "de fg", "h"}},
      {"a\\\\\\\"b c d", {"a\\\"b", "c", "d"}},
      {"a\\\\\\\\\"b c\" d e", {"a\\\\b c", "d", "e"}},
      {"a\"b\"\" c d", {"ab\"", "c", "d"}},          // "" inside quotes: a quote, and the quotes end
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"\"\"\"", {"\""}},
      {"x \"\" y", {"x", "", "y"}},                   // an empty word
      {"\"open to the end", {"open to the end"}},
      {"/D=C:\\Temp\\App /S", {"/D=C:\\Temp\\App", "/S"}},
      {"C:\\Program Files\\ \"C:\\Dir\\\\\"", {"C:\\Program", "Files\\", "C:\\Dir\\"}},
      {"--tag #1 --quiet", {"--tag", "#1", "--quiet"}},
      {"#silent", {"#silent"}},
      {"'single quotes' $HOME a\\ b", {"'single", "quotes'", "$HOME", "a\\", "b"}},
      {"line\nbreak", {"line\nbreak"}},                // only spaces and tabs separate
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLineWords(c.text), c.words) << c.text;
}

}  // namespace
