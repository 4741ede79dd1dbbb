#pragma once
// Compact JSON text of a value, byte for byte what dump(-1, ' ', false, replace) writes, but
// copying each string's plain stretches whole: page answers can hold megabytes of text.
#include <string>

#include <nlohmann/json.hpp>

namespace common {

std::string json_text(const nlohmann::ordered_json& value);

}  // namespace common
