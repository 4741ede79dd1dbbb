#pragma once
// The page's message for a failed command, chosen by the command's topic.
#include <string>

#include "api_client/error_chain.hpp"

namespace api_client {

inline constexpr const char* kSessionExpired = "Sitzung abgelaufen. Bitte melde dich erneut an.";

// 401 gives the session-expired text; anything else the error's own text.
std::string command_error(ErrorChain error);
std::string feedback_error(ErrorChain error);
std::string poll_error(ErrorChain error);
std::string forum_error(ErrorChain error);
// 404 gives the "hidden" text; everything else prints the chain to stderr and gives the connection text.
std::string public_page_error(ErrorChain error);

}  // namespace api_client
