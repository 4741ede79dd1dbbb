/*
 * Encodes text for forms and queries and decodes percent escapes. Both directions work on single
 * bytes, so a multi-byte UTF-8 character becomes several escapes. They are not exact opposites:
 * form_encode writes a space as "+", but percent_decode leaves a "+" alone.
 */
#include "common/form.hpp"

namespace common {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool form_safe(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' || b == '-' ||
           b == '.' || b == '_';
}

}  // namespace

void append_percent_encoded(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    // The high four bits come first: byte 0x2F gives "%2F".
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

std::string form_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char b : text) {
        if (form_safe(b)) out += static_cast<char>(b);
        else if (b == ' ') out += '+';
        else append_percent_encoded(out, b);
    }
    return out;
}

std::string form_encode_pairs(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        // Relies on each pair adding at least "=", so out is empty only before the first pair.
        if (!out.empty()) out += '&';
        out += form_encode(key);
        out += '=';
        out += form_encode(value);
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: in "%41" the last index is 2 and 2 < 3 holds,
        // while "%4" is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace common
