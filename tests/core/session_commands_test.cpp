#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "api_client/api_client.hpp"
#include "core/app_state.hpp"
#include "core/commands/registry.hpp"
#include "fake_service/fake_service.hpp"
#include "rest/apis/playtime_api.hpp"
#include "common/version.hpp"
#include "support/temp_dir.hpp"
#include "support/files.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kExpired = "Sitzung abgelaufen. Bitte melde dich erneut an.";

using test_support::read_file;

class SessionCommands : public testing::Test {
protected:
    void SetUp() override {
        service.start();
        token_path = dir / "auth_token";
        registry = core::build_command_registry().value();
        state = make_state(service.base_url());
    }

    // States made here share one token file. The address is a parameter so that a test can point a
    // state at a port where nobody answers.
    std::unique_ptr<core::AppState> make_state(const std::string& base) {
        auto s = std::make_unique<core::AppState>();
        s->base_url = base;
        s->api_client = std::make_shared<api_client::ApiClient>(base, token_path);
        return s;
    }
    // Runs the handler with an empty argument object, on the fixture's state unless another is
    // given. The name must be registered, as the result of find() is used directly.
    core::CommandResult call(const std::string& name, core::AppState* s = nullptr) {
        core::Args args(name, core::Json::object(), nullptr);
        return registry.find(name)->handler(s ? *s : *state, args);
    }
    // Skips the browser sign-in and gives the token straight to the client, which also writes it
    // to the token file.
    void sign_in(const std::string& token = fake::kPresetToken) { state->api_client->set_token(token); }
    std::optional<std::string> token() { return state->api_client->configuration().bearer_access_token; }
    void override_json(const std::string& method, const std::string& path, int status, std::string body) {
        fake::Override o;
        o.status = status;
        o.body = std::move(body);
        service.override(method, path, o);
    }

    fake::FakeService service;
    core::CommandRegistry registry;
    test_support::TempDir tmp_{"session"};
    // Declared after tmp_ because members are initialised in order of declaration and this one
    // copies its path.
    const fs::path dir = tmp_.path;
    fs::path token_path;
    std::unique_ptr<core::AppState> state;
};

TEST_F(SessionCommands, CurrentUserGivesEmailThenName) {
    sign_in();
    auto user = call("api_get_current_user");
    ASSERT_TRUE(user) << user.error();
    // The order is part of the contract: a plain array leaves the caller only the position to tell
    // email and name apart.
    EXPECT_EQ(user->dump(), R"(["tester@example.org","tester"])");
    auto sent = service.requests_to("GET", "/api/users/me");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + fake::kPresetToken);
    // Adjacent string literals are joined at compile time, so the version macro has to be a string
    // literal itself.
    EXPECT_EQ(sent[0].header("User-Agent"), "KestrumClient/" KESTRUM_VERSION);
}

TEST_F(SessionCommands, CurrentUserFailures) {
    sign_in();
    // Email is checked first, so with both fields missing only email is named. A null counts as
    // missing. A 401 gets one fixed text, while a 403 passes on its status and body.
    struct Case {
        const char* name;
        int status;
        std::string body;
        const char* message;
    } cases[] = {
        {"both missing", 200, R"({"roles":[]})", "/api/users/me response is missing email"},
        {"email null", 200, R"({"email":null,"username":"u"})", "/api/users/me response is missing email"},
        {"username missing", 200, R"({"email":"e@x"})", "/api/users/me response is missing username"},
        {"401", 401, R"({"error":"unauthorized"})", kExpired},
        {"403 English with body", 403, "nope", "API request failed with status 403 Forbidden: nope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        override_json("GET", "/api/users/me", c.status, c.body);
        auto user = call("api_get_current_user");
        ASSERT_FALSE(user);
        EXPECT_EQ(user.error(), c.message);
    }
    EXPECT_EQ(token(), fake::kPresetToken);  // only the session check forgets a token
}

TEST_F(SessionCommands, WithoutTokenNoAuthorizationIsSentAnd401IsSessionExpired) {
    auto user = call("api_get_current_user");
    ASSERT_FALSE(user);
    EXPECT_EQ(user.error(), kExpired);
    auto check = call("api_check_session");
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error(), kExpired);
    for (const auto& r : service.requests()) EXPECT_FALSE(r.has_header("Authorization")) << r.path;
    // Refusing a session that never had a token must neither create the token file nor remove its
    // folder.
    EXPECT_FALSE(fs::exists(token_path));
    EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(SessionCommands, CheckSessionAcceptedRefusedAndBroken) {
    sign_in();
    auto ok = call("api_check_session");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_TRUE(ok->is_null());

    // The session check asks the playtime address, so that is the one to break. A 500 says nothing
    // about the token, which therefore stays in memory and on disk.
    override_json("GET", "/api/users/me/playtime", 500, "boom");
    auto broken = call("api_check_session");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "API request failed with status 500 Internal Server Error: boom");
    EXPECT_EQ(token(), fake::kPresetToken);
    EXPECT_EQ(read_file(token_path), fake::kPresetToken);

    // The override has to go first, or its 500 would hide the 401 that the revoked token now gets.
    service.clear_overrides();
    service.revoke_tokens();
    auto refused = call("api_check_session");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kExpired);
    EXPECT_FALSE(token());
    EXPECT_FALSE(fs::exists(token_path));
}

