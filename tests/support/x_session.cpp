/*
 * Brings up one Xvfb for the run of a GoogleTest program and gives each test its own folders,
 * environment and inspector port. A test calls start_app first, then attach_driver, which finds
 * the page through that port and stores the session URL in session_. The page helpers post to this
 * URL: holds builds on script, wait_page polls holds through wait_until, and click looks its
 * element up through element. Without a session they have nothing to talk to.
 */
#include "support/x_session.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace harness {

namespace fs = std::filesystem;

// pid_ is stored before the first assertion, so TearDown knows the process even when a later step
// fails.
void XServer::SetUp() {
    std::string display;
    pid_ = start_xvfb(screen_, display);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    // Has to come before XOpenDisplay(nullptr), which takes the display's name from this variable.
    setenv("DISPLAY", display.c_str(), 1);
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
}

void XServer::TearDown() {
    // The connection is closed while its server still runs; clearing display_ keeps display() from
    // handing out a closed one.
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    stop(pid_);
}

int run_x_tests(int argc, char** argv, const std::string& screen) {
    ::testing::InitGoogleTest(&argc, argv);
    // A write to a socket or pipe whose other end has gone then returns an error instead of
    // killing the test program.
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    ::testing::AddGlobalTestEnvironment(new XServer(screen));
    return RUN_ALL_TESTS();
}

std::string artifacts_dir() {
    const char* dir = std::getenv("KESTRUM_ARTIFACTS");
    // An empty variable counts as unset.
    std::string out = dir && *dir ? dir : KESTRUM_SOURCE_DIR "/artifacts";
    fs::create_directories(out);
    return out;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // kSlowdown stretches every deadline given here, so callers pass the time for a normal build.
    // The steady clock ignores changes of the system time.
    const auto end = std::chrono::steady_clock::now() + timeout * kSlowdown;
    while (true) {
        // Tested before the deadline, so `done` runs at least once, even with a timeout of 0. With
        // 120 ms and a slowdown of 1 it runs at about 0, 50, 100 and 150 ms, then the wait gives
        // up.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

void XSessionTest::SetUp() {
    for (const char* sub : {"config", "data", "cache", "run"}) fs::create_directories(home_ / sub);
    // Replaces whatever the umask left with 0700, the mode the XDG rules demand of a runtime
    // folder.
    fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    // Chosen before the launcher starts: its environment and the driver's --target must name the
    // same port.
    inspector_port_ = free_port();
    // Handed over when start_app spawns the launcher, so a derived SetUp or a test can add entries
    // until then.
    env_ = {{"HOME", home_.string()},
            {"XDG_CONFIG_HOME", (home_ / "config").string()},
            {"XDG_DATA_HOME", (home_ / "data").string()},
            {"XDG_CACHE_HOME", (home_ / "cache").string()},
            {"XDG_RUNTIME_DIR", (home_ / "run").string()},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
            {"KESTRUM_AUTOMATION", "1"},
            {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector_port_)}};
}

void XSessionTest::TearDown() {
    stop(driver_);
    stop(app_);
}

void XSessionTest::start_app(const std::string& exe, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), args.begin(), args.end());
    app_ = spawn(argv, env_, stderr_log().string());
    // A failed ASSERT leaves only this function; callers need ASSERT_NO_FATAL_FAILURE to stop as
    // well.
    ASSERT_GT(app_, 0);
    Display* d = XServer::display();
    ASSERT_TRUE(wait_until([&] { return !windows_named(d, kWindowTitle).empty(); }, 20s)) << "no window appeared";
    window_ = windows_named(d, kWindowTitle).front();
}

void XSessionTest::attach_driver(const std::string& ready) {
    // A second port, on which the driver takes the test's requests; inspector_port_ is the one it
    // uses to reach the launcher.
    const int port = free_port();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    driver_ = spawn({"/usr/bin/WebKitWebDriver", "--target=127.0.0.1:" + std::to_string(inspector_port_),
                     "--port=" + std::to_string(port)},
                    {});
    ASSERT_GT(driver_, 0);
    std::optional<Json> session;
    ASSERT_TRUE(wait_until(
        [&] {
            // No session is requested until the driver answers at all; until then each poll ends
            // here.
            if (!http("GET", base + "/status")) return false;
            auto created = http("POST", base + "/session", R"({"capabilities":{"alwaysMatch":{}}})");
            // An error answer also has a `value`, but no sessionId in it, so it leads to another
            // try.
            if (created && created->contains("value") && (*created)["value"].contains("sessionId"))
                session = created;
            return session.has_value();
        },
        10s))
        << "no WebDriver session";
    // Set before the wait below, since holds posts to this URL.
    session_ = base + "/session/" + (*session)["value"]["sessionId"].get<std::string>();
    ASSERT_TRUE(wait_until([&] { return holds(ready); })) << "the page did not get ready: " << ready;
}

