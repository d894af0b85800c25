// The shared text conversions: JSON and log text is UTF-8, window and script text UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Invalid input sequences become U+FFFD; an empty input gives an empty output.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// The length of the well-formed UTF-8 sequence at text[at] (1 to 4, its code point in
// codePoint), or 0 when the bytes there are not one: overlong forms, surrogates, values past
// U+10FFFF, stray continuation bytes and cut-off sequences are not.
size_t Utf8SequenceAt(std::string_view text, size_t at, char32_t& codePoint);
// Each "%" and two hexadecimal digits as the byte they name; other "%" stay as they are.
std::string PercentDecoded(std::string_view text);
// The same, but nothing when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> StrictPercentDecoded(std::string_view text);

// Equality without regard to ASCII letter case (other bytes compare exactly).
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
// Without the ASCII white space (space, tab, line breaks, vertical tab, form feed) at either end.
std::string TrimAsciiSpace(std::string_view text);

// A number written with decimal digits only (no sign, no white space): false for empty text or
// any other byte. A value past 64 bits saturates to UINT64_MAX, which a caller's limit refuses.
bool ParseDecimal(std::string_view text, uint64_t& value);
