// The launcher's real window: GTK + WebKit under Xvfb on a private session bus, the page
// driven through WebKitWebDriver (attached to the running launcher's inspector port).
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <functional>

#include "support/x_session.hpp"

namespace {

using namespace harness;
namespace fs = std::filesystem;

constexpr const char* kTitle = kWindowTitle;

using harness::XServer;

std::vector<Window> windows_named(const std::string& title, bool viewable_only = true) {
    return harness::windows_named(XServer::display(), title, viewable_only);
}

struct Geometry {
    int width = 0, height = 0;
};
Geometry geometry(Window w) {
    XWindowAttributes attrs{};
    XGetWindowAttributes(XServer::display(), w, &attrs);
    return {attrs.width, attrs.height};
}

// _MOTIF_WM_HINTS: nullopt when the window does not say; else its decorations value.
std::optional<long> motif_decorations(Window w) {
    Display* d = XServer::display();
    Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", True);
    if (hints == None) return std::nullopt;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, hints, 0, 5, False, AnyPropertyType, &type, &format, &items, &after, &data) !=
            Success || !data || items < 3)
        return std::nullopt;
    const long* values = reinterpret_cast<long*>(data);
    std::optional<long> out;
    if (values[0] & 2) out = values[2];
    XFree(data);
    return out;
}

// The atom names in the window's _NET_WM_STATE.
std::vector<std::string> net_wm_state(Window w) {
    Display* d = XServer::display();
    std::vector<std::string> names;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                           &format, &items, &after, &data) != Success || !data)
        return names;
    const Atom* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < items; ++i) {
        if (char* name = XGetAtomName(d, atoms[i])) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    XFree(data);
    return names;
}

bool skips_taskbar(Window w) {
    const auto state = net_wm_state(w);
    return std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_TASKBAR") != state.end();
}

// The window's top-left corner on the screen.
std::pair<int, int> position(Window w) {
    Display* d = XServer::display();
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y};
}

// False when the size hints pin the window to one size.
bool resizable(Window w) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(XServer::display(), w, &hints, &supplied)) return true;
    const bool fixed = (hints.flags & PMinSize) && (hints.flags & PMaxSize) &&
                       hints.min_width == hints.max_width && hints.min_height == hints.max_height;
    return !fixed;
}

void request_close(Window w) {
    Display* d = XServer::display();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &event);
    XFlush(d);
}

