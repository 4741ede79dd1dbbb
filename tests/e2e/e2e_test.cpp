// Sign-in and the main road end to end: the real launcher in its window (Xvfb, private session bus),
// the in-process fake service behind it, a test "system browser" as the desktop's http(s) handler, and
// the page driven through WebKitWebDriver.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>

#include "fake_service/fake_service.hpp"
#include "support/x_session.hpp"
#include "support/files.hpp"
#include "test_browser.hpp"

namespace {

using namespace harness;
namespace fs = std::filesystem;
using e2e::install_test_browser;
using e2e::write_text;

constexpr const char* kSignInButton = "Anmelden oder registrieren";

using test_support::read_file;

using harness::XServer;

// Fixture that runs the service inside the test process and hands its address to the launcher
// through env_. A test arranges service state first, then calls start_app, attach_driver, sign_in
// and, for the forum, open_forum, because each of these relies on what the one before it left on
// screen. The last two use ASSERT macros, which return only from the helper itself, so tests wrap
// these calls in ASSERT_NO_FATAL_FAILURE to stop as well.
class EndToEnd : public XSessionTest {
protected:
    // The base set-up has to run first because home_ and env_ are used right after it. The service
    // is started before its base URL is read, and every variable must be in env_ before start_app
    // launches the program.
    void SetUp() override {
        XSessionTest::SetUp();
        service_.start();
        env_["XDG_DATA_DIRS"] = install_test_browser(home_, KESTRUM_TEST_BROWSER);
        env_["API_BASE_URL"] = service_.base_url();
        env_["KESTRUM_TEST_BROWSER_LOG"] = browser_log().string();
        env_["KESTRUM_TEST_GAME_LOG"] = game_log().string();
        // Tests that need the game to end sooner do not rely on this value: they write a file
        // named quit into the install directory.
        env_["KESTRUM_TEST_GAME_SECONDS"] = "60";
    }

    // The reverse of SetUp: the base class takes its session down while the service is still
    // running, and the service stops last.
    void TearDown() override {
        XSessionTest::TearDown();
        service_.stop();
    }

    fs::path browser_log() const { return home_ / "browser.log"; }
    fs::path game_log() const { return home_ / "game-run.log"; }
    fs::path client_dir() const { return home_ / "config/kestrumclient"; }
    fs::path token_file() const { return client_dir() / "auth_token"; }

    // Hides the base method of the same name so that tests need not name the program. A test may
    // call it again after the launcher has ended; home_ is unchanged then, so the second run finds
    // the files of the first.
    void start_app() { XSessionTest::start_app(KESTRUM_APP); }

    // Ends the launcher the way the page does, so local storage is written out.
    void quit_app() {
        // This goes through the page, so the driver must still be attached. The driver is stopped
        // only after the launcher's exit has been awaited.
        invoke("app_quit");
        auto code = wait_exit(app_, 10s);
        // Once an exit code was obtained the process is gone, so its id is forgotten before
        // stop(app_) and the tear-down look at it. After a time-out the id stays, and stop(app_)
        // still has a process to end.
        if (code) app_ = -1;
        // A time-out leaves code empty, and an empty optional never equals 0, so this one check
        // covers both a launcher that hangs and one that exits with an error.
        EXPECT_EQ(code, 0) << "the launcher did not end on app_quit";
        stop(driver_);
        stop(app_);
    }

    // The page counts as ready once #app has children. While #app is missing, the optional chain
    // yields undefined, and undefined > 0 is false, so the wait simply goes on.
    void attach_driver() { XSessionTest::attach_driver("document.querySelector('#app')?.children.length > 0"); }

    // Types `text` into the element at `xpath` (WebDriver's key input, so the page sees input events).
    ::testing::AssertionResult type(const std::string& xpath, const std::string& text) {
        auto id = element(xpath);
        if (!id) return ::testing::AssertionFailure() << "no element " << xpath;
        // WebDriver answers a successful key input with a null value and an error with an object
        // in the same field. The check therefore asks for the field first and then for null. Keys
        // are added to what the field already holds, which the reply edit in the forum test
        // depends on.
        auto r = http("POST", session_ + "/element/" + *id + "/value", Json{{"text", text}}.dump());
        if (!r || !r->contains("value") || !(*r)["value"].is_null())
            return ::testing::AssertionFailure() << "typing into " << xpath << " failed: " << (r ? r->dump() : "");
        return ::testing::AssertionSuccess();
    }

    // The text of the first element matching `selector`, blanks collapsed.
    std::string shown(const std::string& selector) {
        // The selector is pasted between single quotes in the script, so it must not contain a
        // single quote itself. Callers write attribute values without quotes or use classes only.
        const Json t = script("const e = document.querySelector('" + selector +
                              "'); return e ? e.textContent.replace(/\\s+/g, ' ').trim() : null");
        return t.is_string() ? t.get<std::string>() : "<none>";
    }

    // From the library to a game's forum tab.
    void open_forum(const std::string& game) {
        // Each click is followed by a wait for what it should bring up: the title must be this
        // game's before the forum tab is clicked, or the click could land on the page of the game
        // shown before. The game name goes into the script in single quotes, so it must not
        // contain one.
        ASSERT_TRUE(click(holding("button", "game-row", game)));
        ASSERT_TRUE(wait_page("document.querySelector('.hero-title')?.textContent.trim() === '" + game + "'"));
        ASSERT_TRUE(click("//button[@data-tab='forum']"));
        ASSERT_TRUE(wait_page("document.querySelector('.forum-panel ul[aria-label=Kategorien]')"));
    }

    void screenshot(const std::string& name) { screenshot_window(name); }

    // Signs in through the sign-in screen and the test browser; ends with the library shown.
    void sign_in() {
        // One click starts the whole round trip: the launcher opens the authorize page in the test
        // browser, the browser follows the redirect to the launcher's callback, and the page then
        // switches to the library.
        ASSERT_TRUE(click(button(kSignInButton)));
        // Generous: starting the test browser through the desktop's handler is slow on a loaded machine.
        ASSERT_TRUE(wait_page("document.querySelector('.library')", 60s))
            << "browser log:\n" << read_file(browser_log());
        // The library's frame can be there before its games are, so the rows are awaited
        // separately. Callers click a row straight afterwards.
        ASSERT_TRUE(wait_page("document.querySelectorAll('.game-row').length > 0"));
    }

