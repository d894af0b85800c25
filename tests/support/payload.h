// Decodes the scripts the bridge posts, for assertions in unit tests.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

std::string Base64Decode(const std::string& text);

// The JSON record inside an onActionProgress/onActionComplete script; discarded when the
// script is not one of them.
nlohmann::json DecodeScriptRecord(const std::string& script);
