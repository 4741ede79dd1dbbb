#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api_client/api_client.hpp"
#include "core/app_state.hpp"
#include "core/commands/registry.hpp"
#include "core/signin/browser_signin.hpp"
#include "fake_service/fake_service.hpp"
#include "support/temp_dir.hpp"
#include "support/files.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct HostPath {
    std::string host;
    int port = 80;
    std::string path_and_query;
};

HostPath split_url(const std::string& url) {
    static const std::regex re(R"(http://([^:/]+):(\d+)(/.*))");
    std::smatch m;
    HostPath out;
    // An address that does not match leaves the host empty and the port at 80; no error is raised.
    if (std::regex_match(url, m, re)) out = {m[1], std::stoi(m[2]), m[3]};
    return out;
}

// The test "system browser": fetches the authorize page and follows its redirect to the
// loopback callback, on a thread of its own like a real browser process.
class FakeBrowser {
public:
    // A std::thread that is still joinable ends the program in its destructor, and a running visit
    // uses the mutex and strings of this object.
    ~FakeBrowser() { join(); }

    // follow=false: opens nothing (the player never finishes in the browser).
    std::function<common::Result<void, std::string>(const std::string&)> opener(bool follow = true) {
        // The function holds a pointer to this browser, so the browser must outlive the state it
        // is given to.
        return [this, follow](const std::string& url) -> common::Result<void, std::string> {
            {
                std::lock_guard lock(mutex_);
                opened_.push_back(url);
            }
            // The visit gets its own thread so that the opener can return before the callback is
            // answered.
            if (follow) threads_.emplace_back([this, url] { visit(url); });
            return {};
        };
    }
    std::vector<std::string> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    std::string last_page() {
        std::lock_guard lock(mutex_);
        return last_page_;
    }
    std::string last_callback() {
        std::lock_guard lock(mutex_);
        return last_callback_;
    }
    void join() {
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        // Dropping the finished threads lets join() be called between cases and again in TearDown.
        threads_.clear();
    }

private:
    void visit(const std::string& url) {
        auto authorize = split_url(url);
        httplib::Client service(authorize.host, authorize.port);
        // httplib does not follow redirects unless told to, so the Location header can be read and
        // kept here.
        auto redirect = service.Get(authorize.path_and_query.c_str());
        // Integer division catches the whole 3xx range, as 302 / 100 is 3. With any other answer
        // the loopback port is not called and the sign-in goes on waiting.
        if (!redirect || redirect->status / 100 != 3) return;
        std::string location = redirect->get_header_value("Location");
        auto callback = split_url(location);
        httplib::Client loopback(callback.host, callback.port);
        // Limits the wait for the callback page to 5 s, so that join() does not wait on it without
        // end.
        loopback.set_read_timeout(5, 0);
        auto page = loopback.Get(callback.path_and_query.c_str());
        // Taken only after the network calls, so that readers are not blocked while those run.
        std::lock_guard lock(mutex_);
        last_callback_ = location;
        // Tells a callback without any answer apart from one that answered with an empty page.
        last_page_ = page ? page->body : "<no answer>";
    }

    std::mutex mutex_;
    std::vector<std::string> opened_;
    std::string last_page_, last_callback_;
    std::vector<std::thread> threads_;
};

using test_support::read_file;

class SignIn : public testing::Test {
protected:
    void SetUp() override {
        service.start();
        token_path = dir / "auth_token";
        registry = core::build_command_registry().value();
        state = make_state(service.base_url());
        state->signin_timings = {10s, 5s};
    }
    void TearDown() override {
        browser.join();
    }

    // base_url leads the browser to the authorize page, while the API client's address is used for
    // the token request. client_base lets a test break the second without the first; when it is
    // not given, both are the same.
    std::unique_ptr<core::AppState> make_state(const std::string& base, std::string client_base = "") {
        auto s = std::make_unique<core::AppState>();
        s->base_url = base;
        s->api_client = std::make_shared<api_client::ApiClient>(client_base.empty() ? base : client_base, token_path);
        s->shell.open_url = browser.opener();
        s->shell.show_main_window = [this] { ++shown; };
        return s;
    }

    // Blocks until the sign-in has succeeded, failed or timed out. Tests that need two at once run
    // the older one on a thread.
    core::CommandResult login(core::AppState& s) {
        core::Args args("api_login_browser", core::Json::object(), nullptr);
        return registry.find("api_login_browser")->handler(s, args);
    }

