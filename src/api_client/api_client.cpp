/*
 * Keeps the player's access token in memory and in a file, and runs the session requests that use,
 * check or obtain it. The constructor loads the file into config_; each request then works on its
 * own copy of config_, so no lock is held during network traffic. Token changes take update_mutex_
 * first and config_mutex_ briefly inside it, then write the file; keep that order. exchange_code
 * ends in set_token, and check_session drops a token the service answers with 401.
 */
#include "api_client/api_client.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "common/diagnostics.hpp"
#include "common/fd.hpp"
#include "common/form.hpp"
#include "common/fs.hpp"
#include "common/user_dirs.hpp"
#include "common/utf8.hpp"
#include "rest/apis/authentication_api.hpp"
#include "rest/apis/playtime_api.hpp"
#include "rest/apis/users_api.hpp"
#include "rest/json/fields.hpp"
#include "rest/json/read.hpp"

namespace api_client {
namespace {

using common::err;

// The errno text becomes the root and the context the outer message, so text() shows the context
// alone; only one_line() and long_form() also show the cause.
ErrorChain system_error(int error_number, std::string context) {
    return ErrorChain(common::errno_text(error_number)).context(std::move(context));
}

using common::next_code_point;

// The token of a file's text: nullopt for invalid UTF-8 or nothing but white space.
std::optional<std::string> token_from_text(std::string_view text) {
    // first is the offset of the first character that is not white space, end the offset just past
    // the last one. For " ab \n" they become 1 and 3, which gives "ab"; white space inside the
    // token stays.
    std::size_t first = std::string_view::npos;
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        std::uint32_t cp;
        // This call also moves i forward, which is why the loop has no step of its own and start
        // is saved beforehand. Invalid bytes reject the whole text, even after a usable token.
        if (!next_code_point(text, i, cp)) return std::nullopt;
        if (!common::is_white_space(cp)) {
            if (first == std::string_view::npos) first = start;
            end = i;
        }
    }
    if (first == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(first, end - first));
}

// A failed read and a text without a token give the same nullopt, so the client starts signed out
// instead of failing.
std::optional<std::string> read_token_file(const std::filesystem::path& path) {
    auto text = common::read_file(path);
    if (!text) return std::nullopt;
    return token_from_text(*text);
}

// The token endpoint's bodies, read by the strict reader (a repeated key fails the body).
struct TokenResponseBody {
    // Optional, so exchange_code can name the missing field instead of reporting a general parse
    // failure.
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
        // The description counts only beside an error code. With both, the description is shown;
        // with "invalid_grant" alone, that code; with a description alone, the status.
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
    // nullopt here means signed out. No lock is needed in the constructor because no other thread
    // can hold the object yet.
    auto token = read_token_file(token_path_);
    config_.base_path = std::move(base_url);
    config_.user_agent = kUserAgent;
    rest::http::ClientOptions options;
    options.connect_timeout = std::chrono::seconds(10);
    options.idle_timeout = std::chrono::seconds(30);
    config_.client = std::make_shared<const rest::http::Client>(options);
    config_.bearer_access_token = std::move(token);
}

common::Result<std::shared_ptr<ApiClient>, std::string> ApiClient::create(std::string base_url) {
    try {
        // Exceptions from the constructor pass through make_shared and end here as a message, so
        // the caller needs no try block.
        return std::make_shared<ApiClient>(std::move(base_url));
    } catch (const std::exception& e) {
        return err(std::string("HTTP-Client konnte nicht erstellt werden: ") + e.what());
    }
}

std::optional<std::filesystem::path> ApiClient::config_dir() {
    return common::user_config_dir(common::current_dir_environment());
}

std::filesystem::path ApiClient::default_token_path() {
    if (auto dir = config_dir()) return *dir / "auth_token";
    common::write_stderr_line("Failed to determine platform specific config directory, falling back to current directory");
    // This relative path has an empty parent, so persist_token skips creating a directory for it.
    return "auth_token";
}

rest::Configuration ApiClient::configuration() const {
    // The lock covers just the copy. A request already holding a copy goes on with its old token
    // when set_token runs meanwhile.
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
    common::write_stderr_line("Failed to persist auth token: " + result.error().long_form());
}
}  // namespace

void ApiClient::set_token(std::optional<std::string> token) {
    // Held until the file is written. Otherwise, with A set and then B, the write of A could land
    // last and the next start would load A.
    std::lock_guard update(update_mutex_);
    {
        std::lock_guard lock(config_mutex_);
        // Copied rather than moved, since persist_token still needs the value. The inner lock ends
        // before the disk work, so configuration() does not wait for it.
        config_.bearer_access_token = token;
    }
    report_persist_failure(persist_token(token));
}