    // Until the service has seen no new request for two seconds: the page's calls of the moment are done.
    void wait_until_service_quiet() {
        auto seen = service_.requests().size();
        auto since = std::chrono::steady_clock::now();
        // The result is ignored on purpose of the helper's contract: if requests never pause
        // within 60 seconds, it returns without a failure and the caller carries on.
        wait_until(
            [&] {
                // Any change of the count restarts the two seconds. With requests at 0 s and 1.5
                // s, for example, the wait ends at about 3.5 s.
                if (const auto now = service_.requests().size(); now != seen) {
                    seen = now;
                    since = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - since >= 2s;
            },
            60s);
    }

    // Gives null when nothing is stored. Text that is not valid JSON gives a discarded value
    // instead of an exception, and a discarded value is not null, so broken data cannot pass for a
    // signed-out page.
    Json stored_user() {
        const Json text = script("return localStorage.getItem('kestrum_user')");
        return text.is_string() ? Json::parse(text.get<std::string>(), nullptr, false) : Json();
    }

    // Lives in the test process, so its tokens, play sessions and recorded requests survive a
    // restart of the launcher. Tests use this to compare what happened before and after one.
    fake::FakeService service_;
};

TEST_F(EndToEnd, TheTestBrowserIsTheDesktopsHttpHandler) {
    // GIO's own answer for the test tree; a wrong tree shows here, not as a sign-in time-out.
    std::string cmd = "env LC_ALL=C.UTF-8";
    // The command gets the same variables as the launcher, each in single quotes for the shell, so
    // no value may contain a single quote. The locale set in front fixes the language and the
    // quotation marks of the output that is searched below.
    for (const auto& [k, v] : env_) cmd += " '" + k + "=" + v + "'";
    for (const std::string scheme : {"http", "https"}) {
        const fs::path out = home_ / (scheme + ".txt");
        ASSERT_EQ(std::system((cmd + " gio mime x-scheme-handler/" + scheme + " > '" + out.string() + "'").c_str()),
                  0);
        // The search text starts at the end of the quoted scheme, closing quotation mark included,
        // and runs to the end of the line. For http it is: http”: kestrum-test-browser.desktop.
        // Only the line that names the default handler has this form.
        EXPECT_NE(read_file(out).find(scheme + "”: kestrum-test-browser.desktop\n"), std::string::npos)
            << read_file(out);
    }
}

TEST_F(EndToEnd, SignInKeepsTheSessionAcrossARestartUntilTheServiceRefusesIt) {
    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(attach_driver());
    ASSERT_TRUE(element(button(kSignInButton))) << "no sign-in screen";
    // The state before sign-in is pinned down here, so that the user record and token file found
    // later can only come from this sign-in.
    EXPECT_TRUE(stored_user().is_null());
    EXPECT_FALSE(fs::exists(token_file()));
    screenshot("e2e-signin.png");

    ASSERT_NO_FATAL_FAILURE(sign_in());
    // The launcher opened the authorize page through the desktop's handler, and the callback was answered.
    const std::string log = read_file(browser_log());
    EXPECT_NE(log.find("opened " + service_.base_url() + "/oauth2/authorize?"), std::string::npos) << log;
    EXPECT_NE(log.find("callback 200"), std::string::npos) << log;
    auto authorize = service_.last_authorize();
    ASSERT_TRUE(authorize);
    // S256 is the PKCE method that sends a hash of the verifier rather than the verifier itself.
    EXPECT_EQ(authorize->code_challenge_method, "S256");
    // Only the start of the address is compared because the port is not known to the test. The
    // next check uses the full address the service received and looks for it in the browser log,
    // where the line break rules out a longer one.
    EXPECT_TRUE(authorize->redirect_uri.starts_with("http://127.0.0.1:")) << authorize->redirect_uri;
    EXPECT_NE(log.find("redirected " + authorize->redirect_uri + "\n"), std::string::npos) << log;

    EXPECT_EQ(stored_user(), (Json{{"id", "1"}, {"username", "tester"}, {"email", "tester@example.org"}}));
    EXPECT_TRUE(holds("document.querySelector('.user-name').textContent.trim() === 'tester'"));
    const auto issued = service_.issued_tokens();
    ASSERT_EQ(issued.size(), 1u);
    ASSERT_TRUE(fs::exists(token_file()));
    // The comparison sits inside EXPECT_TRUE, so a failure prints the message and not the two
    // tokens. It is exact: even a trailing line break in the file would fail.
    EXPECT_TRUE(read_file(token_file()) == issued[0]) << "the token file does not hold the issued token";
    struct stat st {};
    ASSERT_EQ(stat(token_file().c_str(), &st), 0);
    // The mask keeps the set-id and sticky bits along with the permissions, so the mode must be
    // exactly read and write for the owner and nothing else.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(client_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "the token's directory is not private";
    screenshot("e2e-signed-in.png");

    // A restart with the stored token goes straight to the library: no second sign-in.
    ASSERT_NO_FATAL_FAILURE(quit_app());
    // Forgets the requests of the first run, so that the search for an authorize call below speaks
    // only of the restarted launcher. The issued tokens are not reset by this: the count is still
    // expected to be 1 afterwards.
    service_.clear_requests();
    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(attach_driver());
    ASSERT_TRUE(wait_page("document.querySelector('.library')"));
    EXPECT_TRUE(wait_page("document.querySelectorAll('.game-row').length > 0"));
    EXPECT_FALSE(holds("document.querySelector('.login-container')"));
    EXPECT_TRUE(service_.requests_to("GET", "/oauth2/authorize").empty());
    EXPECT_EQ(service_.issued_tokens().size(), 1u);
    auto games = service_.requests_to("GET", "/api/games");
    // Must be fatal, because front() on an empty list is undefined behaviour.
    ASSERT_FALSE(games.empty());
    EXPECT_TRUE(games.front().header("Authorization") == "Bearer " + issued[0]) << "not the stored token";

    // The service refuses the token: the next call that needs the session leads back to the sign-in screen.
    // That is meant to be the click; the game page shown at start must have had its answers first, or
    // one of its calls still on the way (on a slow machine) gets there before it.
    wait_until_service_quiet();
    service_.revoke_tokens();
    if (holds("document.querySelector('.library')")) {
        // The page may switch to the sign-in screen between the check above and this click, and
        // then the row is gone. A click that fails is therefore accepted as long as the sign-in
        // screen is what took its place.
        EXPECT_TRUE(click(holding("button", "game-row", "Glass Harbor")) ||
                    holds("document.querySelector('.login-container')"));
    }
    ASSERT_TRUE(element(button(kSignInButton))) << "still signed in after a refused token";
    // The sign-in screen can appear before the clean-up is through, so the stored user and the
    // token file are each given time to vanish instead of being checked once.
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
    // Six files of 1 << 20 = 1048576 bytes make exactly 6 MiB, which is why the progress text
    // checked below can count in whole steps up to 6.0 MB.
    service_.add_synthetic_version(fake::kEmberTrailId, slug, 6, 1 << 20);
    fake::Override slow;
    // The service still sends the real file, only half a second later, so the download is slow but
    // complete and the file sizes can be checked at the end.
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
    // A piece of script, not a result: it is joined into the conditions below and looked up afresh
    // each time, so it still works after the page has replaced the button.
    const std::string action = "document.querySelector('.action-button')";
    // The size comes from the manifest; once known, the action names it.
    ASSERT_TRUE(wait_page(action + ".textContent.trim().startsWith('Installieren (')")) << text_of(".action-button");
    ASSERT_TRUE(click("//button[contains(@class,'action-button')]"));

    ASSERT_TRUE(wait_page("document.querySelector('.progress[role=progressbar]')"));
    const std::string percent = "Number(document.querySelector('.progress')?.getAttribute('aria-valuenow'))";
    // Without a progress bar the expression is NaN, and every comparison with NaN is false. The
    // wait thus goes on until a bar exists and has moved, and the check below 100 also fails if
    // the bar has already gone.
    ASSERT_TRUE(wait_page(percent + " > 0"));
    EXPECT_TRUE(holds(percent + " < 100"));
    // Progress moves a whole MiB at a time, so a running download shows 1.0 to 5.0 of 6.0 MB. A
    // text such as "Lädt herunter... (2.0 MB / 6.0 MB)" matches, while 0.0 and 6.0 do not. The
    // button must be disabled at the same moment.
    EXPECT_TRUE(holds(action + ".disabled && /^Lädt herunter\\.\\.\\. \\([1-5]\\.0 MB \\/ 6\\.0 MB\\)$/.test(" +
                      action + ".textContent.trim())"))
        << text_of(".action-button");
    screenshot("e2e-installing.png");

    ASSERT_TRUE(wait_page(action + ".textContent.trim() === 'Spielen' && !" + action + ".disabled", 30s))
        << text_of(".action-button");
    EXPECT_FALSE(holds("document.querySelector('.progress')"));
    EXPECT_FALSE(holds("document.querySelector('.hero-errors .text-error')")) << text_of(".hero-errors .text-error");

    // The registry names the new install, and the game's files are there.
    const Json config = Json::parse(read_file(client_dir() / "config.json"), nullptr, false);
    // Invalid JSON does not throw above but gives a discarded value, which is not an object, so a
    // missing or damaged file stops the test here before anything is read from it.
    ASSERT_TRUE(config.is_object()) << read_file(client_dir() / "config.json");
    ASSERT_EQ(config["installs"].size(), 1u) << config.dump();
    const Json& install = config["installs"][0];
    EXPECT_EQ(install["gameId"], fake::kEmberTrailId);
    EXPECT_EQ(install["versionSlug"], slug);
    const fs::path install_dir = install["path"].get<std::string>();
    // The prefix ends with a slash, so the install must lie inside the games directory; a
    // neighbour whose name merely starts the same way does not match.
    EXPECT_TRUE(install_dir.string().starts_with((home_ / "data/kestrumclient/games/").string())) << install_dir;
    for (const auto& f : service_.manifest(slug)) {
        std::error_code ec;
        // With an error code, file_size returns the largest possible value instead of throwing. A
        // missing file therefore shows up as a size mismatch under its own name.
        EXPECT_EQ(fs::file_size(install_dir / f.file_name, ec), f.size) << f.file_name;
    }
    // As many file requests as files in the manifest: a file fetched twice would raise the count
    // even though the result on disk looks the same.
    EXPECT_EQ(service_.requests_to("GET", file_route).size(), service_.manifest(slug).size());

    ASSERT_TRUE(click(button("Spielen")));
    ASSERT_TRUE(wait_until([&] { return fs::exists(game_log()); }, 10s)) << "the game did not start";
    const std::string run = read_file(game_log());
    EXPECT_NE(run.find("cwd=" + install_dir.string() + "\n"), std::string::npos) << run;
    auto sessions = service_.play_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    // The ticket links the two sides: what the started game received must be the ticket of the one
    // session the service has on record.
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
    // The count is unchanged, so the second start was refused without opening another session on
    // the service.
    EXPECT_EQ(service_.play_sessions().size(), 1u);

    // The game ends: the launcher stops its play session.
    write_text(install_dir / "quit", "");
    EXPECT_TRUE(wait_until(
        [&] {
            auto s = service_.play_sessions();
            // The size is checked first, so s[0] is not touched when the list is empty, and an
            // unexpected second session keeps the condition false.
            return s.size() == 1 && s[0].stopped;
        },
        10s))
        << "the play session was not stopped";
    // Stopped once and not repeatedly: a second stop call for the same session would leave its
    // state the same but show in this count.
    EXPECT_EQ(service_.requests_to("POST", "/api/playtime/stop/" + std::to_string(sessions[0].id)).size(), 1u);
    EXPECT_FALSE(holds("document.querySelector('.login-container')"));
}


TEST_F(EndToEnd, ForumReadWithoutRightsThenWriteReplyVoteAndReport) {
    const std::string community = "/api/community/games/ember-trail/forum";
    // Set before the launcher starts, so the forum's first answer already says that this player
    // may not write.
    service_.set_forum_reason("ember-trail", "NO_ACCESS");

    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(attach_driver());
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_NO_FATAL_FAILURE(open_forum("Ember Trail"));

    // Reading needs no rights: the public pages go out without the token.
    EXPECT_TRUE(wait_page("document.querySelector('.forum-panel .forum-gate')"));
    EXPECT_EQ(shown(".forum-panel .forum-gate"), "Schreiben und abstimmen können die Tester von Ember Trail.");
    EXPECT_FALSE(holds("document.querySelector('.forum-panel .page-head .btn-primary')"));
    auto overview = service_.requests_to("GET", "/api/public/games/ember-trail/forum");
    // Without this the loop below would pass on an empty list and prove nothing about the token.
    ASSERT_FALSE(overview.empty());
    for (const auto& r : overview) EXPECT_FALSE(r.has_header("Authorization"));
    EXPECT_TRUE(wait_page("document.querySelectorAll('.forum-panel .latest-block .thread-row').length > 0"));
    screenshot("e2e-forum-overview.png");

    ASSERT_TRUE(click(holding("button", "category", "Ideen")));
    ASSERT_TRUE(wait_page("document.querySelectorAll('.forum-panel .thread-row').length > 0"));
    ASSERT_TRUE(click(button("Meiste Stimmen")));
    // Matches the query string to show that sorting is asked of the service, from the first page
    // on, and not done on the rows already loaded.
    EXPECT_TRUE(service_.wait_for(
        [](const fake::RecordedRequest& r) { return r.query == "sort=votes&page=0&size=25"; }, 5s));
    ASSERT_TRUE(click(holding("button", "thread-row", "Mehr Speicherplätze")));
    ASSERT_TRUE(wait_page("document.querySelector('.forum-thread h1')?.textContent.trim() === 'Mehr Speicherplätze'"));
    EXPECT_TRUE(wait_page("document.querySelectorAll('.forum-thread .reply').length === 2"));
    EXPECT_EQ(shown(".forum-thread .composer .forum-gate"), "Schreiben und abstimmen können die Tester von Ember Trail.");
    EXPECT_FALSE(holds("document.querySelector('.forum-thread .vote-card button')"));
    auto thread = service_.requests_to("GET", community + "/threads/11");
    ASSERT_FALSE(thread.empty());
    EXPECT_EQ(thread.back().query, "page=0");
    // The thread is fetched from the community address with the token, unlike the public overview
    // checked above. back() takes the latest request for this thread.
    EXPECT_TRUE(thread.back().header("Authorization").starts_with("Bearer "));
    screenshot("e2e-forum-thread.png");

    // Signed in again with the rights to write.
    ASSERT_TRUE(click(button("Abmelden")));
    ASSERT_TRUE(element(button(kSignInButton)));
    // Changed between signing out and signing in, so the new session starts with the right to
    // write and the form is offered at once.
    service_.set_forum_reason("ember-trail", std::nullopt);
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_NO_FATAL_FAILURE(open_forum("Ember Trail"));
    ASSERT_TRUE(click(button("Neues Thema")));
    ASSERT_TRUE(wait_page("document.querySelector('.forum-new-thread select')?.value === 'ideas'"));
    // The extra blanks are there for the check of the sent body: the title must arrive as "Ein
    // Thema aus dem Test", trimmed at both ends and with the three blanks after "Ein" reduced to
    // one.
    ASSERT_TRUE(type("//div[contains(@class,'forum-new-thread')]//input", "  Ein   Thema aus dem Test "));
    ASSERT_TRUE(type("//div[contains(@class,'forum-new-thread')]//textarea", "Hallo **Welt**"));
    // The counter counts the Markdown as typed: 5 letters, 1 blank, 2 asterisks, 4 letters and 2
    // asterisks make 14.
    EXPECT_EQ(shown(".forum-new-thread .counter"), "14 / 10000");
    screenshot("e2e-forum-compose.png");
    ASSERT_TRUE(click(button("Thema veröffentlichen")));
    ASSERT_TRUE(wait_page("document.querySelector('.forum-thread h1')?.textContent.trim() === 'Ein Thema aus dem Test'"));
    auto created = service_.requests_to("POST", community + "/threads");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].body, R"({"category":"ideas","title":"Ein Thema aus dem Test","body":"Hallo **Welt**"})");
    EXPECT_TRUE(created[0].header("Authorization").starts_with("Bearer "));
    EXPECT_TRUE(holds("document.querySelector('.forum-thread .forum-post.opening .post-body strong')?.textContent === 'Welt'"));

