/*
 * One pass over the text gathers characters into a word and hands it over at a blank outside
 * quotes; runs of backslashes and of quotes are taken whole, because their length decides their
 * meaning.
 */
#include "base/command_line_words.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitCommandLineWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  // Quotes seen in the current run, modulo 3 as Windows counts them: 1 means inside quotes.
  int quotes = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsBlank(c) && quotes == 0) {
      if (inWord) words.push_back(std::move(word));
      // A moved-from string has unspecified content, so it is cleared before the next word.
      word.clear();
      inWord = false;
      ++i;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      size_t run = 0;
      while (i < text.size() && text[i] == '\\') ++run, ++i;
      if (i < text.size() && text[i] == '"') {
        word.append(run / 2, '\\');
        if (run % 2 == 1) {
          word += '"';
          ++i;
        }
      } else {
        word.append(run, '\\');
      }
      continue;
    }
    if (c == '"') {
      // In "a""b c the opening quote counts 1 and the pair reaches 3, so the words are a"b and c.
      ++quotes;
      ++i;
      while (i < text.size() && text[i] == '"') {
        if (++quotes == 3) {
          word += '"';
          quotes = 0;
        }
        ++i;
      }
      if (quotes == 2) quotes = 0;
      continue;
    }
    word += c;
    ++i;
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}