void screenshot(const std::string& name) {
    const std::string cmd = "import -window root '" + artifacts_dir() + "/" + name + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

class WindowTest : public XSessionTest {
protected:
    void SetUp() override {
        XSessionTest::SetUp();
        env_["API_BASE_URL"] = "http://127.0.0.1:9/";
    }

    void start_app(const std::string& exe = KESTRUM_TEST_APP) { XSessionTest::start_app(exe); }

    void attach_driver(const std::string& ready = "window.__moduleLoaded === true") {
        XSessionTest::attach_driver(ready);
    }
};

TEST_F(WindowTest, OpensTitledAt800x600WithoutDecorations) {
    start_app();
    EXPECT_EQ(windows_named(kTitle).size(), 1u);
    // The size settles once GTK has mapped the window.
    std::this_thread::sleep_for(500ms);
    const Geometry g = geometry(window_);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    EXPECT_EQ(motif_decorations(window_), 0L);
    // The desktop places it: not centred on the 1280 x 800 screen.
    EXPECT_NE(position(window_), (std::pair<int, int>{240, 100}));
    EXPECT_TRUE(resizable(window_));
    EXPECT_FALSE(skips_taskbar(window_));
    attach_driver();
    EXPECT_EQ(invoke("shell:app.version"), (Json{{"ok", "0.12.0"}}));
    screenshot("window-test-page.png");
}

TEST_F(WindowTest, PageAssetsAreServedAndTheInlineScriptIsBlocked) {
    start_app();
    attach_driver();
    EXPECT_EQ(script("return location.href"), "kestrum://localhost/index.html");
    // The module and the stylesheet came from the table with their MIME types ...
    EXPECT_EQ(script("return getComputedStyle(document.body).backgroundColor"), "rgb(14, 27, 45)");
    // ... and the page's Content-Security-Policy refused the inline script.
    EXPECT_EQ(script("return window.__inlineScriptRan === undefined"), Json(true));
    EXPECT_EQ(async_script("const done = arguments[arguments.length - 1];"
                           "fetch('/no/such/page').then(r => r.text()).then(t => done(t.includes('window test page')))"),
              Json(true));
    // Both the document and the fallback for unknown paths carry the policy.
    for (const char* path : {"/index.html", "/no/such/page"}) {
        const Json policy = async_script(std::string("const done = arguments[arguments.length - 1];"
                                                     "fetch('") + path + "').then(r => done(r.headers.get('content-security-policy')))");
        ASSERT_TRUE(policy.is_string()) << path << ": " << policy.dump();
        for (const char* directive : {"script-src 'self'", "object-src 'none'", "frame-src 'none'",
                                      "form-action 'none'", "base-uri 'none'", "img-src 'self' data: http: https:"})
            EXPECT_NE(policy.get<std::string>().find(directive), std::string::npos) << path << ": " << directive;
    }
}

TEST_F(WindowTest, CloseRequestLeavesTheWindowAndReachesThePage) {
    start_app();
    attach_driver();
    request_close(window_);
    Json events;
    for (int i = 0; i < 100; ++i) {
        events = script("return window.__events.filter(e => e.name === 'close-requested')");
        if (events.is_array() && !events.empty()) break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(events.is_array());
    EXPECT_EQ(events.size(), 1u);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(windows_named(kTitle).size(), 1u);
    EXPECT_FALSE(wait_exit(app_, 0ms).has_value()) << "the launcher ended";
    // The page's own close goes the same way.
    EXPECT_EQ(invoke("shell:window.close"), (Json{{"ok", nullptr}}));
    EXPECT_EQ(script("return window.__events.filter(e => e.name === 'close-requested').length"), 2);
    EXPECT_EQ(windows_named(kTitle).size(), 1u);
}

TEST_F(WindowTest, SecondStartHandsOverAndExitsZero) {
    start_app();
    auto env = env_;
    env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(free_port());
    pid_t second = spawn({KESTRUM_TEST_APP, "--some", "argument"}, env);
    ASSERT_GT(second, 0);
    auto code = wait_exit(second, 20s);
    if (!code) stop(second);
    EXPECT_EQ(code, 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(windows_named(kTitle).size(), 1u);
    EXPECT_FALSE(wait_exit(app_, 0ms).has_value()) << "the first launcher ended";
}

TEST_F(WindowTest, PageHidesToTheTrayAndASecondStartBringsTheWindowBack) {
    start_app();
    attach_driver();
    EXPECT_EQ(invoke("shell:window.set_skip_taskbar", {{"skip", true}}), (Json{{"ok", nullptr}}));
    EXPECT_EQ(invoke("shell:window.hide"), (Json{{"ok", nullptr}}));
    ASSERT_TRUE(wait_until([] { return windows_named(kTitle).empty(); })) << "the window was not hidden";

    auto env = env_;
    env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(free_port());
    pid_t second = spawn({KESTRUM_TEST_APP}, env);
    ASSERT_GT(second, 0);
    auto code = wait_exit(second, 20s);
    if (!code) stop(second);
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(wait_until([] { return windows_named(kTitle).size() == 1; })) << "the window stayed hidden";
    EXPECT_FALSE(skips_taskbar(window_)) << "back, but not in the taskbar";
}

TEST_F(WindowTest, WithoutATrayHideNeverHidesTheWindow) {
    // An indicator library without the indicator's functions: the tray cannot be built.
    const fs::path lib = home_ / "lib";
    fs::create_directories(lib);
    fs::copy_file("/usr/lib/x86_64-linux-gnu/libz.so.1", lib / "libayatana-appindicator3.so.1");
    env_["LD_LIBRARY_PATH"] = lib.string();
    start_app();
    attach_driver();
    EXPECT_EQ(invoke("shell:window.set_skip_taskbar", {{"skip", true}}), (Json{{"ok", nullptr}}));
    EXPECT_EQ(invoke("shell:window.hide"), (Json{{"ok", nullptr}}));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(windows_named(kTitle).size(), 1u) << "hidden although no tray icon leads back";
    EXPECT_EQ(invoke("shell:window.is_visible"), (Json{{"ok", true}}));
}

TEST_F(WindowTest, AShellThatCannotStartEndsWith101) {
    auto env = env_;
    env["DISPLAY"] = "";
    env["WAYLAND_DISPLAY"] = "";
    pid_t app = spawn({KESTRUM_TEST_APP}, env);
    ASSERT_GT(app, 0);
    auto code = wait_exit(app, 20s);
    if (!code) stop(app);
    EXPECT_EQ(code, 101);
}

TEST_F(WindowTest, RefusedOperationsChangeNothing) {
    start_app();
    attach_driver();
    std::this_thread::sleep_for(300ms);
    const Geometry before = geometry(window_);
    for (const char* cmd : {"shell:window.maximize", "shell:window.set_position", "shell:window.destroy",
                            "shell:window.set_decorations", "shell:process.exit", "shell:window.show",
                            "shell:window.set_focus", "shell:window.unminimize", "shell:nonsense"}) {
        EXPECT_EQ(invoke(cmd, {{"x", 5}, {"y", 5}, {"decorations", true}, {"code", 3}}),
                  (Json{{"err", std::string(cmd) + " not allowed"}}))
            << cmd;
    }
    EXPECT_EQ(invoke("api_get_game"), (Json{{"err", "Command api_get_game not found"}}));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(geometry(window_).width, before.width);
    EXPECT_EQ(geometry(window_).height, before.height);
    EXPECT_EQ(invoke("shell:window.is_maximized"), (Json{{"ok", false}}));
    EXPECT_EQ(windows_named(kTitle).size(), 1u);
    EXPECT_FALSE(wait_exit(app_, 0ms).has_value());
    // An allowed operation does take effect.
    EXPECT_EQ(invoke("shell:window.set_size", {{"width", 700}, {"height", 500}}), (Json{{"ok", nullptr}}));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(geometry(window_).width, 700);
}

TEST_F(WindowTest, NavigationAwayAndNewWindowsAreDropped) {
    start_app();
    attach_driver();
    script("location.href = 'file:///etc/hostname'; return null");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(script("return location.href"), "kestrum://localhost/index.html");
    EXPECT_EQ(script("return window.__moduleLoaded === true"), Json(true)) << "the page was reloaded";
    script("window.open('kestrum://localhost/index.html'); return null");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(windows_named(kTitle, false).size(), 1u);
}

TEST_F(WindowTest, CommandRoundTripAndChannelMessagesArriveInOrder) {
    start_app();
    attach_driver();
    EXPECT_EQ(invoke("app_website_url"), (Json{{"ok", "http://127.0.0.1:9"}}));
    const Json answer = async_script(
        "const done = arguments[arguments.length - 1];"
        "const seen = [];"
        "window.__kestrumChannelMessage = (id, m) => seen.push([id, m.n]);"
        "window.webkit.messageHandlers.kestrum.postMessage({cmd: 'test_channel',"
        "  args: {count: 200, onProgress: {__kestrumChannel: 7}}})"
        ".then(v => { seen.push(['answer', v]); setTimeout(() => done(seen), 300) },"
        "      e => done({err: e instanceof Error ? e.message : e}))");
    ASSERT_TRUE(answer.is_array()) << answer.dump();
    ASSERT_EQ(answer.size(), 201u) << answer.dump();
    for (int i = 0; i < 200; ++i) EXPECT_EQ(answer[i], (Json{7, i})) << i;
    EXPECT_EQ(answer[200], (Json{"answer", 200}));
}

TEST_F(WindowTest, AppQuitEndsWithZeroAndLocalStorageSurvives) {
    start_app();
    attach_driver();
    script("localStorage.setItem('kestrum-test', 'kept'); return null");
    invoke("app_quit");
    auto code = wait_exit(app_, 10s);
    app_ = code ? -1 : app_;
    EXPECT_EQ(code, 0);
    stop(driver_);
    ASSERT_TRUE(windows_named(kTitle).empty());

    start_app();
    attach_driver();
    EXPECT_EQ(script("return localStorage.getItem('kestrum-test')"), "kept");
}

TEST_F(WindowTest, RealPageShows) {
    const std::string real = KESTRUM_REAL_APP;
    if (real.empty()) GTEST_SKIP() << "the launcher itself is not built";
    start_app(real);
    // The page mounts its root component on #app.
    attach_driver("document.querySelector('#app')?.children.length > 0");
    EXPECT_EQ(script("return location.href"), "kestrum://localhost/index.html");
    std::this_thread::sleep_for(1s);
    screenshot("window-real-page.png");
}

}  // namespace

int main(int argc, char** argv) { return harness::run_x_tests(argc, argv, "1280x800x24"); }