    ASSERT_TRUE(type("//section[contains(@class,'composer')]//textarea", "Meine Antwort aus dem Test"));
    ASSERT_TRUE(click(button("Antwort senden")));
    ASSERT_TRUE(wait_page("[...document.querySelectorAll('.forum-thread .reply')].some(r => "
                          "r.textContent.includes('Meine Antwort aus dem Test'))"));
    EXPECT_TRUE(wait_page("document.querySelector('.forum-thread .composer textarea')?.value === ''"));

    // Edit the reply, then delete it: its place reads "deleted by its author".
    const Json own_id = script("return [...document.querySelectorAll('.forum-thread .reply')].find(r => "
                               "r.textContent.includes('Meine Antwort aus dem Test'))?.id ?? null");
    ASSERT_TRUE(own_id.is_string());
    const std::string own = "//div[@id='" + own_id.get<std::string>() + "']";
    ASSERT_TRUE(click(own + "//button[normalize-space(.)='Bearbeiten']"));
    // The keys go to the end of the text already in the field, so only the addition is typed and
    // the saved reply reads "Meine Antwort aus dem Test (ergänzt)".
    ASSERT_TRUE(type(own + "//textarea", " (ergänzt)"));
    ASSERT_TRUE(click(own + "//button[normalize-space(.)='Speichern']"));
    ASSERT_TRUE(wait_page("document.getElementById('" + own_id.get<std::string>() +
                          "')?.querySelector('.post-body')?.textContent.includes('Meine Antwort aus dem Test (ergänzt)')"));
    ASSERT_TRUE(click(own + "//button[normalize-space(.)='Löschen']"));
    ASSERT_TRUE(click(own + "//button[normalize-space(.)='Ja, löschen']"));
    ASSERT_TRUE(wait_page("document.getElementById('" + own_id.get<std::string>() +
                          "')?.querySelector('.placeholder')?.textContent.trim() === 'Vom Verfasser gelöscht.'"));
    // The raw string below needs its own delimiter j, since the body contains a closing
    // parenthesis followed by a quotation mark, which would end a plain raw string early.
    EXPECT_TRUE(service_.wait_for([](const fake::RecordedRequest& r) {
        return r.method == "PATCH" && r.path.find("/replies/") != std::string::npos &&
               r.body == R"j({"body":"Meine Antwort aus dem Test (ergänzt)"})j";
    }, 5s));

