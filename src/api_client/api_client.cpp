#include "common/fs.hpp"
#include "common/utf8.hpp"
#include "api_client/api_client.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include "rest/apis/authentication_api.hpp"
#include "rest/apis/playtime_api.hpp"
#include "rest/apis/users_api.hpp"
#include "rest/json/fields.hpp"
#include "rest/json/read.hpp"
#include "rest/urlencode.hpp"

namespace api_client {
namespace {

using kestrum::err;

ErrorChain system_error(int error_number, std::string context) {
    return ErrorChain(std::string(std::strerror(error_number))).context(std::move(context));
}

using kestrum::next_code_point;

bool unicode_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f ||
           cp == 0x205f || cp == 0x3000;
}

// The token of a file's text: nullopt for invalid UTF-8 or nothing but white space.
std::optional<std::string> token_from_text(std::string_view text) {
    std::size_t first = std::string_view::npos;
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        std::uint32_t cp;
        if (!next_code_point(text, i, cp)) return std::nullopt;
        if (!unicode_white_space(cp)) {
            if (first == std::string_view::npos) first = start;
            end = i;
        }
    }
    if (first == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(first, end - first));
}

std::optional<std::string> read_token_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return token_from_text(text);
}

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}


std::string form_pairs(std::initializer_list<std::pair<const char*, std::string_view>> pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        if (!out.empty()) out += '&';
        out += rest::form_encode(key);
        out += '=';
        out += rest::form_encode(value);
    }
    return out;
}

// The token endpoint's bodies, read by the strict reader (a repeated key fails the body).
struct TokenResponseBody {
    std::optional<std::string> access_token;
    static constexpr std::string_view record_name = "TokenResponse";
    static constexpr auto fields = std::tuple{rest::json::field("access_token", &TokenResponseBody::access_token)};
};

struct TokenErrorBody {
    std::optional<std::string> error;
    std::optional<std::string> error_description;
    static constexpr std::string_view record_name = "TokenError";
    static constexpr auto fields = std::tuple{rest::json::field("error", &TokenErrorBody::error),
                                              rest::json::field("error_description", &TokenErrorBody::error_description)};
};

// The detail of a refused token request: the service's description, its error code, or the status.
std::string token_error_detail(std::uint16_t status, const std::optional<std::string>& body) {
    if (body) {
        if (auto parsed = rest::json::from_str<TokenErrorBody>(*body); parsed && parsed->error) {
            return parsed->error_description ? *parsed->error_description : *parsed->error;
        }
    }
    return "Status " + status_display(status);
}

}  // namespace

ApiClient::ApiClient(std::string base_url) : ApiClient(std::move(base_url), default_token_path()) {}

ApiClient::ApiClient(std::string base_url, std::filesystem::path token_path)
    : token_path_(std::move(token_path)) {
    auto token = read_token_file(token_path_);
    config_.base_path = std::move(base_url);
    config_.user_agent = kUserAgent;
    try {
        rest::http::ClientOptions options;
        options.connect_timeout = std::chrono::seconds(10);
        options.idle_timeout = std::chrono::seconds(30);
        config_.client = std::make_shared<const rest::http::Client>(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "HTTP-Client konnte nicht erstellt werden: %s\n", e.what());
        std::exit(101);  // the start-up abort code
    }
    config_.bearer_access_token = std::move(token);
}

