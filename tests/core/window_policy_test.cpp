/*
 * Runs the tray, menu and window rules against a fake application and fake windows. The windows
 * write the requests they get into one log owned by the fixture, so a test calls a core function
 * and compares the log to see what was asked, of which window and in what order. The fake
 * application keeps the tray description and the exit codes for the same purpose. Quitting does
 * its work on the state's tasks, so that test waits until they are idle before it looks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api_client/api_client.hpp"
#include "core/app_context.hpp"
#include "core/app_state.hpp"
#include "core/window_policy.hpp"

namespace {

// Records the requests each window gets, in order.
class FakeWindow : public shell::Window {
public:
    // The log is held by reference and must outlive the window. The label in front of an entry
    // keeps several windows apart in it.
    FakeWindow(std::string label, std::vector<std::string>& log) : label_(std::move(label)), log_(log) {}
    std::string label() const override { return label_; }
    void set_skip_taskbar(bool skip) override { log_.push_back(label_ + (skip ? ":skip" : ":noskip")); }
    void unminimize() override { log_.push_back(label_ + ":unminimize"); }
    void show() override { log_.push_back(label_ + ":show"); }
    void set_focus() override { log_.push_back(label_ + ":focus"); }
    void hide() override { log_.push_back(label_ + ":hide"); }
    std::optional<bool> is_minimized() override { return minimized; }
    // The fake raises no events itself; tests call the stored handlers directly.
    void on_event(shell::WindowEventHandler h) override { handlers.push_back(std::move(h)); }

    std::optional<bool> minimized = false;
    std::vector<shell::WindowEventHandler> handlers;

private:
    std::string label_;
    std::vector<std::string>& log_;
};

class FakeApp : public shell::App {
public:
    std::vector<shell::WindowPtr> windows() override { return all; }
    shell::WindowPtr window(const std::string& label) override {
        for (auto& w : all)
            if (w->label() == label) return w;
        return nullptr;
    }
    // The description is stored before the error is returned, so a test can still reach its
    // callbacks after a failed creation.
    common::Result<void, std::string> create_tray(shell::TraySpec spec) override {
        tray = std::move(spec);
        if (tray_error) return common::err(*tray_error);
        return {};
    }
    const std::optional<shell::Icon>& default_window_icon() const override { return icon; }
    // Unlike a real exit this returns, so the test goes on. The hook runs inside the call and can
    // look at the state at that very moment.
    void exit(int code) override {
        exit_codes.push_back(code);
        if (on_exit) on_exit();
    }
    void restart() override {}
    // The work runs at once on the calling thread, so there is no queue a test would have to
    // drain.
    void run_on_main(std::function<void()> work) override { work(); }
    common::Result<void, std::string> open_url(const std::string&) override { return {}; }

    std::vector<shell::WindowPtr> all;
    std::optional<shell::TraySpec> tray;
    std::optional<std::string> tray_error;
    // The pixel buffer has four bytes per pixel: 32 * 32 * 4 = 4096.
    std::optional<shell::Icon> icon = shell::Icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4)};
    std::vector<int> exit_codes;
    std::function<void()> on_exit;
};

class MainWindowTest : public ::testing::Test {
protected:
    // The order of these calls is the order of windows(). The returned pointer shares the window
    // with the application, so a test can still change its answers.
    std::shared_ptr<FakeWindow> add(const std::string& label) {
        auto w = std::make_shared<FakeWindow>(label, log);
        app.all.push_back(w);
        return w;
    }
    // Declared before the application, so it is destroyed after it and the windows' references
    // stay valid.
    std::vector<std::string> log;
    FakeApp app;
    std::shared_ptr<core::AppState> state = std::make_shared<core::AppState>();
};

TEST_F(MainWindowTest, SetupBuildsTheTrayMenuAndAttachesTheWindowHandler) {
    auto main = add("main");
    ASSERT_TRUE(core::setup_app(app, state));
    ASSERT_TRUE(app.tray);
    ASSERT_EQ(app.tray->menu.size(), 2u);
    EXPECT_EQ(app.tray->menu[0].id, "show");
    EXPECT_EQ(app.tray->menu[0].label, "Öffnen");
    EXPECT_EQ(app.tray->menu[1].id, "quit");
    EXPECT_EQ(app.tray->menu[1].label, "Beenden");
    EXPECT_FALSE(app.tray->menu_on_left_click);
    ASSERT_TRUE(app.tray->icon);
    EXPECT_EQ(app.tray->icon->width, 32);
    EXPECT_EQ(main->handlers.size(), 1u);
}

TEST_F(MainWindowTest, ATrayFailureOnlyWarns) {
    add("main");
    app.tray_error = "no indicator";
    // Google Test allows one capture of the error stream at a time; reading the text ends it,
    // which must happen before the next one starts.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(core::setup_app(app, state));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warnung: Tray-Icon konnte nicht erstellt werden: no indicator\n");
    // The same warning when the tray host leaves later.
    ASSERT_TRUE(app.tray && app.tray->on_unavailable);
    testing::internal::CaptureStderr();
    app.tray->on_unavailable("host gone");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warnung: Tray-Icon konnte nicht erstellt werden: host gone\n");
}

TEST_F(MainWindowTest, CloseIsAlwaysPreventedAndChangesNothing) {
    auto main = add("main");
    ASSERT_TRUE(core::setup_app(app, state));
    // The handler answers true to keep the window open, and the empty log shows that it is not
    // hidden instead.
    EXPECT_TRUE(main->handlers[0](shell::WindowEventKind::CloseRequested));
    EXPECT_TRUE(log.empty());
}

TEST_F(MainWindowTest, FocusLostHidesOnlyAMinimizedWindow) {
    struct Case {
        std::optional<bool> minimized;
        std::vector<std::string> expected;
    };
    // Only a definite yes counts: false and a missing answer both lead to no request. The taskbar
    // entry is dropped before the window is hidden.
    const Case cases[] = {
        {true, {"main:skip", "main:hide"}},
        {false, {}},
        {std::nullopt, {}},  // the question failed
    };
    for (const auto& c : cases) {
        log.clear();
        app.all.clear();
        auto main = add("main");
        main->minimized = c.minimized;
        EXPECT_FALSE(core::handle_main_window_event(main, shell::WindowEventKind::Unfocused));
        EXPECT_EQ(log, c.expected);
    }
    log.clear();
    auto main = app.all.front();
    for (auto e : {shell::WindowEventKind::Focused, shell::WindowEventKind::Resized, shell::WindowEventKind::Moved})
        EXPECT_FALSE(core::handle_main_window_event(main, e));
    EXPECT_TRUE(log.empty());
}

TEST_F(MainWindowTest, ShowBringsTheMainWindowForwardInOrder) {
    // Added first, so the log proves that the label decides and not the position.
    add("other");
    add("main");
    core::handle_menu_event(app, state, "show");
    EXPECT_EQ(log, (std::vector<std::string>{"main:noskip", "main:unminimize", "main:show", "main:focus"}));
}

TEST_F(MainWindowTest, WithoutAMainWindowTheFirstOneIsUsed) {
    add("first");
    add("second");
    core::on_second_instance(app, {"--x"}, "/tmp");
    EXPECT_EQ(log, (std::vector<std::string>{"first:noskip", "first:unminimize", "first:show", "first:focus"}));
    app.all.clear();
    log.clear();
    // With no window left to fall back on, the call must return without a request.
    core::on_second_instance(app, {}, "");
    EXPECT_TRUE(log.empty());
}

TEST_F(MainWindowTest, OnlyAReleasedLeftClickShowsTheWindow) {
    using K = shell::TrayEvent::Kind;
    using B = shell::MouseButton;
    using S = shell::ButtonState;
    add("main");
    const shell::TrayEvent ignored[] = {
        {K::Click, B::Left, S::Down},  {K::Click, B::Right, S::Up}, {K::Click, B::Middle, S::Up},
        {K::DoubleClick, B::Left, S::Up}, {K::Enter, B::Left, S::Up}, {K::Move, B::Left, S::Up},
        {K::Leave, B::Left, S::Up},
    };
    for (const auto& e : ignored) core::handle_tray_event(app, e);
    EXPECT_TRUE(log.empty());
    core::handle_tray_event(app, {K::Click, B::Left, S::Up});
    // These are the same four requests that the menu's "show" entry makes.
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(MainWindowTest, QuitStopsSessionsAndExitsZero) {
    add("main");
    // Menu ids are compared exactly, so "Quit" with a capital letter does as little as an unknown
    // id.
    core::handle_menu_event(app, state, "unknown");
    core::handle_menu_event(app, state, "Quit");
    // Without the wait, a task started by mistake could exit only after the check.
    state->tasks->wait_idle();
    EXPECT_TRUE(app.exit_codes.empty());
    // Nothing listens there: the stop fails, is warned, and the exit follows all the same.
    state->api_client = std::make_shared<api_client::ApiClient>(
        "http://127.0.0.1:9", ::testing::TempDir() + "kestrum-main-window-token");
    state->play_sessions.lock()->emplace(1, 2);
    // Stays empty until the exit happens, so a missing exit cannot pass for one with zero
    // sessions.
    std::optional<std::size_t> running_at_exit;
    app.on_exit = [&] { running_at_exit = state->play_sessions.lock()->size(); };
    testing::internal::CaptureStderr();
    core::handle_menu_event(app, state, "quit");
    // The warning and the exit may come from a task, and the hook writes to a local of this test,
    // so the tasks must be done before anything is read or goes out of scope.
    state->tasks->wait_idle();
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(app.exit_codes, std::vector<int>{0});
    EXPECT_EQ(running_at_exit, 0u) << "the exit came before the sessions were stopped";
    EXPECT_TRUE(state->play_sessions.lock()->empty());
    EXPECT_NE(warnings.find("Warnung: Spielsitzung 2 konnte nicht beendet werden"), std::string::npos) << warnings;
}

}  // namespace