    ASSERT_TRUE(click(button("Dafür stimmen")));
    ASSERT_TRUE(wait_page("document.querySelector('.vote-count strong')?.textContent.trim() === '1'"));
    // The button now offers to take the vote back, so the page shows the player's own vote as well
    // as the new total.
    EXPECT_TRUE(element(button("Stimme zurücknehmen")));
    EXPECT_TRUE(service_.wait_for([](const fake::RecordedRequest& r) {
        return r.method == "PUT" && r.path.ends_with("/vote") && r.body.empty();
    }, 5s));

    // Report another player's thread, with a reason and a comment.
    // The page's tab bar stays on top while it scrolls: go up before using the breadcrumb.
    script("document.querySelector('.game-page').scrollTo(0, 0)");
    ASSERT_TRUE(click("//nav[@aria-label='Pfad']/button[normalize-space(.)='Forum']"));
    ASSERT_TRUE(click(holding("button", "thread-row", "Tipps für Level 3?")));
    ASSERT_TRUE(wait_page("document.querySelector('.forum-thread h1')?.textContent.trim() === 'Tipps für Level 3?'"));
    // Several buttons can carry the label "Melden". This one is limited to the thread's own
    // actions, and the one that sends the report is limited to the form.
    ASSERT_TRUE(click("//div[@data-actions='thread']//button[normalize-space(.)='Melden']"));
    ASSERT_TRUE(click("//div[contains(@class,'report-form')]//label[normalize-space(.)='Beleidigend oder unfreundlich']"));
    ASSERT_TRUE(type("//div[contains(@class,'report-form')]//textarea", "  Bitte ansehen  "));
    ASSERT_TRUE(click("//div[contains(@class,'report-form')]//button[normalize-space(.)='Melden']"));
    ASSERT_TRUE(wait_page("document.querySelector('.forum-thread .sent')"));
    auto reports = service_.requests_to("POST", community + "/reports");
    ASSERT_EQ(reports.size(), 1u);
    // The label chosen in the form is sent as the code OFFENSIVE, and the comment arrives without
    // the blanks typed around it.
    EXPECT_EQ(reports[0].body, R"({"threadId":22,"reason":"OFFENSIVE","comment":"Bitte ansehen"})");
}