TEST_F(SessionCommands, CheckSessionWithAnUnreadableAnswerKeepsTheToken) {
    sign_in();
    override_json("GET", "/api/users/me/playtime", 200, "{not json");
    auto check = call("api_check_session");
    ASSERT_FALSE(check);
    // rfind with position 0 can match only at the start, which makes this a prefix check. The rest
    // of the text is the parser's.
    EXPECT_EQ(check.error().rfind("error in json: ", 0), 0u) << check.error();
    EXPECT_EQ(token(), fake::kPresetToken);
}

TEST_F(SessionCommands, CheckSession401KeepsATokenSetWhileItWaited) {
    sign_in("old-token");
    fake::Override slow;
    slow.status = 401;
    slow.body = R"({"error":"unauthorized"})";
    // Leaves 300 ms in which the token can change while the 401 is still on its way.
    slow.delay = 300ms;
    service.override("GET", "/api/users/me/playtime", slow);
    // Starts as a success, so the check after join() fails unless the thread has stored the real
    // result.
    core::CommandResult check = core::Json(nullptr);
    std::thread checking([&] { check = call("api_check_session"); });
    // Once the request has reached the service it was sent with old-token, so the token may be
    // changed now.
    ASSERT_TRUE(service.wait_for("GET", "/api/users/me/playtime", 5s));
    state->api_client->set_token("fresh-from-sign-in");
    checking.join();
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error(), kExpired);
    // The 401 was an answer to old-token. The check may forget only that one and has to leave the
    // newer token in memory and in the file.
    EXPECT_EQ(token(), "fresh-from-sign-in");
    EXPECT_EQ(read_file(token_path), "fresh-from-sign-in");
}

TEST_F(SessionCommands, LogoutStopsPlaySessionsTellsTheServiceAndForgetsTheToken) {
    sign_in();
    rest::models::StartPlaySessionRequest start;
    start.game_version_id = service.version(fake::kEmberLiveSlug)->at("id").get<int64_t>();
    // Opens a session at the service itself, so the stop sent by the logout has something to end.
    auto started = rest::playtime_api::start_session(state->api_client->configuration(), start);
    ASSERT_TRUE(started);
    const int64_t session = *started->session_id;
    state->play_sessions.lock()->emplace(fake::kEmberTrailId, session);
    // Drops the start request, so that exactly the two requests of the logout remain.
    service.clear_requests();

    auto out = call("api_logout");
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->is_null());
    EXPECT_TRUE(state->play_sessions.lock()->empty());
    EXPECT_FALSE(token());
    EXPECT_FALSE(fs::exists(token_path));

    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 2u);
    // The play session is stopped first, while the token still counts. The header on the second
    // request shows that the token is dropped only after the service has been told.
    EXPECT_EQ(sent[0].path, "/api/playtime/stop/" + std::to_string(session));
    EXPECT_EQ(sent[1].method, "POST");
    EXPECT_EQ(sent[1].path, "/api/auth/logout");
    EXPECT_EQ(sent[1].header("Authorization"), std::string("Bearer ") + fake::kPresetToken);
}

TEST_F(SessionCommands, LogoutSucceedsWhenTheServiceCannotBeTold) {
    struct Case {
        const char* name;
        bool unreachable;
        int status;
        const char* warning;
    } cases[] = {
        {"service refuses", false, 500,
         "Warnung: Abmelden am Server fehlgeschlagen: error in response: status code 500 Internal Server Error\n"},
        {"no connection", true, 0, "Warnung: Abmelden am Server fehlgeschlagen: error in curl: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is expected to listen on port 1 of the loopback address, so the connection is
        // refused.
        auto s = make_state(c.unreachable ? "http://127.0.0.1:1" : service.base_url());
        s->api_client->set_token("tok");
        if (!c.unreachable) override_json("POST", "/api/auth/logout", c.status, "");
        testing::internal::CaptureStderr();
        auto out = call("api_logout", s.get());
        std::string printed = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->is_null());
        // Only the beginning is compared, because the text after "error in curl: " comes from the
        // library.
        EXPECT_EQ(printed.rfind(c.warning, 0), 0u) << printed;
        // The warning must not print the token.
        EXPECT_EQ(printed.find("tok"), std::string::npos);
        EXPECT_FALSE(s->api_client->configuration().bearer_access_token);
        EXPECT_FALSE(fs::exists(token_path));
    }
}

}  // namespace