bool ApiClient::clear_token_if(const std::optional<std::string>& refused) {
    std::lock_guard update(update_mutex_);
    {
        std::lock_guard lock(config_mutex_);
        // Comparing and clearing happen under one lock, so no new token can slip in between. If
        // "A" was refused but "B" is now set, memory and file both stay untouched. Two empty
        // values count as equal and still lead to removal of the file.
        if (config_.bearer_access_token != refused) return false;
        config_.bearer_access_token.reset();
    }
    report_persist_failure(persist_token(std::nullopt));
    return true;
}

// A value writes the file, nullopt removes it. It takes no lock itself; set_token and
// clear_token_if call it while holding update_mutex_.
ApiResult<void> ApiClient::persist_token(const std::optional<std::string>& token) const {
    const std::filesystem::path parent = token_path_.parent_path();
    if (!parent.empty()) {
        if (auto ec = common::create_private_dirs(parent)) {
            return err(system_error(ec.value(), "Failed to create token directory: " + parent.string()));
        }
    }
    const std::string path = token_path_.string();
    if (token) {
        // Never through a link: the token goes only where the player expects it, mode 0600.
        std::filesystem::path temporary = token_path_;
        // += extends the file name, giving "auth_token.tmp" in the same directory, where / would
        // add a path component.
        temporary += ".tmp";
        auto written = common::write_file_durably(token_path_, *token,
                                                  {.temporary = temporary, .mode = 0600, .exact_mode = true,
                                                   .refuse_link_or_directory = true});
        if (written) return {};
        using Step = common::WriteError::Step;
        const Step step = written.error().step;
        // Steps other than Open and Sync share the last wording; the errno text added below tells
        // them apart.
        const char* what = step == Step::Open   ? "Failed to open token file for writing: "
                           : step == Step::Sync ? "Failed to flush token file: "
                                                : "Failed to write token to file: ";
        return err(system_error(written.error().error_number, what + path));
    }
    // An absent token file counts as success, so signing out twice is no error.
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
    // Both fields are optional in the answer but plain strings in CurrentUser, so they must be
    // checked before they are dereferenced.
    if (!answer->email) return err("/api/users/me response is missing email");
    if (!answer->username) return err("/api/users/me response is missing username");
    return CurrentUser{*answer->email, *answer->username};
}

ApiResult<void> ApiClient::check_session() {
    // This copy is kept because its token is the one sent, and clear_token_if must compare against
    // exactly that one.
    auto config = configuration();
    auto answer = rest::playtime_api::my_playtime(config);
    if (answer) return {};
    ErrorChain error = map_api_error(answer.error());
    // Other failures, such as a 503 or a lost connection, say nothing about the token and keep it.
    // status points into error, so error is moved out only after this block.
    if (const auto* status = error.status_error(); status && status->status == 401) {
        // Only the token that was refused is forgotten; a sign-in meanwhile keeps its new one.
        clear_token_if(config.bearer_access_token);
    }
    return err(std::move(error));
}

// Leaves the token in memory and on disk, even on success; forgetting it takes a separate
// set_token or clear_token_if call.
common::Result<void, std::string> ApiClient::logout() const {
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
    // The redirect address and verifier must belong to the same sign-in attempt as the code, or
    // the service refuses the exchange.
    request.body = common::form_encode_pairs({{"grant_type", "authorization_code"},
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
    // Past this return either sent or head_status holds a value, which makes the dereference of
    // head_status below valid.
    if (!sent && !head_status) {
        return err(ErrorChain(sent.error().message).context("Anmeldeserver nicht erreichbar"));
    }
    const std::uint16_t status = sent ? sent->status : *head_status;
    // The status is judged before the broken transfer: a 400 whose body broke off is a refused
    // sign-in, reported by status because a partial body is not parsed. A 200 that broke off is
    // reported as unreadable further down.
    if (status < 200 || status > 299) {
        return err(ErrorChain("Anmeldung fehlgeschlagen: " +
                              token_error_detail(status, sent ? std::optional<std::string>(body) : std::nullopt)));
    }
    constexpr const char* kUnreadable = "Antwort des Anmeldeservers konnte nicht gelesen werden";
    if (!sent) return err(ErrorChain(sent.error().message).context(kUnreadable));
    auto token = rest::json::from_str<TokenResponseBody>(body);
    if (!token) return err(ErrorChain(token.error().to_string()).context(kUnreadable));
    if (!token->access_token) {
        return err(ErrorChain("missing field `access_token`").context(kUnreadable));
    }
    // A failure to write the file is only printed, so the sign-in still succeeds and the token
    // works for this run.
    set_token(std::move(*token->access_token));
    return {};
}

}  // namespace api_client