TEST_F(EndToEnd, ForumPagesRepliesShowsGatesAndCopiesTheLink) {
    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(attach_driver());
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_NO_FATAL_FAILURE(open_forum("Ember Trail"));

    // 120 replies, 50 a page.
    ASSERT_TRUE(click(holding("button", "category", "Allgemein")));
    ASSERT_TRUE(click(holding("button", "thread-row", "Speicherstände in der Cloud?")));
    ASSERT_TRUE(wait_page("document.querySelectorAll('.forum-thread .reply').length === 50"));
    EXPECT_EQ(shown(".forum-thread button.more"), "Weitere Antworten (50 von 120)");
    ASSERT_TRUE(click(button("Weitere Antworten (50 von 120)")));
    ASSERT_TRUE(wait_page("document.querySelectorAll('.forum-thread .reply').length === 100"));
    ASSERT_TRUE(click(button("Weitere Antworten (100 von 120)")));
    ASSERT_TRUE(wait_page("document.querySelectorAll('.forum-thread .reply').length === 120"));
    EXPECT_FALSE(holds("document.querySelector('.forum-thread button.more')"));
    std::vector<std::string> pages;
    for (const auto& r : service_.requests_to("GET", "/api/community/games/ember-trail/forum/threads/23"))
        pages.push_back(r.query);
    // Three pages, each asked for once and in order: 50 + 50 + 20 = 120 replies. A page loaded
    // twice or skipped would show here even if the number on screen were right.
    EXPECT_EQ(pages, (std::vector<std::string>{"page=0", "page=1", "page=2"}));

    script("document.querySelector('.game-page').scrollTo(0, 0)");
    ASSERT_TRUE(click(button("Link kopieren")));
    EXPECT_TRUE(wait_page("document.querySelector('.share-card .btn-secondary')?.textContent.trim() === 'Link kopiert'"));
    // The confirmation is temporary: the button has to return to its first label within 5 seconds.
    EXPECT_TRUE(wait_page("document.querySelector('.share-card .btn-secondary')?.textContent.trim() === 'Link kopieren'",
                          5s));

    // A locked thread: the LOCKED gate in place of the reply form.
    script("document.querySelector('.game-page').scrollTo(0, 0)");
    ASSERT_TRUE(click("//nav[@aria-label='Pfad']/button[normalize-space(.)='Allgemein']"));
    ASSERT_TRUE(click(holding("button", "thread-row", "Willkommen im Forum")));
    ASSERT_TRUE(wait_page("document.querySelector('.forum-thread .composer .forum-gate')"));
    EXPECT_EQ(shown(".forum-thread .composer .forum-gate"),
              "Das Thema ist geschlossen. Neue Antworten schreibt nur noch das Team.");
    // Joining the labels checks their number, order and text in one comparison.
    EXPECT_TRUE(holds("[...document.querySelectorAll('.forum-thread .pills .tag')].map(t => t.textContent.trim())"
                      ".join('|') === 'Angeheftet|Geschlossen'"));
}

TEST_F(EndToEnd, ABlockedPlayerReadsButWritesNothing) {
    service_.set_forum_reason("ember-trail", "BLOCKED", "2027-01-02T18:30:00+01:00");
    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(attach_driver());
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_NO_FATAL_FAILURE(open_forum("Ember Trail"));
    EXPECT_TRUE(wait_page("document.querySelector('.forum-panel .forum-gate')"));
    // The end of the block in the page's own date format and time zone.
    const std::string gate = shown(".forum-panel .forum-gate");
    // Only the year is compared, since day and hour depend on the time zone of the machine. The
    // moment is 17:30 UTC on 2 January, which lies in 2027 in every time zone.
    EXPECT_TRUE(gate.starts_with("Dein Konto ist im Forum bis ") && gate.find("2027") != std::string::npos &&
                gate.ends_with(" Uhr gesperrt. Lesen kannst du weiter. Fragen dazu beantwortet das Team, wenn du ihm "
                               "Feedback schickst."))
        << gate;
    ASSERT_TRUE(click(holding("button", "thread-row", "Mehr Speicherplätze")));
    ASSERT_TRUE(wait_page("document.querySelector('.forum-thread .vote-hint')"));
    EXPECT_EQ(shown(".forum-thread .vote-hint"), "Gesperrte Konten können nicht abstimmen.");
    EXPECT_FALSE(holds("[...document.querySelectorAll('.forum-thread button')].some(b => b.textContent.trim() === 'Melden')"));
}

