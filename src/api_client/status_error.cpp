/*
 * Builds the error for a failed request from its status and body, which is appended whole.
 */
#include "api_client/status_error.hpp"

#include "rest/http/client.hpp"

namespace api_client {

std::string status_display(std::uint16_t status) {
    return std::to_string(status) + " " + std::string(rest::http::reason_phrase(status));
}

ApiStatusError ApiStatusError::from_response(std::uint16_t status, std::string_view body) {
    std::string message = "API request failed with status " + status_display(status);
    // Without a body the message ends after the status, with no dangling colon.
    if (!body.empty()) {
        message += ": ";
        message += body;
    }
    return ApiStatusError{status, std::move(message)};
}

}  // namespace api_client