    // Signed in before the failing attempt: that token and its file must survive.
    void sign_in_previously() {
        state->api_client->set_token("keep-me");
        // An ASSERT in a helper returns from the helper only, not from the test that called it.
        ASSERT_EQ(read_file(token_path), "keep-me");
    }
    void expect_token_kept() {
        EXPECT_EQ(state->api_client->configuration().bearer_access_token, "keep-me");
        EXPECT_EQ(read_file(token_path), "keep-me");
        // Used where no sign-in succeeds, so the main window must not have been shown at all.
        EXPECT_EQ(shown, 0);
    }

    fake::FakeService service;
    // Declared before state and so destroyed after it, because the state's open_url points to this
    // browser.
    FakeBrowser browser;
    core::CommandRegistry registry;
    test_support::TempDir tmp_{"signin"};
    const fs::path dir = tmp_.path;
    fs::path token_path;
    std::unique_ptr<core::AppState> state;
    // Atomic, since two sign-ins can run on different threads within one test.
    std::atomic<int> shown{0};
};

TEST_F(SignIn, BrowserFlowStoresTheTokenAndShowsTheWindow) {
    auto result = login(*state);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->is_null());

    ASSERT_EQ(service.issued_tokens().size(), 1u);
    const std::string token = service.issued_tokens().back();
    EXPECT_EQ(state->api_client->configuration().bearer_access_token, token);
    EXPECT_EQ(read_file(token_path), token);
    EXPECT_EQ(shown, 1);
    // The browser thread stores the page after its answer has come, which can be later than the
    // return of the login. Joining makes the text ready to read.
    browser.join();
    EXPECT_NE(browser.last_page().find("Anmeldung abgeschlossen. Du kannst dieses Fenster schließen."),
              std::string::npos);

    auto authorize = service.last_authorize();
    ASSERT_TRUE(authorize);
    EXPECT_EQ(authorize->client_id, "kestrum-launcher");
    EXPECT_EQ(authorize->response_type, "code");
    // With S256 the authorize address carries only a hash of the verifier. The verifier itself
    // first appears in the token request matched below.
    EXPECT_EQ(authorize->code_challenge_method, "S256");
    EXPECT_EQ(authorize->state.size(), 22u);
    // The port is left open in the pattern, as it differs from one sign-in to the next.
    EXPECT_TRUE(std::regex_match(authorize->redirect_uri, std::regex(R"(http://127\.0\.0\.1:\d+/callback)")));

    auto exchange = service.requests_to("POST", "/oauth2/token");
    ASSERT_EQ(exchange.size(), 1u);
    const auto& req = exchange[0];
    std::smatch m;
    // regex_match has to fit the whole body, so the order of the fields is fixed too and no extra
    // field can slip in. The groups hold the code, the redirect address and the verifier.
    ASSERT_TRUE(std::regex_match(req.body, m,
                                 std::regex(R"(grant_type=authorization_code&code=([^&]+)&redirect_uri=([^&]+))"
                                            R"(&client_id=kestrum-launcher&code_verifier=([A-Za-z0-9_-]{43}))")))
        << req.body;
    EXPECT_EQ(m[1].str(), authorize->code);
    // The address is percent-encoded in the body. Decoded, it must be the very one sent to the
    // authorize page, as OAuth compares the two.
    EXPECT_EQ(fake::url_decode(m[2].str(), true), authorize->redirect_uri);
    EXPECT_EQ(req.header("Content-Type"), "application/x-www-form-urlencoded");
    // The exchange goes out without the two headers that the client's API calls carry.
    EXPECT_FALSE(req.has_header("User-Agent"));
    EXPECT_FALSE(req.has_header("Authorization"));

    // Later requests carry the new token.
    core::Args none("api_check_session", core::Json::object(), nullptr);
    EXPECT_TRUE(registry.find("api_check_session")->handler(*state, none));
}

