// The request configuration every REST operation receives. A value type: copies share one HTTP client.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "rest/http/client.hpp"

namespace rest::apis::configuration {

struct ApiKey {
    std::optional<std::string> prefix;
    std::string key;
};

struct BasicAuth {
    std::string user_name;
    std::optional<std::string> password;
};

inline constexpr const char* kDefaultBasePath = "http://localhost:8080";
inline constexpr const char* kDefaultUserAgent = "kestrum-rest/1.0";

struct Configuration {
    std::string base_path;                 // used exactly as stored; a trailing "/" stays
    std::optional<std::string> user_agent;
    std::shared_ptr<const http::Client> client;
    std::optional<BasicAuth> basic_auth;   // never read by an operation
    std::optional<std::string> oauth_access_token;  // never read by an operation
    std::optional<std::string> bearer_access_token;
    std::optional<ApiKey> api_key;         // never read by an operation

    // The defaults: local development server, the generic agent, a new client with default settings.
    Configuration();
    static Configuration make() { return Configuration(); }
};

}  // namespace rest::apis::configuration

namespace rest {
using apis::configuration::Configuration;
}  // namespace rest
