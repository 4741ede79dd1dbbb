// Body bytes to text by the content type's charset label, the way browsers do it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.hpp"
#include "rest/http/client.hpp"

namespace rest::http {
namespace {

using common::append_utf8;

constexpr uint32_t kReplacement = 0xFFFD;

std::string decode_utf8(std::string_view in) { return common::utf8_lossy(in); }

std::string decode_utf16(std::string_view in, bool big_endian) {
    std::string out;
    std::optional<uint16_t> lead;
    size_t i = 0;
    for (; i + 1 < in.size(); i += 2) {
        uint8_t a = static_cast<uint8_t>(in[i]), b = static_cast<uint8_t>(in[i + 1]);
        uint16_t unit = big_endian ? uint16_t(a << 8 | b) : uint16_t(b << 8 | a);
        if (lead) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((uint32_t(*lead) - 0xD800) << 10) + (unit - 0xDC00));
                lead.reset();
                continue;
            }
            append_utf8(out, kReplacement);
            lead.reset();
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            lead = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, unit);
        }
    }
    if (lead || i < in.size()) append_utf8(out, kReplacement);
    return out;
}

// windows-1252 at 0x80..0x9F; the rest of the upper half equals Latin-1.
constexpr std::array<uint16_t, 32> kWin1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string decode_windows1252(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (char ch : in) {
        uint8_t b = static_cast<uint8_t>(ch);
        if (b >= 0x80 && b <= 0x9F) append_utf8(out, kWin1252[b - 0x80]);
        else append_utf8(out, b);
    }
    return out;
}

bool is_ascii_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string lower(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

std::string charset_label(std::string_view content_type) {
    std::string ct = lower(content_type);
    size_t pos = 0;
    while ((pos = ct.find(';', pos)) != std::string::npos) {
        ++pos;
        size_t start = pos;
        while (start < ct.size() && is_ascii_ws(ct[start])) ++start;
        if (ct.compare(start, 8, "charset=") != 0) continue;
        size_t v = start + 8;
        std::string value;
        if (v < ct.size() && ct[v] == '"') {
            size_t end = ct.find('"', v + 1);
            value = ct.substr(v + 1, end == std::string::npos ? std::string::npos : end - v - 1);
        } else {
            size_t end = ct.find(';', v);
            value = ct.substr(v, end == std::string::npos ? std::string::npos : end - v);
        }
        while (!value.empty() && is_ascii_ws(value.back())) value.pop_back();
        size_t lead = 0;
        while (lead < value.size() && is_ascii_ws(value[lead])) ++lead;
        return value.substr(lead);
    }
    return {};
}

enum class Encoding { Utf8, Windows1252, Utf16Le, Utf16Be };

Encoding encoding_for(const std::string& label) {
    static constexpr std::string_view k1252[] = {
        "ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
        "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
        "x-cp1252"};
    for (auto l : k1252)
        if (label == l) return Encoding::Windows1252;
    if (label == "utf-16" || label == "utf-16le" || label == "ucs-2" || label == "unicode" ||
        label == "csunicode" || label == "iso-10646-ucs-2" || label == "unicodefeff")
        return Encoding::Utf16Le;
    if (label == "utf-16be" || label == "unicodefffe") return Encoding::Utf16Be;
    return Encoding::Utf8;
}

}  // namespace

std::string decode_text(std::string_view bytes, std::string_view content_type) {
    switch (encoding_for(charset_label(content_type))) {
        case Encoding::Windows1252: return decode_windows1252(bytes);
        case Encoding::Utf16Le: return decode_utf16(bytes, false);
        case Encoding::Utf16Be: return decode_utf16(bytes, true);
        case Encoding::Utf8: break;
    }
    return decode_utf8(bytes);
}

}  // namespace rest::http