TEST_F(SignIn, ANewerSignInCancelsTheOneStillWaiting) {
    // Nobody finishes the first sign-in in the browser, so it is still waiting when the second one
    // starts.
    state->shell.open_url = browser.opener(/*follow=*/false);
    // Begins as an error with a text of its own, so the check for the cancel message passes only
    // if the thread has stored its result.
    core::CommandResult first = common::err(std::string("not run"));
    std::thread older([&] { first = login(*state); });
    while (browser.opened().empty()) std::this_thread::sleep_for(5ms);

    state->shell.open_url = browser.opener(/*follow=*/true);
    auto second = login(*state);
    // The other thread writes first, so it may be read only after this.
    older.join();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), "Anmeldung abgebrochen.");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(state->api_client->configuration().bearer_access_token, service.issued_tokens().back());

    // The two used different ports and states; the first port no longer answers.
    auto opened = browser.opened();
    ASSERT_EQ(opened.size(), 2u);
    // The callback address sits percent-encoded inside the authorize address: %3A is the colon and
    // %2F the slash.
    auto port_of = [](const std::string& url) {
        std::smatch m;
        std::regex_search(url, m, std::regex(R"(127\.0\.0\.1%3A(\d+)%2Fcallback)"));
        return m[1].str();
    };
    // 6 is the length of "state=". The rest of the string is taken as the value, which relies on
    // state being the last parameter.
    auto state_of = [](const std::string& url) { return url.substr(url.rfind("state=") + 6); };
    EXPECT_NE(port_of(opened[0]), port_of(opened[1]));
    EXPECT_NE(state_of(opened[0]), state_of(opened[1]));
    httplib::Client old_port("127.0.0.1", std::stoi(port_of(opened[0])));
    old_port.set_connection_timeout(1, 0);
    // An httplib result is false only when no answer came at all; an error status would still
    // count as true. So the listener of the cancelled sign-in is closed.
    EXPECT_FALSE(old_port.Get("/callback"));
}

TEST_F(SignIn, ANewerSignInDoesNotStopOneThatIsExchangingItsCode) {
    fake::Override slow;
    // The service still gives its real answer, only 400 ms late, and just for the first exchange.
    slow.passthrough = true;
    slow.delay = 400ms;
    slow.times = 1;
    service.override("POST", "/oauth2/token", slow);
    // The second sign-in has to give up after 300 ms. The first is held for 400 ms at the token
    // endpoint and still succeeds, so the limit on the browser wait does not cover the exchange.
    state->signin_timings = {300ms, 5s};
    core::CommandResult first = common::err(std::string("not run"));
    std::thread older([&] { first = login(*state); });
    ASSERT_TRUE(service.wait_for("POST", "/oauth2/token", 5s));
    // The first sign-in's token request has arrived, so it is done with open_url. Only the second
    // gets the opener that does nothing.
    state->shell.open_url = browser.opener(/*follow=*/false);
    auto second = login(*state);  // waits in vain and times out
    older.join();
    ASSERT_TRUE(first) << first.error();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Zeitüberschreitung bei der Anmeldung. Bitte starte sie neu.");
    // The first token issued belongs to the older sign-in, and the newer one's time-out must not
    // remove it.
    EXPECT_EQ(state->api_client->configuration().bearer_access_token, service.issued_tokens().front());
}

TEST_F(SignIn, TimeOutLeavesTheTokenAndClosesThePort) {
    sign_in_previously();
    state->signin_timings = {200ms, 5s};
    state->shell.open_url = browser.opener(/*follow=*/false);
    auto result = login(*state);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Zeitüberschreitung bei der Anmeldung. Bitte starte sie neu.");
    expect_token_kept();
}