// A second loopback server that only counts what reaches it: nothing of a hostile post may.
class CountingServer {
public:
    CountingServer() {
        // The pattern matches every path, and the answer is a success, so a picture or form that
        // got through would be counted whatever its address was.
        server_.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
            ++hits_;
            res.set_content("x", "text/plain");
        });
        server_.Post(".*", [this](const httplib::Request&, httplib::Response& res) {
            ++hits_;
            res.set_content("x", "text/plain");
        });
        // Binding happens in the constructor and only the accept loop moves to the thread, so
        // origin() has its final port as soon as the object exists.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~CountingServer() {
        // Stopping makes the loop in the thread return, which lets join() finish. Destroying the
        // thread object without joining it would end the whole test program.
        server_.stop();
        thread_.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int hits() const { return hits_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    // Atomic because the handlers count on the server's threads while the test reads from its own.
    std::atomic<int> hits_{0};
};

TEST_F(EndToEnd, AHostileThreadRunsNothingLoadsNothingAndNeverNavigates) {
    // Created first because the service needs its address before the hostile posts are served.
    CountingServer second;
    service_.set_hostile_origin(second.origin());
    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(attach_driver());
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_NO_FATAL_FAILURE(open_forum("Ember Trail"));
    // Taken once the forum is open, as the address that must still be current after both links
    // have been clicked.
    const std::string start = script("return location.href").get<std::string>();

    // Its title and author are text in the list, never markup.
    const std::string row = "//button[contains(@class,'thread-row')][.//*[contains(@class,'title')]"
                            "[starts-with(normalize-space(.),'<script>')]]";
    ASSERT_TRUE(element(row)) << "no hostile thread in the newest threads";
    // Dumping the title as JSON turns it into a valid script string with its quotation marks
    // escaped, so the comparison is with the exact title and nothing in it can break the script.
    EXPECT_TRUE(holds("[...document.querySelectorAll('.thread-row .title')].some(t => "
                      "t.textContent === " + Json(fake::kHostileTitle).dump() + ")"));
    ASSERT_TRUE(click(row));
    ASSERT_TRUE(wait_page("document.querySelectorAll('.forum-thread .reply').length >= 2"));
    EXPECT_EQ(text_of(".forum-thread h1"), fake::kHostileTitle);

    const std::string bodies = "document.querySelectorAll('.forum-thread .post-body')";
    // The opening post and at least two replies. Without this the checks below would also pass on
    // a page that shows no content.
    EXPECT_TRUE(holds(bodies + ".length >= 3"));
    // Only the text elements of player content are left, with href and title only.
    const Json strays = script(
        "return [...document.querySelectorAll('.forum-thread .post-body *')].filter(e => "
        "!['P','BR','HR','H1','H2','H3','H4','H5','H6','UL','OL','LI','STRONG','EM','DEL',"
        "'BLOCKQUOTE','CODE','PRE','A'].includes(e.tagName) || "
        "[...e.attributes].some(a => a.name !== 'href' && a.name !== 'title' && "
        "!(a.name === 'class' && ['markdown-plain', 'markdown-shortened'].includes(a.value)))).map(e => "
        "e.outerHTML.slice(0, 120))");
    EXPECT_EQ(strays, Json::array()) << strays.dump();
    // Reads the attribute as written, not the resolved address: a relative link would resolve to
    // the page's own scheme and could hide what the post contained.
    EXPECT_TRUE(holds("![...document.querySelectorAll('.forum-thread .post-body a[href]')].some(a => "
                      "!/^https?:/i.test(a.getAttribute('href')))"));
    // svg is searched for only within the post bodies, while the other elements must be absent
    // from the whole thread view.
    EXPECT_TRUE(holds("!document.querySelector('.forum-thread img, .forum-thread iframe, .forum-thread form, "
                      ".forum-thread math, .forum-thread .post-body svg, .forum-thread script')"));
    // The nested lists were too deep to parse: they show as plain text, shortened to the size limit.
    EXPECT_TRUE(holds("[...document.querySelectorAll('.forum-thread .reply')].some(r => "
                      "(r.querySelector('.markdown-plain')?.textContent.length ?? 0) > 15000 && "
                      "r.querySelector('.markdown-shortened'))"));
    screenshot("e2e-forum-hostile.png");
    // However deep it nests, the text wraps: the page never grows wider than its window.
    EXPECT_TRUE(holds("document.querySelector('.game-page').scrollWidth <= document.querySelector('.game-page').clientWidth"));

    // A link opens the system browser; the web view stays on the page.
    ASSERT_TRUE(click("//div[contains(@class,'post-body')]//a[normalize-space(.)='Ziel im neuen Fenster']"));
    EXPECT_TRUE(wait_until([&] { return read_file(browser_log()).find("opened https://example.org/ziel") !=
                                        std::string::npos; }, 5s))
        << read_file(browser_log());
    ASSERT_TRUE(click("//div[contains(@class,'post-body')]//a[normalize-space(.)='javascript']"));
    // This link must do nothing, so there is no event to wait for. The pause gives an unwanted
    // navigation or script time to happen before the checks below.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(script("return location.href").get<std::string>(), start);
    EXPECT_TRUE(holds("window.__forumPwned === undefined"));
    EXPECT_EQ(second.hits(), 0);
    EXPECT_EQ(read_file(browser_log()).find("javascript"), std::string::npos) << read_file(browser_log());
}