Json XSessionTest::script(const std::string& body) {
    // `body` is the body of a function, so it needs its own `return`. A failed request gives a
    // null Json, just like a script that returns null.
    auto r = http("POST", session_ + "/execute/sync", Json{{"script", body}, {"args", Json::array()}}.dump());
    return r && r->contains("value") ? (*r)["value"] : Json();
}

Json XSessionTest::async_script(const std::string& body) {
    // WebDriver adds a callback as the script's last argument; the value passed to it becomes the
    // result.
    auto r = http("POST", session_ + "/execute/async", Json{{"script", body}, {"args", Json::array()}}.dump());
    return r && r->contains("value") ? (*r)["value"] : Json();
}

bool XSessionTest::holds(const std::string& condition) {
    // `!!` makes a plain boolean of any value, such as an element. A failed request yields null,
    // so false means either that or an unmet condition.
    return script("return !!(" + condition + ")") == Json(true);
}

Json XSessionTest::invoke(const std::string& cmd, const Json& args, const std::string& expression) {
    // The dumped JSON is pasted into the script as it is, where it reads as an object literal. An
    // answer that is not text comes back as {notText: ...}, so a test sees it instead of a parse
    // error.
    const Json message = {{"cmd", cmd}, {"args", args}};
    return async_script("const done = arguments[arguments.length - 1];"
                        "window.webkit.messageHandlers.kestrum.postMessage(" + message.dump() + ")"
                        ".then(t => { if (typeof t !== 'string') return done({notText: t});"
                        "  const v = JSON.parse(t); done({ok: " + expression + "}) },"
                        "  e => done({err: e instanceof Error ? e.message : e}))");
}

std::string XSessionTest::launcher_stderr() const {
    std::ifstream in(stderr_log());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string XSessionTest::text_of(const std::string& selector) {
    // The selector lands between single quotes, so it must not contain one itself.
    const Json t = script("const e = document.querySelector('" + selector + "'); return e ? e.textContent : null");
    return t.is_string() ? t.get<std::string>() : "<none>";
}

::testing::AssertionResult XSessionTest::wait_page(const std::string& condition, std::chrono::milliseconds timeout) {
    if (wait_until([&] { return holds(condition); }, timeout)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "page never showed: " << condition;
}

std::optional<std::string> XSessionTest::element(const std::string& xpath, std::chrono::milliseconds timeout) {
    constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";
    std::optional<std::string> id;
    wait_until(
        [&] {
            auto r = http("POST", session_ + "/element", Json{{"using", "xpath"}, {"value", xpath}}.dump());
            // An error such as "no such element" has a `value` without this key, and the search
            // goes on.
            if (!r || !r->contains("value") || !(*r)["value"].contains(kElementKey)) return false;
            const std::string found = (*r)["value"][kElementKey];
            auto shown = http("GET", session_ + "/element/" + found + "/displayed");
            // Being in the page is not enough: a hidden element is looked up again in the next
            // round.
            if (!shown || (*shown)["value"] != Json(true)) return false;
            id = found;
            return true;
        },
        timeout);
    // Set only once the element was found and shown, so an empty result means the timeout passed.
    return id;
}

::testing::AssertionResult XSessionTest::click(const std::string& xpath) {
    // The page may render the element anew between the look-up and the click (a list row that is
    // re-rendered): look it up again then.
    std::optional<Json> r;
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto id = element(xpath);
        if (!id) return ::testing::AssertionFailure() << "no element " << xpath;
        r = http("POST", session_ + "/element/" + *id + "/click", "{}");
        // WebDriver answers a successful click with a null `value`, and a failed one with an
        // object holding `error`.
        if (r && r->contains("value") && (*r)["value"].is_null()) return ::testing::AssertionSuccess();
        const bool stale = r && r->contains("value") && (*r)["value"].is_object() &&
                           (*r)["value"].value("error", "") == "stale element reference";
        // Any other error would not go away with a new look-up; `r` keeps it for the message
        // below.
        if (!stale) break;
    }
    return ::testing::AssertionFailure() << "click on " << xpath << " failed: " << (r ? r->dump() : "");
}

void XSessionTest::screenshot_window(const std::string& name) {
    // The window is resized and recentred for each view; let the last frame land.
    std::this_thread::sleep_for(300ms);
    char id[32];
    // A 64-bit id takes at most 19 bytes here: "0x", 16 digits and the closing zero.
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(window_));
    const std::string cmd = "import -window " + std::string(id) + " '" + artifacts_dir() + "/" + name + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace harness
