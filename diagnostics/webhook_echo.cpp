/*
 * Masks pieces of the webhook's path and query wherever they occur in a text. Secrets splits the
 * path and query into pieces and percent-decodes them; WithoutWebhookEcho then tries the pieces at
 * each position it reaches. MatchAt decodes the text while comparing, so an echo is found even
 * when it is written in URL or JSON escapes.
 */
#include "diagnostics/webhook_echo.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kMarker = "[webhook path]";
// Shorter pieces, such as "v2", are left out, because they would also match inside ordinary words
// and numbers.
constexpr size_t kMinSecretBytes = 4;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte that the unit of text at `at` stands for, and how long that unit is: "%2F", "\/"
// and "\u002F" all stand for "/"; any other byte for itself.
char DecodeUnit(std::string_view text, size_t at, size_t& length) {
  // The bounds test comes before the digits are read. An incomplete escape such as "%2" at the end
  // falls through, and its "%" stands for itself.
  if (text[at] == '%' && at + 2 < text.size() && HexValue(text[at + 1]) >= 0 && HexValue(text[at + 2]) >= 0) {
    length = 3;
    return static_cast<char>(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2]));
  }
  if (text[at] == '\\' && at + 1 < text.size()) {
    if (text[at + 1] == '/') {
      length = 2;
      return '/';
    }
    if (text[at + 1] == 'u' && at + 5 < text.size() && text.compare(at + 2, 2, "00") == 0 &&
        HexValue(text[at + 4]) >= 0 && HexValue(text[at + 5]) >= 0) {
      length = 6;
      return static_cast<char>(HexValue(text[at + 4]) * 16 + HexValue(text[at + 5]));
    }
  }
  length = 1;
  return text[at];
}

// Only percent escapes are decoded here: the input is a URL, not JSON text, so a backslash in it
// is a plain character.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t length = 1;
    out += text[at] == '%' ? DecodeUnit(text, at, length) : text[at];
    at += length;
  }
  return out;
}

// Length of the text at `at` that decodes to secret, or 0.
size_t MatchAt(std::string_view text, size_t at, const std::string& secret) {
  size_t end = at;
  for (const char expected : secret) {
    if (end >= text.size()) return 0;
    size_t length = 1;
    if (DecodeUnit(text, end, length) != expected) return 0;
    // end moves by the encoded length, so the result counts bytes of the text, not of the secret:
    // "%2Fab" matches the secret "/ab" with length 5.
    end += length;
  }
  return end - at;
}

void AddSecret(std::vector<std::string>& secrets, std::string_view raw) {
  // The size is tested after decoding: "%41%42" is six bytes long but decodes to two, and is
  // dropped.
  std::string decoded = PercentDecoded(raw);
  if (decoded.size() >= kMinSecretBytes) secrets.push_back(std::move(decoded));
}

// Every piece of the path and query that could give the credential away, longest first.
std::vector<std::string> Secrets(const std::string& pathAndQuery) {
  std::vector<std::string> secrets;
  const size_t question = pathAndQuery.find('?');
  const std::string_view whole(pathAndQuery);
  const std::string_view path = whole.substr(0, question);
  const std::string_view query = question == std::string::npos ? std::string_view() : whole.substr(question + 1);
  AddSecret(secrets, whole);
  AddSecret(secrets, path);
  AddSecret(secrets, query);
  // "/hook/abcd" gives "", "hook" and "abcd", and AddSecret drops the empty piece. After the last
  // piece start is one past the size, which ends the loop.
  for (size_t start = 0; start <= path.size();) {
    const size_t slash = std::min(path.find('/', start), path.size());
    AddSecret(secrets, path.substr(start, slash - start));
    start = slash + 1;
  }
  for (size_t start = 0; start <= query.size();) {
    const size_t amp = std::min(query.find('&', start), query.size());
    const std::string_view pair = query.substr(start, amp - start);
    const size_t equals = pair.find('=');
    // Only the value of a parameter is masked on its own, so "sig=abcd" adds "abcd"; a parameter
    // without "=" is added whole.
    AddSecret(secrets, equals == std::string_view::npos ? pair : pair.substr(equals + 1));
    start = amp + 1;
  }
  // WithoutWebhookEcho takes the first piece that matches, so this order matters: if "abcd" came
  // before "abcdef", the "ef" would stay in the text.
  std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return secrets;
}

}  // namespace

std::string WithoutWebhookEcho(const std::string& text, const std::string& pathAndQuery) {
  const std::vector<std::string> secrets = Secrets(pathAndQuery);
  if (secrets.empty()) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    size_t matched = 0;
    for (const std::string& secret : secrets) {
      // No secret is empty, so a result of 0 can only mean that there was no match.
      if ((matched = MatchAt(text, at, secret)) > 0) break;
    }
    if (matched > 0) {
      out += kMarker;
      // The scan goes on behind the match, so the marker itself is not searched.
      at += matched;
    } else {
      out += text[at++];
    }
  }
  return out;
}
