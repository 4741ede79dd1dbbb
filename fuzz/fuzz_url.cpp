// The URL parser: a parsed URL serialises to a text that parses to the same URL (idempotent).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/signin/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)core::signin::form_decode(text);
    auto url = core::signin::parse_url(text);
    if (!url) return 0;
    const std::string once = url->serialize();
    auto again = core::signin::parse_url(once);
    if (!again || again->serialize() != once) std::abort();
    return 0;
}
