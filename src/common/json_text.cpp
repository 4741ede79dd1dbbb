/*
 * Writes an ordered_json value as compact JSON text, walking it recursively and appending to a
 * single string. Strings in valid UTF-8 take a fast path that copies whole runs and escapes single
 * bytes; invalid strings and the rarer value types are left to nlohmann's dump. Both paths have to
 * produce the same format, because their output is mixed within one text.
 */
#include "common/json_text.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/utf8.hpp"

namespace common {
namespace {

using Json = nlohmann::ordered_json;

// An indent of -1 gives the compact form, and the replace handler puts U+FFFD for invalid UTF-8
// where the default handler would throw.
std::string nlohmann_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Bytes from 0x80 up are not escaped, so UTF-8 sequences pass through unchanged.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Valid UTF-8 without bytes to escape, eight ASCII bytes at a time.
std::size_t plain_ascii_prefix(std::string_view s, std::size_t i) {
    // Reads only full blocks of eight, so memcpy stays inside the text; a shorter tail is left to
    // the caller's byte loop.
    while (i + 8 <= s.size()) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, sizeof word);
        // Any byte >= 0x80, < 0x20, '"' (0x22) or '\\' (0x5C) stops the fast stretch.
        const std::uint64_t high = word & 0x8080808080808080ull;
        // Subtracting 0x20 sets the top bit of a smaller byte: 0x0A becomes 0xEA, while 0x41
        // becomes 0x21. A borrow can also mark the byte above a real hit, so the mask tells
        // whether there is a hit, not where.
        const std::uint64_t low = (word - 0x2020202020202020ull) & ~word & 0x8080808080808080ull;
        const std::uint64_t quote = word ^ 0x2222222222222222ull;
        const std::uint64_t slash = word ^ 0x5C5C5C5C5C5C5C5Cull;
        // The XOR turned each quote into zero, and zero minus one sets the top bit.
        const std::uint64_t has_quote = (quote - 0x0101010101010101ull) & ~quote & 0x8080808080808080ull;
        const std::uint64_t has_slash = (slash - 0x0101010101010101ull) & ~slash & 0x8080808080808080ull;
        if (high | low | has_quote | has_slash) break;
        i += 8;
    }
    return i;
}

void append_string(std::string& out, const std::string& s) {
    // Invalid UTF-8 takes nlohmann's own replacement path, so its text stays exactly the same.
    if (!valid_utf8(s)) {
        out += nlohmann_text(Json(s));
        return;
    }
    append_json_string(out, s);
}

template <class N>
void append_number(std::string& out, N n) {
    // The longest values, such as -9223372036854775808, take 20 characters, so to_chars cannot run
    // out of room.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, end);
}

void append(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
                if (!first) out += ',';
                first = false;
                append_string(out, key);
                out += ':';
                append(out, item);
            }
            out += '}';
            return;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value.get_ref<const Json::array_t&>()) {
                if (!first) out += ',';
                first = false;
                append(out, item);
            }
            out += ']';
            return;
        }
        case Json::value_t::string: append_string(out, value.get_ref<const std::string&>()); return;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case Json::value_t::null: out += "null"; return;
        case Json::value_t::number_integer: append_number(out, value.get<std::int64_t>()); return;
        // Kept apart from signed numbers: 18446744073709551615 read as int64 would print as -1.
        case Json::value_t::number_unsigned: append_number(out, value.get<std::uint64_t>()); return;
        default: out += nlohmann_text(value); return;  // floats, binary, discarded: as nlohmann writes them
    }
}

}  // namespace

// Expects valid UTF-8 and does not check it. `copied` marks the end of what has been written: for
// a, quote, b, the run "a" is flushed at index 1, the escape follows, and b is added after the
// loop.
void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        i = plain_ascii_prefix(s, i);
        // The block scan can end exactly at the end of the text, where s[i] would be out of range.
        if (i == s.size()) break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (!needs_escape(c)) {
            ++i;
            continue;
        }
        out.append(s, copied, i - copied);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            }
        }
        copied = ++i;
    }
    out.append(s, copied, s.size() - copied);
    out += '"';
}

std::string json_text(const nlohmann::ordered_json& value) {
    std::string out;
    append(out, value);
    return out;
}

}  // namespace common
