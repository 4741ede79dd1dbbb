#pragma once
// application/x-www-form-urlencoded and percent-decoding, shared by the REST queries, the
// token request, the sign-in addresses and the app scheme's request paths.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace common {

// Letters, digits and "*-._" stay, a space becomes "+", every other byte "%XX" (upper case).
std::string form_encode(std::string_view text);
// key=value pairs joined by "&", each side form-encoded.
std::string form_encode_pairs(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

// Appends "%XX" (upper case) for one byte.
void append_percent_encoded(std::string& out, unsigned char byte);

// Decodes each "%XX"; a '%' not followed by two hex digits stays as it is. The bytes are
// not checked for UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace common