// The community panels of a game page against the fake service: a poll, feedback with the team,
// a notification and its target, a news post and an idea from the roadmap.
TEST_F(EndToEnd, CommunityPanelsOfAGamePage) {
    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(attach_driver());
    ASSERT_NO_FATAL_FAILURE(sign_in());
    // Hides the fixture's method of the same name and reports failures itself instead of returning
    // a result. ASSERT macros need a function that returns nothing, which this lambda is.
    auto type = [&](const std::string& xpath, const std::string& text) {
        auto id = element(xpath);
        ASSERT_TRUE(id) << "no field " << xpath;
        auto r = http("POST", session_ + "/element/" + *id + "/value", Json{{"text", text}}.dump());
        ASSERT_TRUE(r && (*r)["value"].is_null()) << (r ? r->dump() : "");
    };

    // The overview: polls, news cards, history and side cards; the bell counts the unread three.
    ASSERT_TRUE(click(holding("button", "game-row", "Ember Trail")));
    ASSERT_TRUE(wait_page("document.querySelector('[data-panel=overview] .poll-card')"));
    ASSERT_TRUE(wait_page("document.querySelectorAll('.news-card').length === 3"));
    // The starting value for later: opening one unread notification must bring the badge from 3
    // down to 2.
    EXPECT_TRUE(wait_page("document.querySelector('.bell-button .badge')?.textContent.trim() === '3'"));
    EXPECT_TRUE(holds("document.querySelector('[data-section=news] .section-head .btn-link').textContent.trim() === "
                      "'Alle 12 ansehen →'"));
    EXPECT_TRUE(holds("document.querySelector('[data-card=roadmap] .section-label').textContent === 'Gerade in Arbeit'"));
    screenshot("e2e-overview.png");

    // Answer the open single-choice poll; no version is installed, so no versionSlug goes along.
    const std::string poll = "//article[@data-poll-key='difficulty-1-2']";
    ASSERT_TRUE(click(poll + "//label[.//*[self::span or self::bdi][normalize-space(.)='Genau richtig']]"));
    ASSERT_TRUE(click(poll + "//button[normalize-space(.)='Antworten']"));
    ASSERT_TRUE(wait_page("document.querySelector('[data-poll-key=difficulty-1-2] .thanks')"));
    EXPECT_TRUE(wait_page("document.querySelectorAll('[data-poll-key=difficulty-1-2] .result').length === 3"));
    auto answers = service_.requests_to("POST", "/api/games/1/polls/difficulty-1-2/answer");
    ASSERT_EQ(answers.size(), 1u);
    // The service gets the key of the option, not its label, and an untouched comment goes along
    // as null instead of being left out.
    EXPECT_EQ(answers[0].body, R"({"options":["right"],"comment":null})");
    EXPECT_EQ(answers[0].query, "");
    script("document.querySelector('[data-section=news]').scrollIntoView()");
    screenshot("e2e-overview-news.png");

    // A notification about a team reply opens that conversation, marked read locally and on the service.
    ASSERT_TRUE(click("//button[contains(@class,'bell-button')]"));
    // The panel lists 20 entries, while its foot names the full number, 23, and points to the
    // website for the rest.
    ASSERT_TRUE(wait_page("document.querySelectorAll('.notification-bell .entry').length === 20"));
    EXPECT_TRUE(holds("document.querySelector('.notification-bell .foot').textContent.trim() === "
                      "'Alle 23 auf der Website'"));
    screenshot("e2e-notifications.png");
    ASSERT_TRUE(click(holding("button", "entry", "Das Team hat auf dein Feedback geantwortet.")));
    ASSERT_TRUE(wait_page("document.querySelector('.page-title')?.textContent === 'Feedback zu Ember Trail'"));
    // The mark for new messages must stay visible although opening the conversation reports it as
    // read. It is checked again after the answer is sent.
    ASSERT_TRUE(wait_page("document.querySelector('[data-message-id=\"5012\"] .tag.new')"));
    EXPECT_TRUE(wait_page("document.querySelector('.bell-button .badge')?.textContent.trim() === '2'"));
    EXPECT_TRUE(service_.wait_for("POST", "/api/users/me/notifications/801/read", 5s));
    EXPECT_TRUE(service_.wait_for("POST", "/api/users/me/feedback/501/read", 5s));

    // Answer the team.
    type("//div[contains(@class,'answer-form')]//textarea", "Eine Creative X, danke!");
    ASSERT_TRUE(click("//div[contains(@class,'answer-form')]//button[normalize-space(.)='Antworten']"));
    ASSERT_TRUE(wait_page("document.querySelectorAll('.messages .message').length === 3"));
    auto sent = service_.requests_to("POST", "/api/users/me/feedback/501/messages");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"body":"Eine Creative X, danke!"})");
    EXPECT_TRUE(holds("document.querySelector('[data-message-id=\"5012\"] .tag.new') !== null"));
    screenshot("e2e-feedback-conversation.png");

    // Send a new feedback: without an installed version the body has no versionSlug.
    ASSERT_TRUE(click("//nav[contains(@class,'breadcrumb')]/button[normalize-space(.)='Feedback']"));
    ASSERT_TRUE(wait_page("document.querySelectorAll('.feedback-entry').length === 3"));
    screenshot("e2e-feedback-list.png");
    type("//div[contains(@class,'new-feedback')]//textarea", "  Die Karte ist zu dunkel.  ");
    ASSERT_TRUE(click(button("Feedback senden")));
    // Sending leads straight into the new conversation, so the title and the player's own message
    // are awaited together; the title alone was already seen in the conversation opened before.
    ASSERT_TRUE(wait_page("document.querySelector('.page-title')?.textContent === 'Feedback zu Ember Trail' && "
                          "document.querySelector('.message.own .prose')?.textContent.includes('Die Karte ist zu dunkel.')"));
    auto created = service_.requests_to("POST", "/api/users/me/feedback");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].body, R"({"gameId":1,"text":"Die Karte ist zu dunkel.","source":"LAUNCHER"})");

    // A news notification opens its post; opening the tab marks the game's news notifications read.
    ASSERT_TRUE(click("//button[contains(@class,'bell-button')]"));
    ASSERT_TRUE(wait_page("document.querySelectorAll('.notification-bell .entry').length === 20"));
    // The entry lies further down the panel's scrolling list.
    script("[...document.querySelectorAll('.notification-bell .entry')].find(e => e.textContent.includes("
           "'Neu: Das Frühlings-Update')).scrollIntoView({block: 'center'})");
    ASSERT_TRUE(click(holding("button", "entry", "Neu: Das Frühlings-Update")));
    ASSERT_TRUE(wait_page("document.querySelector('.post-title')?.textContent === 'Das Frühlings-Update'"));
    EXPECT_TRUE(holds("document.querySelector('.post-body h1')?.textContent === 'Frühling'"));
    EXPECT_FALSE(holds("document.querySelector('.post-body script')"));
    EXPECT_TRUE(element(button("Auf der Website öffnen")));
    auto marked = service_.wait_for(
        [](const fake::RecordedRequest& r) {
            // The kind parameter appears twice, so a single request covers both kinds of news
            // notification for this game and leaves its others alone.
            return r.path == "/api/users/me/notifications/read" && r.query == "gameId=1&kind=NEWS_POST&kind=RELEASE";
        },
        5s);
    EXPECT_TRUE(marked);
    for (const auto& r : service_.requests_to("GET", "/api/public/games/ember-trail/news/fruehlings-update"))
        EXPECT_FALSE(r.has_header("Authorization"));
    ASSERT_TRUE(click("//button[normalize-space(.)='← Alle Neuigkeiten']"));
    ASSERT_TRUE(click(button("Ältere Neuigkeiten laden")));
    // Loading the older posts brings the list to the 12 that the overview's link announced, and
    // with nothing left to fetch the button disappears.
    ASSERT_TRUE(wait_page("document.querySelectorAll('.news-entry').length === 12"));
    EXPECT_FALSE(holds("document.querySelector('.news-panel .more')"));

    // The roadmap without the dropped milestone; an idea opens its forum thread.
    ASSERT_TRUE(click("//button[@data-tab='roadmap']"));
    ASSERT_TRUE(wait_page("document.querySelectorAll('.roadmap-panel .section-label').length === 4"));
    EXPECT_TRUE(holds("[...document.querySelectorAll('.roadmap-panel .section-label')].map(e => e.textContent).join('|') "
                      "=== 'Geschafft|Jetzt|Als Nächstes|Später'"));
    EXPECT_FALSE(holds("document.querySelector('.roadmap-panel').textContent.includes('Winter-Event')"));
    EXPECT_TRUE(holds("document.querySelector('.progress-line').textContent.trim() === '1 von 4 fertig'"));
    screenshot("e2e-roadmap.png");
    // Thread 11 is the same idea that the forum test opens from its category, reached here from
    // the roadmap.
    ASSERT_TRUE(click("//div[contains(@class,'community')]//button[@data-thread-id='11']"));
    EXPECT_TRUE(wait_page("document.querySelector('[data-tab=forum]')?.getAttribute('aria-selected') === 'true'"));
    EXPECT_TRUE(holds("document.querySelector('[data-panel=forum], .forum-panel') !== null"));
}

}  // namespace

