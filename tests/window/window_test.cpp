// The launcher's real window: GTK + WebKit under Xvfb on a private session bus, the page
// driven through WebKitWebDriver (attached to the running launcher's inspector port).
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "common/version.hpp"
#include "support/x_session.hpp"
#include "window/tray_host.hpp"
#include "window/window_manager.hpp"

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

// WM_STATE's state: 1 normal, 3 iconic; nullopt when withdrawn (hidden) or never managed.
std::optional<long> wm_state(Window w) {
    Display* d = XServer::display();
    Atom state = XInternAtom(d, "WM_STATE", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, state, 0, 2, False, state, &type, &format, &items, &after, &data) != Success ||
        !data || items < 1) {
        if (data) XFree(data);
        return std::nullopt;
    }
    const long value = reinterpret_cast<long*>(data)[0];
    XFree(data);
    return value == 0 ? std::nullopt : std::optional<long>(value);
}

// A CARDINAL[4] property (left, right, top, bottom), empty when the window has none.
std::vector<long> extents(Window w, const char* property) {
    Display* d = XServer::display();
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 4, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success && data && items == 4)
        out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + 4);
    if (data) XFree(data);
    return out;
}

// A press of the left button at (x, y), dragged by (dx, dy), through the X server's test input.
void drag(int x, int y, int dx, int dy) {
    char cmd[256];
    std::snprintf(cmd, sizeof cmd,
                  "xdotool mousemove %d %d sleep 0.3 mousedown 1 sleep 0.3 mousemove %d %d sleep 0.2 "
                  "mousemove %d %d sleep 0.5 mouseup 1 sleep 0.2",
                  x, y, x + dx / 2, y + dy / 2, x + dx, y + dy);
    EXPECT_EQ(std::system(cmd), 0) << cmd;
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

    // Hidden away: withdrawn, so neither the screen nor the taskbar shows it.
    bool withdrawn() const { return windows_named(kTitle).empty() && !wm_state(window_); }
    // Reachable without a tray: on the screen, or minimised and in the taskbar.
    bool reachable() const {
        const bool shown = !windows_named(kTitle).empty() || wm_state(window_) == 3L;
        return shown && !skips_taskbar(window_);
    }

    // The page puts the window in the tray as it does after the close dialog.
    void hide_to_tray() {
        EXPECT_EQ(invoke("shell:window.set_skip_taskbar", {{"skip", true}}), (Json{{"ok", nullptr}}));
        EXPECT_EQ(invoke("shell:window.hide"), (Json{{"ok", nullptr}}));
    }
};


