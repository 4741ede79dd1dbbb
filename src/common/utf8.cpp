#include "common/utf8.hpp"

#include <cstring>

namespace common {
namespace {

// Past whole eight-byte stretches of ASCII from i: text is mostly ASCII.
std::size_t ascii_words_end(std::string_view s, std::size_t i) {
    while (i + 8 <= s.size()) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, sizeof word);
        if (word & 0x8080808080808080ull) break;
        i += 8;
    }
    return i;
}

}  // namespace

// The caller ensures i < s.size(). On failure i stays where it was, though cp may already be
// overwritten.
bool next_code_point(std::string_view s, std::size_t& i, std::uint32_t& cp) {
    unsigned char c = s[i];
    std::size_t len;
    std::uint32_t min;
    if (c < 0x80) { cp = c; ++i; return true; }
    if ((c & 0xe0) == 0xc0) { len = 2; min = 0x80; }
    else if ((c & 0xf0) == 0xe0) { len = 3; min = 0x800; }
    else if ((c & 0xf8) == 0xf0) { len = 4; min = 0x10000; }
    else return false;
    if (i + len > s.size()) return false;
    // Keeps the lead byte's payload bits. For E2 82 AC the mask is 0x7f >> 3 = 0x0f, and cp goes
    // 0x2, 0x82, 0x20AC.
    cp = c & (0x7f >> len);
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char d = s[i + k];
        if ((d & 0xc0) != 0x80) return false;
        cp = (cp << 6) | (d & 0x3f);
    }
    // min catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
    return true;
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    std::uint32_t cp;
    while ((i = ascii_words_end(s, i)) < s.size()) {
        if (!next_code_point(s, i, cp)) return false;
    }
    return true;
}

// cp must be a valid code point: a surrogate would come out as three bytes that next_code_point()
// rejects.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string utf8_lossy(std::string_view s) {
    // Valid stretches are copied whole; bodies are mostly valid and mostly ASCII.
    std::string out;
    out.reserve(s.size());
    std::size_t copied = 0;  // bytes before this are in `out`
    std::size_t i = 0;
    while (i < s.size()) {
        i = ascii_words_end(s, i);
        if (i == s.size()) break;
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // range of the next continuation byte
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        std::size_t j = i + 1;
        std::size_t got = 0;
        while (got < need && j < s.size() && static_cast<unsigned char>(s[j]) >= lo &&
               static_cast<unsigned char>(s[j]) <= hi) {
            lo = 0x80;
            hi = 0xBF;
            ++j;
            ++got;
        }
        if (need == 0 || got != need) {
            out.append(s.data() + copied, i - copied);
            out += "\xEF\xBF\xBD";  // the byte that broke the sequence starts the next one
            copied = j;
        }
        i = j;
    }
    out.append(s.data() + copied, s.size() - copied);
    return out;
}

bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

bool is_all_white_space(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::uint32_t cp = 0;
        if (!next_code_point(s, i, cp) || !is_white_space(cp)) return false;
    }
    return true;
}

}  // namespace common
