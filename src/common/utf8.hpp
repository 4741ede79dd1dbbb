#pragma once
// UTF-8 helpers shared by the token file, the loopback listener, form decoding and body text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// Decodes the code point at i and advances i; false for an invalid or truncated sequence
// (overlong forms and surrogates included).
bool next_code_point(std::string_view s, std::size_t& i, std::uint32_t& cp);

bool valid_utf8(std::string_view s);

// The 25 code points with the Unicode White_Space property (what a Unicode trim removes).
bool is_white_space(std::uint32_t cp);

// True when every code point of `s` is white space (also for the empty text); a byte that is
// no UTF-8 is no white space.
bool is_all_white_space(std::string_view s);

void append_utf8(std::string& out, std::uint32_t cp);

// Replaces each maximal invalid subsequence with one U+FFFD, as a browser's decoder does.
std::string utf8_lossy(std::string_view s);

}  // namespace common