TEST_F(SignIn, TokenEndpointFailuresLeaveTheTokenUnchanged) {
    // error_description wins over error even when it is empty, and a null one falls back to error.
    // If error is missing, null or given twice, the description is not a string, or the body does
    // not parse, only the status is named. On a 200, anything but a single string as access_token
    // counts as unreadable.
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string content_type;
        bool drop;
        const char* message;
        // With 5, the body {"error":"invalid_grant"} ends after {"err and cannot be parsed.
        std::optional<std::size_t> truncate = std::nullopt;  // body breaks off after this many bytes
    } cases[] = {
        {"400 with description", 400, R"({"error":"invalid_grant","error_description":"Code abgelaufen"})",
         "application/json", false, "Anmeldung fehlgeschlagen: Code abgelaufen"},
        {"400 with empty description", 400, R"({"error":"invalid_grant","error_description":""})",
         "application/json", false, "Anmeldung fehlgeschlagen: "},
        {"400 error only", 400, R"({"error":"invalid_grant"})", "application/json", false,
         "Anmeldung fehlgeschlagen: invalid_grant"},
        {"400 null description", 400, R"({"error":"invalid_grant","error_description":null})",
         "application/json", false, "Anmeldung fehlgeschlagen: invalid_grant"},
        {"400 without error key", 400, R"({"error_description":"x"})", "application/json", false,
         "Anmeldung fehlgeschlagen: Status 400 Bad Request"},
        {"502 with HTML", 502, "<html><body>Bad Gateway</body></html>", "text/html", false,
         "Anmeldung fehlgeschlagen: Status 502 Bad Gateway"},
        {"200 without access_token", 200, R"({"token_type":"Bearer"})", "application/json", false,
         "Antwort des Anmeldeservers konnte nicht gelesen werden"},
        {"200 with a number as token", 200, R"({"access_token":42})", "application/json", false,
         "Antwort des Anmeldeservers konnte nicht gelesen werden"},
        {"200 not JSON", 200, "ok", "text/plain", false, "Antwort des Anmeldeservers konnte nicht gelesen werden"},
        {"connection dropped", 200, "", "", true, "Anmeldeserver nicht erreichbar"},
        {"400 description not a string", 400, R"({"error":"invalid_grant","error_description":7})",
         "application/json", false, "Anmeldung fehlgeschlagen: Status 400 Bad Request"},
        {"400 error null", 400, R"({"error":null,"error_description":"x"})", "application/json", false,
         "Anmeldung fehlgeschlagen: Status 400 Bad Request"},
        {"400 error given twice", 400, R"({"error":"a","error":"b"})", "application/json", false,
         "Anmeldung fehlgeschlagen: Status 400 Bad Request"},
        {"400 body breaks off", 400, R"({"error":"invalid_grant"})", "application/json", false,
         "Anmeldung fehlgeschlagen: Status 400 Bad Request", 5},
        {"200 body breaks off", 200, R"({"access_token":"partial-token"})", "application/json", false,
         "Antwort des Anmeldeservers konnte nicht gelesen werden", 5},
        {"200 access_token given twice", 200, R"({"access_token":"a","access_token":"b"})",
         "application/json", false, "Antwort des Anmeldeservers konnte nicht gelesen werden"},
        {"200 access_token null", 200, R"({"access_token":null})", "application/json", false,
         "Antwort des Anmeldeservers konnte nicht gelesen werden"},
    };
    // Storing the token once is enough, as no case may change it and each checks it anew.
    sign_in_previously();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Override o;
        o.status = c.status;
        o.body = c.body;
        o.content_type = c.content_type;
        o.drop_connection = c.drop;
        o.truncate_body_at = c.truncate;
        service.override("POST", "/oauth2/token", o);
        auto result = login(*state);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
        expect_token_kept();
        // Ends this case's visit before the next sign-in starts one of its own.
        browser.join();
    }
}

TEST_F(SignIn, UnreachableTokenEndpoint) {
    sign_in_previously();
    // The browser reaches the service; the token request goes to a port nobody listens on.
    auto s = make_state(service.base_url(), "http://127.0.0.1:1");
    auto result = login(*s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Anmeldeserver nicht erreichbar");
    // Never set on this client: it took the token from the shared file when it was made.
    EXPECT_EQ(s->api_client->configuration().bearer_access_token, "keep-me");
    EXPECT_EQ(read_file(token_path), "keep-me");
}

// Authorize and token address are read by the same URL rules: a newline after the port goes in both.
TEST_F(SignIn, BaseWithTrailingNewlineServesBothAddresses) {
    auto s = make_state(service.base_url() + "\n");
    auto result = login(*s);
    ASSERT_TRUE(result) << result.error();
    // The login needs both addresses to work: the browser must get through the authorize page, and
    // the token request must reach the service.
    EXPECT_EQ(service.requests_to("POST", "/oauth2/token").size(), 1u);
    EXPECT_EQ(s->api_client->configuration().bearer_access_token, service.issued_tokens().back());
}

TEST_F(SignIn, FailuresBeforeTheWait) {
    sign_in_previously();
    {
        auto s = make_state("");
        auto result = login(*s);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Ungültige Server-Adresse: relative URL without a base");
    }
    {
        // The service client's base is read before the browser opens, too.
        auto s = make_state(service.base_url(), "http://:80");
        // base_url is usable here and only the client's address lacks a host, so the error has to
        // come from checking the client's address.
        auto result = login(*s);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Ungültige Server-Adresse: empty host");
    }
    // Placed before the last block, which replaces the opener: both bad addresses were found
    // before a page was opened.
    EXPECT_TRUE(browser.opened().empty());
    {
        // An opener that reports an error ends the sign-in, and its reason is appended to the
        // message.
        state->shell.open_url = [](const std::string&) -> common::Result<void, std::string> {
            return common::err(std::string("no handler for http"));
        };
        auto result = login(*state);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Browser konnte nicht geöffnet werden: no handler for http");
    }
    expect_token_kept();
}

}  // namespace
