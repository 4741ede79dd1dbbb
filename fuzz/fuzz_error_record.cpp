// The error-record reader: an operation's failure body becomes a status variant or the JSON kept as read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rest/apis/community_forum_api.hpp"
#include "rest/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    using Four = rest::apis::ErrorRecord<rest::apis::Status400, rest::apis::Status403, rest::apis::Status404,
                                         rest::apis::Status429>;
    auto record = rest::apis::read_error_record<Four>(text);
    auto none = rest::apis::read_error_record<rest::apis::ErrorRecord<>>(text);
    // Both read the same document or none; only the first variant may take the empty array.
    if (record.has_value() != none.has_value()) std::abort();
    if (none && !none->unknown()) std::abort();
    if (record && !record->unknown() && !record->is<rest::apis::Status400>()) std::abort();
    if (record) (void)record->variant_name();
    return 0;
}
