#include "platform/linux/netrc_file.h"

#include "base/text.h"

namespace platform {

namespace {

bool IsNetrcSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

class NetrcTokens {
 public:
  explicit NetrcTokens(std::string_view text) : text_(text) {}

  // The next token, or nothing at the end of the text.
  std::optional<std::string> Next() {
    while (at_ < text_.size() && IsNetrcSpace(text_[at_])) ++at_;
    if (at_ >= text_.size()) return std::nullopt;
    std::string token;
    if (text_[at_] != '"') {
      while (at_ < text_.size() && !IsNetrcSpace(text_[at_])) token += text_[at_++];
      return token;
    }
    ++at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
      token += text_[at_++];
    }
    if (at_ < text_.size()) ++at_;  // the closing quote
    return token;
  }

  // A macro's body: the rest of this line and every line up to the next empty one.
  void SkipMacro() {
    size_t lineStart = text_.find('\n', at_);
    while (lineStart != std::string_view::npos) {
      const size_t lineEnd = text_.find('\n', lineStart + 1);
      const std::string_view line = text_.substr(
          lineStart + 1, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - lineStart - 1);
      if (line.empty() || line == "\r") {
        at_ = lineStart + 1;
        return;
      }
      lineStart = lineEnd;
    }
    at_ = text_.size();
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

std::optional<NetrcLogin> FindNetrcLogin(std::string_view text, std::string_view host) {
  NetrcTokens tokens(text);
  bool inMatch = false;
  std::optional<NetrcLogin> entry;
  auto finished = [&]() -> bool { return inMatch && entry && !entry->login.empty(); };
  while (const std::optional<std::string> token = tokens.Next()) {
    if (*token == "machine" || *token == "default") {
      if (finished()) return entry;
      const std::optional<std::string> name = *token == "machine" ? tokens.Next() : std::nullopt;
      inMatch = name && EqualsIgnoreAsciiCase(*name, host);
      entry = NetrcLogin{};
    } else if (*token == "login" || *token == "password" || *token == "account") {
      const std::optional<std::string> value = tokens.Next();
      if (!value || !entry) continue;
      if (*token == "login") entry->login = *value;
      if (*token == "password") entry->password = *value;
    } else if (*token == "macdef") {
      tokens.Next();  // the macro's name
      tokens.SkipMacro();
    }
  }
  if (finished()) return entry;
  return std::nullopt;
}

}  // namespace platform
