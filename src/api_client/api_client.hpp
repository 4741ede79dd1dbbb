#pragma once
// The one service client of the process: base URL, persisted access token, request configuration.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api_client/error_chain.hpp"
#include "api_client/status_error.hpp"
#include "common/result.hpp"
#include "common/version.hpp"
#include "rest/configuration.hpp"
#include "rest/error.hpp"

namespace api_client {

inline constexpr const char* kUserAgent = "KestrumClient/" KESTRUM_VERSION;
inline constexpr const char* kClientId = "kestrum-launcher";

// The signed-in player as /api/users/me tells it.
struct CurrentUser {
    std::string email;
    std::string username;
};

class ApiClient {
public:
    // Reads the token file at default_token_path(). Ends the process when the HTTP client
    // cannot be built.
    // The process's client: the token file at its per-user place. The error is the start-up's
    // abort message (the HTTP client could not be set up).
    static common::Result<std::shared_ptr<ApiClient>, std::string> create(std::string base_url);
    // Both throw when the HTTP client cannot be set up.
    explicit ApiClient(std::string base_url);
    ApiClient(std::string base_url, std::filesystem::path token_path);
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // The per-user configuration directory ($XDG_CONFIG_HOME when absolute, else ~/.config, joined
    // with "kestrumclient"); nullopt when no home directory can be determined.
    static std::optional<std::filesystem::path> config_dir();
    // config_dir()/auth_token, else the relative "auth_token" (with its stderr line).
    static std::filesystem::path default_token_path();

    const std::filesystem::path& token_path() const { return token_path_; }

    // Full copy of the request configuration (the HTTP client is shared by handle).
    rest::Configuration configuration() const;
    // The same without the bearer token, for public pages.
    rest::Configuration public_configuration() const;

    // Replaces the bearer token and then writes or removes the token file. A file failure is
    // printed ("Failed to persist auth token: ...") and otherwise ignored. Updates are
    // serialised, so the file always follows the token set last.
    void set_token(std::optional<std::string> token);
    // Clears the token only while it is still `refused`; true when it did.
    bool clear_token_if(const std::optional<std::string>& refused);
    // The file half of set_token.
    ApiResult<void> persist_token(const std::optional<std::string>& token) const;

    static std::optional<std::string> normalize_url(std::string_view base,
                                                    std::optional<std::string_view> value);
    static std::string platform() { return "linux-x86_64"; }

    // A status 400..599 becomes an ApiStatusError; any other failure keeps its display form.
    template <class E>
    static ErrorChain map_api_error(const rest::apis::Error<E>& error);

    // Session operations.
    ApiResult<CurrentUser> get_current_user() const;
    // On 401 the token that was refused is cleared (unless a newer one replaced it meanwhile).
    ApiResult<void> check_session();
    // Tells the service; the failure is the operation error's display form.
    common::Result<void, std::string> logout() const;
    // POSTs the code to the token address ({base}/oauth2/token, as the sign-in parsed it) and stores
    // the access token.
    ApiResult<void> exchange_code(const std::string& token_url, const std::string& code,
                                  const std::string& verifier, const std::string& redirect_uri);

private:
    std::filesystem::path token_path_;
    mutable std::mutex config_mutex_;  // held only to copy or to swap the token
    rest::Configuration config_;
    std::mutex update_mutex_;          // serialises token changes (memory + file)
};

using ApiClientPtr = std::shared_ptr<ApiClient>;

template <class E>
ErrorChain ApiClient::map_api_error(const rest::apis::Error<E>& error) {
    if (const auto* response = error.response()) {
        return ErrorChain(ApiStatusError::from_response(response->status, response->content));
    }
    return ErrorChain(error.to_string());
}

}  // namespace api_client
