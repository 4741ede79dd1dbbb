// application/x-www-form-urlencoded byte serializer, for path arguments and query pairs.
#pragma once

#include <string>
#include <string_view>

namespace rest {

// Letters, digits and "*-._" stay, a space becomes "+", every other byte "%XX" (upper case).
// A text made only of dots is written as "%2E" per dot, so it can never step out of its segment.
std::string urlencode(std::string_view text);

// The same byte rule without the dot-segment guard, for query keys and values.
std::string form_encode(std::string_view text);

}  // namespace rest
