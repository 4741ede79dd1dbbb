// application/x-www-form-urlencoded byte serializer, for path arguments and query pairs.
#pragma once

#include <string>
#include <string_view>

namespace rest {

// Letters, digits and "*-._" stay, a space becomes "+", every other byte "%XX" (upper case).
// A text made only of dots is written as "%2E" per dot, so it can never step out of its segment.
std::string urlencode(std::string_view text);
// (Query keys and values take common::form_encode: the same rule without the guard.)

}  // namespace rest