// Large enough that the library's 1440x900 preset is not capped, and that it stays on the screen even
// when placed from the sign-in screen's centre.
int main(int argc, char** argv) { return harness::run_x_tests(argc, argv, "1920x1200x24"); }

namespace {

// A launcher that is told to end (SIGTERM) closes its game's session; one killed while its game runs
// leaves the next launcher knowing the game: no second copy, and the session ends with the game.
TEST_F(EndToEnd, SessionsOutliveNeitherATerminatedNorAKilledLauncher) {
    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(attach_driver());
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_TRUE(click(button("Bibliothek")));
    ASSERT_TRUE(click("//button[contains(@class,'game-card')][.//*[normalize-space(.)='Ember Trail']]"));
    const std::string action = "document.querySelector('.action-button')";
    // No version is added and no delay set in this test, so it installs what the service offers by
    // itself and does not look at the progress.
    ASSERT_TRUE(wait_page(action + ".textContent.trim().startsWith('Installieren (')")) << text_of(".action-button");
    ASSERT_TRUE(click("//button[contains(@class,'action-button')]"));
    ASSERT_TRUE(wait_page(action + ".textContent.trim() === 'Spielen' && !" + action + ".disabled", 30s));
    const Json config = Json::parse(read_file(client_dir() / "config.json"), nullptr, false);
    ASSERT_TRUE(config.is_object() && config["installs"].size() == 1u) << config.dump();
    const fs::path install_dir = config["installs"][0]["path"].get<std::string>();
    // Sessions are numbered in the order they were started: 0 belongs to the launcher ended by
    // SIGTERM and 1 to the one that is killed. The size check keeps the access within the list.
    auto session_stopped = [&](std::size_t index) {
        return wait_until(
            [&] {
                auto s = service_.play_sessions();
                return s.size() > index && s[index].stopped;
            },
            10s);
    };
    auto play = [&] {
        // The log of the run before must go first. Otherwise the file would already exist and the
        // wait below would end before the new game had started.
        fs::remove(game_log());
        EXPECT_TRUE(click(button("Spielen")));
        EXPECT_TRUE(wait_until([&] { return fs::exists(game_log()); }, 10s)) << "the game did not start";
    };

    play();
    ASSERT_EQ(::kill(app_, SIGTERM), 0);
    auto code = wait_exit(app_, 10s);
    // As in quit_app, the id of a process that has ended is forgotten, so nothing later acts on
    // it.
    if (code) app_ = -1;
    EXPECT_EQ(code, 0);
    stop(driver_);
    EXPECT_TRUE(session_stopped(0)) << "SIGTERM left the session open";
    write_text(install_dir / "quit", "");  // that game ends; the quit forgot it, as a normal quit does
    // Time for the game to notice the file. It is removed afterwards because the next game runs in
    // the same directory and would otherwise end right after its start.
    std::this_thread::sleep_for(500ms);
    fs::remove(install_dir / "quit");

    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(attach_driver());
    ASSERT_TRUE(wait_page("document.querySelectorAll('.game-card, .game-row').length > 0"));
    ASSERT_TRUE(click("//button[contains(@class,'game-row')][.//span[normalize-space(.)='Ember Trail']]"));
    ASSERT_TRUE(wait_page(action + ".textContent.trim() === 'Spielen' && !" + action + ".disabled", 30s));
    play();
    ASSERT_EQ(service_.play_sessions().size(), 2u);
    ::kill(app_, SIGKILL);
    // SIGKILL cannot be caught, so the launcher had no chance to close its session. This call then
    // clears up the dead process before a new launcher is started.
    stop(app_);
    stop(driver_);
    // The session must still be open here; only then does its end further down show that the next
    // launcher took care of it.
    EXPECT_FALSE(service_.play_sessions()[1].stopped);

    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(attach_driver());
    ASSERT_TRUE(click("//button[contains(@class,'game-row')][.//span[normalize-space(.)='Ember Trail']]"));
    ASSERT_TRUE(wait_page(action + ".textContent.trim() === 'Spielen' && !" + action + ".disabled", 30s));
    // Clicked directly and not through play(), which expects a new game log: this start is meant
    // to be refused because the game of the killed launcher is still running.
    ASSERT_TRUE(click(button("Spielen")));
    EXPECT_TRUE(wait_page("document.querySelector('.hero-errors .text-error')?.textContent.trim() === "
                          "'Das Spiel läuft bereits'"))
        << text_of(".hero-errors .text-error");
    EXPECT_EQ(service_.play_sessions().size(), 2u);
    EXPECT_FALSE(service_.play_sessions()[1].stopped);
    write_text(install_dir / "quit", "");
    // The launcher now running did not start this game, yet it must notice its end and close the
    // session that its predecessor opened.
    EXPECT_TRUE(session_stopped(1)) << "the killed launcher's session stayed open after its game ended";
    ASSERT_NO_FATAL_FAILURE(quit_app());
}

}  // namespace
