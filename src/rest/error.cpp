#include "rest/error.hpp"

namespace rest::apis {

ContentType ContentType::from(std::string_view text) {
    if (text.starts_with("application") && text.find("json") != std::string_view::npos) return {Kind::Json, {}};
    if (text.starts_with("text/plain")) return {Kind::Text, {}};
    return {Kind::Unsupported, std::string(text)};
}

ContentType ContentType::of(const http::ResponseHead& head) {
    auto value = head.header("content-type");
    if (value) {
        for (unsigned char c : *value) {
            if (c != '\t' && (c < 32 || c > 126)) {
                value.reset();
                break;
            }
        }
    }
    return from(value ? *value : std::string("application/octet-stream"));
}

namespace detail {

std::string display_response(uint16_t status) {
    return "error in response: status code " + std::to_string(status) + " " +
           std::string(http::reason_phrase(status));
}

std::optional<nlohmann::json> parse_document(std::string_view text) {
    // A byte-order mark is no JSON white space, although the parser would skip it.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    // A raw NUL is never JSON, but the parser takes it for the end of the input.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
}

}  // namespace detail
}  // namespace rest::apis