TEST_F(WindowTest, OpensTitledAt800x600WithoutDecorations) {
    start_app();
    EXPECT_EQ(windows_named(kTitle).size(), 1u);
    // The size settles once GTK has mapped the window.
    std::this_thread::sleep_for(500ms);
    // The page gets 800 x 600; GTK's own frame (its resize border, without a compositor) lies around it.
    const Geometry g = geometry(window_);
    EXPECT_EQ(g.width - 800, g.height - 600);
    EXPECT_GE(g.width - 800, 0);
    EXPECT_LE(g.width - 800, 60);
    EXPECT_EQ(motif_decorations(window_), 0L);
    // The desktop places it: not centred on the 1280 x 800 screen.
    EXPECT_NE(position(window_), (std::pair<int, int>{(1280 - g.width) / 2, (800 - g.height) / 2}));
    EXPECT_TRUE(resizable(window_));
    EXPECT_FALSE(skips_taskbar(window_));
    attach_driver();
    EXPECT_EQ(invoke("shell:window.inner_size"), (Json{{"ok", {{"width", 800}, {"height", 600}}}}));
    EXPECT_EQ(invoke("shell:app.version"), (Json{{"ok", KESTRUM_VERSION}}));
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
    for (int i = 0; i < 100 * kSlowdown; ++i) {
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

TEST_F(WindowTest, ASecondStartLeavesTheFirstOnesActivationAlone) {
    start_app();
    attach_driver();
    std::this_thread::sleep_for(500ms);  // the first launcher's own start-up cleanup has run
    // The first launcher's install is between its two renames (a file system without an exchange):
    // the registered tree is in the backup, the install path is empty for a moment.
    const fs::path games = fs::canonical(home_ / "data/kestrumclient/games");
    fs::create_directories(games / ".staging" / "v1.old");
    const Json install = {{"server", env_["API_BASE_URL"]}, {"gameId", 1}, {"platform", "linux-x86_64"},
                          {"versionSlug", "v1"}, {"versionName", "v1"}, {"path", (games / "v1").string()}};
    std::ofstream(home_ / "config/kestrumclient/config.json")
        << Json{{"download_dir", games.string()}, {"installs", Json::array({install})}}.dump();
    pid_t second = spawn({KESTRUM_TEST_APP}, env_);
    ASSERT_GT(second, 0);
    auto code = wait_exit(second, 20s);
    if (!code) stop(second);
    EXPECT_EQ(code, 0);
    // Only the name's holder may put the backup back; the second start handed over and left.
    EXPECT_TRUE(fs::exists(games / ".staging" / "v1.old"));
    EXPECT_FALSE(fs::exists(games / "v1"));
}

TEST_F(WindowTest, PageHidesToTheTrayAndASecondStartBringsTheWindowBack) {
    StandInTray tray(true);
    ASSERT_TRUE(tray.ok());
    start_app();
    ASSERT_TRUE(wait_until([&] { return tray.items().size() == 1; })) << "the icon never registered";
    attach_driver();
    hide_to_tray();
    ASSERT_TRUE(wait_until([&] { return withdrawn(); })) << "the window was not hidden";
    EXPECT_EQ(launcher_stderr().find("Tray-Icon"), std::string::npos) << launcher_stderr();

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

// Without a tray host the tray's hide minimises instead (under a window manager, so minimising is
// real), and the missing tray is warned.
TEST_F(WindowTest, WithoutATrayHostHideOnlyMinimises) {
    struct Case {
        const char* name;
        const char* why;  // the warning's reason
        std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        {"no session bus", "no session bus: ",
         [this] { env_["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home_ / "no-bus").string(); }},
        {"a bus without a tray", "no StatusNotifier host on the session bus", [] {}},
        // An indicator library without the indicator's functions.
        {"no indicator library", "libayatana-appindicator3 lacks an expected function",
         [this] {
             const fs::path lib = home_ / "lib";
             fs::create_directories(lib);
             fs::copy_file("/usr/lib/x86_64-linux-gnu/libz.so.1", lib / "libayatana-appindicator3.so.1",
                           fs::copy_options::overwrite_existing);
             env_["LD_LIBRARY_PATH"] = lib.string();
         }},
    };
    WindowManager wm(XServer::display());
    ASSERT_TRUE(wm.ok()) << "xfwm4 did not start";
    const auto base_env = env_;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env_ = base_env;
        fs::remove(stderr_log());
        c.prepare();
        ASSERT_NO_FATAL_FAILURE(start_app());
        ASSERT_NO_FATAL_FAILURE(attach_driver());
        hide_to_tray();
        EXPECT_TRUE(wait_until([&] { return wm_state(window_) == 3L; })) << "not minimised";
        EXPECT_TRUE(reachable()) << "hidden although no tray icon leads back";
        EXPECT_EQ(invoke("shell:window.is_minimized"), (Json{{"ok", true}}));
        EXPECT_NE(launcher_stderr().find(std::string("Warnung: Tray-Icon konnte nicht erstellt werden: ") + c.why),
                  std::string::npos)
            << launcher_stderr();
        stop(driver_);
        stop(app_);
    }
    // A watcher whose host is missing is no tray either.
    env_ = base_env;
    StandInTray hostless(false);
    ASSERT_TRUE(hostless.ok());
    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(attach_driver());
    hide_to_tray();
    EXPECT_TRUE(wait_until([&] { return wm_state(window_) == 3L; })) << "not minimised";
    EXPECT_TRUE(reachable());
    EXPECT_TRUE(hostless.items().empty()) << "an icon registered without a host to show it";
}

// The tray is followed as hosts come and go: an icon only while a host shows it, and a window in
// the tray comes back (minimised, in the taskbar) when its host leaves.
TEST_F(WindowTest, TheTrayFollowsItsHostAsItComesAndGoes) {
    WindowManager wm(XServer::display());
    ASSERT_TRUE(wm.ok()) << "xfwm4 did not start";
    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(attach_driver());

    auto tray = std::make_unique<StandInTray>(false);
    ASSERT_TRUE(tray->ok());
    for (auto how : {StandInTray::Announce::Signal, StandInTray::Announce::Properties}) {
        SCOPED_TRACE(how == StandInTray::Announce::Signal ? "signal" : "PropertiesChanged");
        const auto before = tray->items().size();
        tray->set_host(true, how);
        ASSERT_TRUE(wait_until([&] { return tray->items().size() == before + 1; })) << "no icon for the new host";
        hide_to_tray();
        ASSERT_TRUE(wait_until([&] { return withdrawn(); })) << "not put in the tray";

        tray->set_host(false, how);
        ASSERT_TRUE(wait_until([&] { return reachable(); })) << "lost with its tray";
        EXPECT_EQ(wm_state(window_), 3L) << "back, but not minimised";
        hide_to_tray();
        EXPECT_TRUE(wait_until([&] { return wm_state(window_) == 3L; }));
        EXPECT_TRUE(reachable()) << "hidden without a tray";
        EXPECT_EQ(invoke("shell:window.unminimize"), (Json{{"err", "shell:window.unminimize not allowed"}}));
        // Back on the screen for the next round, the way the taskbar would.
        XMapRaised(XServer::display(), window_);
        XFlush(XServer::display());
        ASSERT_TRUE(wait_until([&] { return !windows_named(kTitle).empty(); }));
    }
    const std::string left = "Warnung: Tray-Icon konnte nicht erstellt werden: the StatusNotifier host left";
    const std::string log = launcher_stderr();
    EXPECT_NE(log.find(left), std::string::npos) << log;

    // The whole watcher goes away while the window is in the tray.
    tray->set_host(true, StandInTray::Announce::Signal);
    ASSERT_TRUE(wait_until([&] { return tray->items().size() == 3; }));
    hide_to_tray();
    ASSERT_TRUE(wait_until([&] { return withdrawn(); }));
    tray.reset();
    ASSERT_TRUE(wait_until([&] { return reachable(); })) << "lost with the watcher";
    // The launcher lives on (no fallback icon of the library crashes it).
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(wait_exit(app_, 0ms).has_value()) << launcher_stderr();
    EXPECT_EQ(invoke("shell:app.version"), (Json{{"ok", KESTRUM_VERSION}}));
}

// No frame or title bar of the window manager's, yet a shadow (drawn by GTK around the page, on a
// desktop with a compositor) and resize borders at the edges and corners, as with decorations.
TEST_F(WindowTest, UndecoratedWithAShadowAndResizableAtItsEdges) {
    WindowManager wm(XServer::display());
    ASSERT_TRUE(wm.ok()) << "xfwm4 did not start";
    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(attach_driver());
    auto inner = [&] { return invoke("shell:window.inner_size"); };
    auto size = [](int w, int h) { return Json{{"ok", {{"width", w}, {"height", h}}}}; };
    EXPECT_TRUE(wait_until([&] { return inner() == size(800, 600); })) << inner().dump();
    EXPECT_EQ(motif_decorations(window_), 0L);
    EXPECT_EQ(extents(window_, "_NET_FRAME_EXTENTS"), (std::vector<long>{0, 0, 0, 0})) << "a frame of the WM's";
    const std::vector<long> shadow = extents(window_, "_GTK_FRAME_EXTENTS");
    ASSERT_EQ(shadow.size(), 4u) << "no shadow around the window";
    for (long side : shadow) EXPECT_GT(side, 0);
    XWindowAttributes attrs{};
    XGetWindowAttributes(XServer::display(), window_, &attrs);
    EXPECT_EQ(attrs.depth, 32) << "no alpha for the shadow";
    screenshot("window-shadow.png");

    struct Case {
        const char* where;
        double fx, fy;  // the press point as a fraction of the visible frame; outside by 3 px
        int dx, dy, grow_w, grow_h;
    };
    const std::vector<Case> cases = {
        {"bottom-right corner", 1, 1, 60, 40, 60, 40},
        {"left edge", 0, 0.5, -50, 0, 50, 0},
        {"top edge", 0.5, 0, 0, -30, 0, 30},
        {"top-left corner", 0, 0, -20, -20, 20, 20},
    };
    int width = 800, height = 600;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(invoke("shell:window.center"), (Json{{"ok", nullptr}}));
        std::this_thread::sleep_for(500ms * kSlowdown);
        const auto [x, y] = position(window_);
        const int left = x + static_cast<int>(shadow[0]), top = y + static_cast<int>(shadow[2]);
        const int px = left + static_cast<int>(c.fx * width) + (c.fx == 1 ? 2 : c.fx == 0 ? -3 : 0);
        const int py = top + static_cast<int>(c.fy * height) + (c.fy == 1 ? 2 : c.fy == 0 ? -3 : 0);
        drag(px, py, c.dx, c.dy);
        width += c.grow_w;
        height += c.grow_h;
        EXPECT_TRUE(wait_until([&] { return inner() == size(width, height); }, 5s)) << inner().dump();
        const Json now = inner();
        if (now.contains("ok")) {
            width = now["ok"]["width"];
            height = now["ok"]["height"];
        }
    }
    // A drag inside the page resizes nothing.
    const auto [x, y] = position(window_);
    drag(x + static_cast<int>(shadow[0]) + 400, y + static_cast<int>(shadow[2]) + 300, 40, 40);
    EXPECT_EQ(inner(), size(width, height));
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
    EXPECT_TRUE(wait_until([&] { return geometry(window_).width - before.width == 700 - 800; }));
    EXPECT_EQ(invoke("shell:window.inner_size"), (Json{{"ok", {{"width", 700}, {"height", 500}}}}));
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
        ".then(v => { seen.push(['answer', JSON.parse(v)]); setTimeout(() => done(seen), 300) },"
        "      e => done({err: e instanceof Error ? e.message : e}))");
    ASSERT_TRUE(answer.is_array()) << answer.dump();
    ASSERT_EQ(answer.size(), 201u) << answer.dump();
    for (int i = 0; i < 200; ++i) EXPECT_EQ(answer[i], (Json{7, i})) << i;
    EXPECT_EQ(answer[200], (Json{"answer", 200}));
}

TEST_F(WindowTest, RecordsReachThePageWithTheirKeysInOrder) {
    const fs::path game = home_ / "games/ember";
    fs::create_directories(game);
    fs::create_directories(home_ / "config/kestrumclient");
    std::ofstream(home_ / "config/kestrumclient/config.json")
        << Json{{"download_dir", nullptr},
                {"installs", {{{"server", env_["API_BASE_URL"]}, {"gameId", 7}, {"platform", "linux-x86_64"},
                               {"versionSlug", "ember-1-0"}, {"versionName", "1.0"}, {"path", game.string()}}}}}
               .dump();
    start_app();
    attach_driver();
    EXPECT_EQ(invoke("api_get_installed_versions", Json::object(), "v.map(r => Object.keys(r))"),
              (Json{{"ok", {{"server", "gameId", "platform", "versionSlug", "versionName", "path"}}}}));
    EXPECT_EQ(invoke("api_get_installed_versions", Json::object(), "v[0].path"), (Json{{"ok", game.string()}}));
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

TEST_F(WindowTest, TermAndInterruptLeaveAsAQuitDoes) {
    // The quit ends the play sessions and leaves with 0; without a handler the signal would kill.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        start_app();
        ASSERT_EQ(::kill(app_, signal), 0);
        auto code = wait_exit(app_, 10s);
        app_ = code ? -1 : app_;
        EXPECT_EQ(code, 0);
    }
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
