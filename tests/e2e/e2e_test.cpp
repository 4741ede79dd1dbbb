// Sign-in and the main road end to end: the real launcher in its window (Xvfb, private session bus),
// the in-process fake service behind it, a test "system browser" as the desktop's http(s) handler, and
// the page driven through WebKitWebDriver.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "fake_service/fake_service.hpp"
#include "support/x_session.hpp"

namespace {

using namespace harness;
namespace fs = std::filesystem;

constexpr const char* kSignInButton = "Anmelden oder registrieren";

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

using harness::XServer;

class EndToEnd : public XSessionTest {
protected:
    void SetUp() override {
        XSessionTest::SetUp();
        service_.start();
        install_test_browser();
        // The test tree first; the system's directories still hold the GSettings schemas.
        env_["XDG_DATA_DIRS"] = (home_ / "data").string() + ":/usr/local/share:/usr/share";
        env_["API_BASE_URL"] = service_.base_url();
        env_["KESTRUM_TEST_BROWSER_LOG"] = browser_log().string();
        env_["KESTRUM_TEST_GAME_LOG"] = game_log().string();
        env_["KESTRUM_TEST_GAME_SECONDS"] = "60";
    }

    void TearDown() override {
        XSessionTest::TearDown();
        service_.stop();
    }

    // The desktop's default http(s) handler becomes test-browser.sh, as a user-level .desktop entry.
    void install_test_browser() {
        const fs::path script = home_ / "test-browser.sh";
        fs::copy_file(KESTRUM_TEST_BROWSER, script);
        fs::permissions(script, fs::perms::owner_all);
        write_text(home_ / "data/applications/kestrum-test-browser.desktop",
                   "[Desktop Entry]\nType=Application\nName=Kestrum Test Browser\nExec=" + script.string() +
                       " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
        write_text(home_ / "config/mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/http=kestrum-test-browser.desktop\n"
                   "x-scheme-handler/https=kestrum-test-browser.desktop\n");
    }

    fs::path browser_log() const { return home_ / "browser.log"; }
    fs::path game_log() const { return home_ / "game-run.log"; }
    fs::path client_dir() const { return home_ / "config/kestrumclient"; }
    fs::path token_file() const { return client_dir() / "auth_token"; }

    void start_app() { XSessionTest::start_app(KESTRUM_APP); }

    // Ends the launcher the way the page does, so local storage is written out.
    void quit_app() {
        invoke("app_quit");
        auto code = wait_exit(app_, 10s);
        if (code) app_ = -1;
        EXPECT_EQ(code, 0) << "the launcher did not end on app_quit";
        stop(driver_);
        stop(app_);
    }

    void attach_driver() { XSessionTest::attach_driver("document.querySelector('#app')?.children.length > 0"); }

    void screenshot(const std::string& name) { screenshot_window(name); }

    // Signs in through the sign-in screen and the test browser; ends with the library shown.
    void sign_in() {
        ASSERT_TRUE(click(button(kSignInButton)));
        ASSERT_TRUE(wait_page("document.querySelector('.library')", 20s))
            << "browser log:\n" << read_text(browser_log());
        ASSERT_TRUE(wait_page("document.querySelectorAll('.game-row').length > 0"));
    }

    Json stored_user() {
        const Json text = script("return localStorage.getItem('kestrum_user')");
        return text.is_string() ? Json::parse(text.get<std::string>(), nullptr, false) : Json();
    }

    fake::FakeService service_;
};

TEST_F(EndToEnd, TheTestBrowserIsTheDesktopsHttpHandler) {
    // GIO's own answer for the test tree; a wrong tree shows here, not as a sign-in time-out.
    std::string cmd = "env LC_ALL=C.UTF-8";
    for (const auto& [k, v] : env_) cmd += " '" + k + "=" + v + "'";
    for (const std::string scheme : {"http", "https"}) {
        const fs::path out = home_ / (scheme + ".txt");
        ASSERT_EQ(std::system((cmd + " gio mime x-scheme-handler/" + scheme + " > '" + out.string() + "'").c_str()),
                  0);
        EXPECT_NE(read_text(out).find(scheme + "”: kestrum-test-browser.desktop\n"), std::string::npos)
            << read_text(out);
    }
}

TEST_F(EndToEnd, SignInKeepsTheSessionAcrossARestartUntilTheServiceRefusesIt) {
    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(attach_driver());
    ASSERT_TRUE(element(button(kSignInButton))) << "no sign-in screen";
    EXPECT_TRUE(stored_user().is_null());
    EXPECT_FALSE(fs::exists(token_file()));
    screenshot("e2e-signin.png");

    ASSERT_NO_FATAL_FAILURE(sign_in());
    // The launcher opened the authorize page through the desktop's handler, and the callback was answered.
    const std::string log = read_text(browser_log());
    EXPECT_NE(log.find("opened " + service_.base_url() + "/oauth2/authorize?"), std::string::npos) << log;
    EXPECT_NE(log.find("callback 200"), std::string::npos) << log;
    auto authorize = service_.last_authorize();
    ASSERT_TRUE(authorize);
    EXPECT_EQ(authorize->code_challenge_method, "S256");
    EXPECT_TRUE(authorize->redirect_uri.starts_with("http://127.0.0.1:")) << authorize->redirect_uri;
    EXPECT_NE(log.find("redirected " + authorize->redirect_uri + "\n"), std::string::npos) << log;

    EXPECT_EQ(stored_user(), (Json{{"id", "1"}, {"username", "tester"}, {"email", "tester@example.org"}}));
    EXPECT_TRUE(holds("document.querySelector('.user-name').textContent.trim() === 'tester'"));
    const auto issued = service_.issued_tokens();
    ASSERT_EQ(issued.size(), 1u);
    ASSERT_TRUE(fs::exists(token_file()));
    EXPECT_TRUE(read_text(token_file()) == issued[0]) << "the token file does not hold the issued token";
    struct stat st {};
    ASSERT_EQ(stat(token_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(client_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "the token's directory is not private";
    screenshot("e2e-signed-in.png");

    // A restart with the stored token goes straight to the library: no second sign-in.
    ASSERT_NO_FATAL_FAILURE(quit_app());
    service_.clear_requests();
    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(attach_driver());
    ASSERT_TRUE(wait_page("document.querySelector('.library')"));
    EXPECT_TRUE(wait_page("document.querySelectorAll('.game-row').length > 0"));
    EXPECT_FALSE(holds("document.querySelector('.login-container')"));
    EXPECT_TRUE(service_.requests_to("GET", "/oauth2/authorize").empty());
    EXPECT_EQ(service_.issued_tokens().size(), 1u);
    auto games = service_.requests_to("GET", "/api/games");
    ASSERT_FALSE(games.empty());
    EXPECT_TRUE(games.front().header("Authorization") == "Bearer " + issued[0]) << "not the stored token";

    // The service refuses the token: the next call that needs the session leads back to the sign-in screen.
    service_.revoke_tokens();
    ASSERT_TRUE(click("//button[contains(@class,'game-row')][.//span[normalize-space(.)='Glass Harbor']]"));
    ASSERT_TRUE(element(button(kSignInButton))) << "still signed in after a refused token";
    EXPECT_TRUE(wait_page("localStorage.getItem('kestrum_user') === null"));
    EXPECT_TRUE(wait_until([&] { return !fs::exists(token_file()); }, 5s)) << "the refused token is still stored";
    EXPECT_FALSE(holds("document.querySelector('.library')"));
    EXPECT_FALSE(service_.requests_to("POST", "/api/auth/logout").empty());
    screenshot("e2e-session-expired.png");
}

TEST_F(EndToEnd, InstallAndPlayEmberTrailEndsWithTheSessionStopped) {
    // Progress is reported per MiB written, so the live version gets 6 MiB of data; each file waits a
    // little, so the download shows its progress for a while.
    const std::string slug = "ember-trail-1-2-1";
    service_.add_synthetic_version(fake::kEmberTrailId, slug, 6, 1 << 20);
    fake::Override slow;
    slow.passthrough = true;
    slow.delay = 500ms;
    const std::string file_route = "/api/manifest/" + slug + "/file";
    service_.override("GET", file_route, slow);

    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(attach_driver());
    ASSERT_NO_FATAL_FAILURE(sign_in());

    ASSERT_TRUE(click(button("Bibliothek")));
    ASSERT_TRUE(wait_page("document.querySelectorAll('.game-card').length >= 2"));
    EXPECT_EQ(text_of(".page-title"), "Bibliothek");
    // The covers are the service's relative image paths; they must resolve against the service, not the page.
    EXPECT_TRUE(wait_page("[...document.querySelectorAll('.game-card img')].every(i => i.complete && "
                          "i.naturalWidth > 0) && document.querySelectorAll('.game-card img').length >= 2"));
    screenshot("e2e-library.png");

    ASSERT_TRUE(click("//button[contains(@class,'game-card')][.//*[normalize-space(.)='Ember Trail']]"));
    ASSERT_TRUE(wait_page("document.querySelector('.hero-title')?.textContent.trim() === 'Ember Trail'"));
    const std::string action = "document.querySelector('.action-button')";
    // The size comes from the manifest; once known, the action names it.
    ASSERT_TRUE(wait_page(action + ".textContent.trim().startsWith('Installieren (')")) << text_of(".action-button");
    ASSERT_TRUE(click("//button[contains(@class,'action-button')]"));

    ASSERT_TRUE(wait_page("document.querySelector('.progress[role=progressbar]')"));
    const std::string percent = "Number(document.querySelector('.progress')?.getAttribute('aria-valuenow'))";
    ASSERT_TRUE(wait_page(percent + " > 0"));
    EXPECT_TRUE(holds(percent + " < 100"));
    EXPECT_TRUE(holds(action + ".disabled && /^Lädt herunter\\.\\.\\. \\([1-5]\\.0 MB \\/ 6\\.0 MB\\)$/.test(" +
                      action + ".textContent.trim())"))
        << text_of(".action-button");
    screenshot("e2e-installing.png");

    ASSERT_TRUE(wait_page(action + ".textContent.trim() === 'Spielen' && !" + action + ".disabled", 30s))
        << text_of(".action-button");
    EXPECT_FALSE(holds("document.querySelector('.progress')"));
    EXPECT_FALSE(holds("document.querySelector('.hero-errors .text-error')")) << text_of(".hero-errors .text-error");

    // The registry names the new install, and the game's files are there.
    const Json config = Json::parse(read_text(client_dir() / "config.json"), nullptr, false);
    ASSERT_TRUE(config.is_object()) << read_text(client_dir() / "config.json");
    ASSERT_EQ(config["installs"].size(), 1u) << config.dump();
    const Json& install = config["installs"][0];
    EXPECT_EQ(install["gameId"], fake::kEmberTrailId);
    EXPECT_EQ(install["versionSlug"], slug);
    const fs::path install_dir = install["path"].get<std::string>();
    EXPECT_TRUE(install_dir.string().starts_with((home_ / "data/kestrumclient/games/").string())) << install_dir;
    for (const auto& f : service_.manifest(slug)) {
        std::error_code ec;
        EXPECT_EQ(fs::file_size(install_dir / f.file_name, ec), f.size) << f.file_name;
    }
    EXPECT_EQ(service_.requests_to("GET", file_route).size(), service_.manifest(slug).size());

    ASSERT_TRUE(click(button("Spielen")));
    ASSERT_TRUE(wait_until([&] { return fs::exists(game_log()); }, 10s)) << "the game did not start";
    const std::string run = read_text(game_log());
    EXPECT_NE(run.find("cwd=" + install_dir.string() + "\n"), std::string::npos) << run;
    auto sessions = service_.play_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_NE(run.find("KESTRUM_TICKET=" + sessions[0].ticket + "\n"), std::string::npos) << run;
    EXPECT_NE(run.find("KESTRUM_API_URL=" + service_.base_url()), std::string::npos) << run;
    EXPECT_FALSE(sessions[0].stopped);
    EXPECT_TRUE(wait_page(action + ".textContent.trim() === 'Spielen'"));
    screenshot("e2e-playing.png");
    // The page keeps no state of the running game; the core refuses a second start.
    ASSERT_TRUE(click(button("Spielen")));
    EXPECT_TRUE(wait_page("document.querySelector('.hero-errors .text-error')?.textContent.trim() === "
                          "'Das Spiel läuft bereits'"))
        << text_of(".hero-errors .text-error");
    EXPECT_EQ(service_.play_sessions().size(), 1u);

    // The game ends: the launcher stops its play session.
    write_text(install_dir / "quit", "");
    EXPECT_TRUE(wait_until(
        [&] {
            auto s = service_.play_sessions();
            return s.size() == 1 && s[0].stopped;
        },
        10s))
        << "the play session was not stopped";
    EXPECT_EQ(service_.requests_to("POST", "/api/playtime/stop/" + std::to_string(sessions[0].id)).size(), 1u);
    EXPECT_FALSE(holds("document.querySelector('.login-container')"));
}

}  // namespace

// Large enough that the library's 1440x900 preset is not capped, and that it stays on the screen even
// when placed from the sign-in screen's centre.
int main(int argc, char** argv) { return harness::run_x_tests(argc, argv, "1920x1200x24"); }
