#pragma once
// Compact JSON text of a value, byte for byte what dump(-1, ' ', false, replace) writes, but
// copying each string's plain stretches whole: page answers can hold megabytes of text.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace common {

std::string json_text(const nlohmann::ordered_json& value);

// A JSON string: quote and reverse solidus escaped, \b \t \n \f \r, other controls as \u00xx
// (lower-case hex); everything else, the solidus and non-ASCII included, as its bytes.
void append_json_string(std::string& out, std::string_view text);

}  // namespace common