std::optional<std::filesystem::path> ApiClient::config_dir() {
    // The same look-up as config.json's: no home directory means no per-user directory at all,
    // even when XDG_CONFIG_HOME is set.
    std::optional<std::string> home = env("HOME");
    if (!home) {
        std::vector<char> buffer(16384);
        passwd pw{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir && *found->pw_dir) {
            home = found->pw_dir;
        }
    }
    if (!home) return std::nullopt;
    if (auto xdg = env("XDG_CONFIG_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
        return std::filesystem::path(*xdg) / "kestrumclient";
    }
    return std::filesystem::path(*home) / ".config" / "kestrumclient";
}

std::filesystem::path ApiClient::default_token_path() {
    if (auto dir = config_dir()) return *dir / "auth_token";
    std::fputs("Failed to determine platform specific config directory, falling back to current directory\n",
               stderr);
    return "auth_token";
}

rest::Configuration ApiClient::configuration() const {
    std::lock_guard lock(config_mutex_);
    return config_;
}

rest::Configuration ApiClient::public_configuration() const {
    auto copy = configuration();
    copy.bearer_access_token.reset();
    return copy;
}

namespace {
void report_persist_failure(const ApiResult<void>& result) {
    if (result) return;
    std::string line = "Failed to persist auth token: " + result.error().long_form() + "\n";
    std::fputs(line.c_str(), stderr);
}
}  // namespace

void ApiClient::set_token(std::optional<std::string> token) {
    std::lock_guard update(update_mutex_);
    {
        std::lock_guard lock(config_mutex_);
        config_.bearer_access_token = token;
    }
    report_persist_failure(persist_token(token));
}

bool ApiClient::clear_token_if(const std::optional<std::string>& refused) {
    std::lock_guard update(update_mutex_);
    {
        std::lock_guard lock(config_mutex_);
        if (config_.bearer_access_token != refused) return false;
        config_.bearer_access_token.reset();
    }
    report_persist_failure(persist_token(std::nullopt));
    return true;
}

ApiResult<void> ApiClient::persist_token(const std::optional<std::string>& token) const {
    const std::filesystem::path parent = token_path_.parent_path();
    if (!parent.empty()) {
        if (auto ec = kestrum::create_private_dirs(parent)) {
            return err(system_error(ec.value(), "Failed to create token directory: " + parent.string()));
        }
    }
    const std::string path = token_path_.string();
    if (token) {
        int fd = ::open(token_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return err(system_error(errno, "Failed to open token file for writing: " + path));
        // An older file may have wider permissions; narrow them before the token goes in.
        if (::fchmod(fd, 0600) != 0) {
            int e = errno;
            ::close(fd);
            return err(system_error(e, "Failed to restrict token file permissions: " + path));
        }
        std::size_t written = 0;
        while (written < token->size()) {
            ssize_t n = ::write(fd, token->data() + written, token->size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                int e = n < 0 ? errno : EIO;
                ::close(fd);
                return err(system_error(e, "Failed to write token to file: " + path));
            }
            written += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) return err(system_error(errno, "Failed to flush token file: " + path));
        return {};
    }
    std::error_code ec;
    // The entry itself: a link (even a broken one) is removed, never followed.
    if (!std::filesystem::exists(std::filesystem::symlink_status(token_path_, ec)) || ec) return {};
    if (::unlink(token_path_.c_str()) != 0) return err(system_error(errno, "Failed to remove token file: " + path));
    return {};
}

std::optional<std::string> ApiClient::normalize_url(std::string_view base, std::optional<std::string_view> value) {
    if (!value || value->empty()) return std::nullopt;
    if (value->starts_with("http://") || value->starts_with("https://")) return std::string(*value);
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string_view rest = *value;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return std::string(base) + "/" + std::string(rest);
}

ApiResult<CurrentUser> ApiClient::get_current_user() const {
    auto answer = rest::users_api::me(configuration());
    if (!answer) return err(map_api_error(answer.error()));
    if (!answer->email) return err(ErrorChain(std::string("/api/users/me response is missing email")));
    if (!answer->username) return err(ErrorChain(std::string("/api/users/me response is missing username")));
    return CurrentUser{*answer->email, *answer->username};
}

ApiResult<void> ApiClient::check_session() {
    auto config = configuration();
    auto answer = rest::playtime_api::my_playtime(config);
    if (answer) return {};
    ErrorChain error = map_api_error(answer.error());
    if (const auto* status = error.status_error(); status && status->status == 401) {
        // Only the token that was refused is forgotten; a sign-in meanwhile keeps its new one.
        clear_token_if(config.bearer_access_token);
    }
    return err(std::move(error));
}

kestrum::Result<void, std::string> ApiClient::logout() const {
    auto done = rest::authentication_api::logout(configuration());
    if (!done) return err(done.error().to_string());
    return {};
}

ApiResult<void> ApiClient::exchange_code(const std::string& token_url, const std::string& code,
                                         const std::string& verifier, const std::string& redirect_uri) {
    auto config = configuration();
    rest::http::Request request;
    request.method = "POST";
    request.url = token_url;
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    request.body = form_pairs({{"grant_type", "authorization_code"},
                               {"code", code},
                               {"redirect_uri", redirect_uri},
                               {"client_id", kClientId},
                               {"code_verifier", verifier}});
    // The head tells a service that answered but whose body broke off from one never reached.
    std::optional<std::uint16_t> head_status;
    std::string body;
    auto sent = config.client->stream(
        request,
        [&head_status](const rest::http::ResponseHead& head) {
            head_status = head.status;
            return true;
        },
        [&body](std::string_view chunk) {
            body.append(chunk);
            return true;
        });
    if (!sent && !head_status) {
        return err(ErrorChain(sent.error().message).context("Anmeldeserver nicht erreichbar"));
    }
    const std::uint16_t status = sent ? sent->status : *head_status;
    if (status < 200 || status > 299) {
        return err(ErrorChain("Anmeldung fehlgeschlagen: " +
                              token_error_detail(status, sent ? std::optional<std::string>(body) : std::nullopt)));
    }
    constexpr const char* kUnreadable = "Antwort des Anmeldeservers konnte nicht gelesen werden";
    if (!sent) return err(ErrorChain(sent.error().message).context(kUnreadable));
    auto token = rest::json::from_str<TokenResponseBody>(body);
    if (!token) return err(ErrorChain(token.error().to_string()).context(kUnreadable));
    if (!token->access_token) {
        return err(ErrorChain(std::string("missing field `access_token`")).context(kUnreadable));
    }
    set_token(std::move(*token->access_token));
    return {};
}

}  // namespace api_client
