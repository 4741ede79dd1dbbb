#include "rest/json/write.hpp"

#include "common/json_text.hpp"

namespace rest::json {

void write_string(std::string& out, std::string_view text) { common::append_json_string(out, text); }

}  // namespace rest::json
