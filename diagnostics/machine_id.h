// The machine identifier the page receives: the installation's identifier, normalised, and
// its SHA-256 digest.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// ASCII white space removed, ASCII upper case turned into lower case, other bytes kept.
std::string NormaliseMachineGuid(const std::string& text);

// The normalised identifier of this installation, or empty when it cannot be read.
std::string ReadMachineGuid();

// 64 lower-case hexadecimal characters; empty when there is no digest.
std::string DigestHex(const std::optional<std::array<uint8_t, 32>>& digest);
