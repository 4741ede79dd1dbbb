// The date-time parser. What it accepts is written back and read again: same instant, same
// offset, same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rest/datetime.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = rest::DateTime::parse(text);
    if (!parsed) {
        (void)parsed.error().message();
        return 0;
    }
    const std::string written = parsed->to_rfc3339();
    auto again = rest::DateTime::parse(written);
    if (!again || !(*again == *parsed) || again->to_rfc3339() != written) std::abort();
    (void)parsed->instant();
    return 0;
}
