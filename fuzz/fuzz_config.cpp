// config.json's reader: what it reads is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = core::parse_config(text);
    if (!config) return 0;
    // A path that is not UTF-8 cannot be written (the writer says so); everything else round-trips.
    auto written = core::config_to_text(*config);
    if (!written) return 0;
    auto again = core::parse_config(*written);
    if (!again || !(*again == *config)) std::abort();
    return 0;
}
