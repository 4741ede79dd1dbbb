#pragma once
// A failed request reduced to its HTTP status and a message.
#include <cstdint>
#include <string>
#include <string_view>

namespace api_client {

struct ApiStatusError {
    std::uint16_t status = 0;
    // "API request failed with status {display}" plus ": {body}" when the body is not empty.
    std::string message;

    static ApiStatusError from_response(std::uint16_t status, std::string_view body);
};

// "404 Not Found"; a code without a standard phrase gets "<unknown status code>".
std::string status_display(std::uint16_t status);

}  // namespace api_client
