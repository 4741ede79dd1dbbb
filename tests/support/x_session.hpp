// The X session of the window and end-to-end tests: Xvfb for the whole run, and per test a private
// home tree in which the launcher runs in its window with its page driven through WebKitWebDriver.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "window/harness.hpp"

namespace harness {

inline constexpr const char* kWindowTitle = "Kestrum Game Launcher";

// Xvfb for a whole test run; DISPLAY is exported so every child uses it.
class XServer : public ::testing::Environment {
public:
    explicit XServer(std::string screen) : screen_(std::move(screen)) {}
    void SetUp() override;
    void TearDown() override;
    static Display* display() { return display_; }

private:
    std::string screen_;
    pid_t pid_ = -1;
    static inline Display* display_ = nullptr;
};

// The whole main() of an X test program; `screen` is Xvfb's "WIDTHxHEIGHTxDEPTH".
int run_x_tests(int argc, char** argv, const std::string& screen);

// Where screenshots go: $KESTRUM_ARTIFACTS, else artifacts/ in the source tree.
std::string artifacts_dir();

// Polls `done` until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);

// One launcher in its window. SetUp makes the home tree (config, data, cache and a private runtime
// folder) and the environment the launcher starts with; TearDown ends the driver and the launcher.
class XSessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts `exe` (with `args`) with env_ and waits for its window.
    void start_app(const std::string& exe, const std::vector<std::string>& args = {});
    // Attaches WebKitWebDriver to the launcher's inspector port and waits until the page's
    // JavaScript condition `ready` holds.
    void attach_driver(const std::string& ready);

    Json script(const std::string& body);
    Json async_script(const std::string& body);
    bool holds(const std::string& condition);
    // The page's call as the page's bridge module makes it: {ok: value} or {err: message}. The answer
    // is JSON text; `expression` (of `v`, the parsed answer) picks what the test gets back.
    Json invoke(const std::string& cmd, const Json& args = Json::object(), const std::string& expression = "v");

    // The launcher's standard error (appended over its starts in one test).
    std::filesystem::path stderr_log() const { return home_ / "launcher-stderr.log"; }
    std::string launcher_stderr() const;
    // The text of the first element matching `selector`, or "<none>".
    std::string text_of(const std::string& selector);
    // Waits for a JavaScript condition in the page. The deadlines are generous: a sanitizer build
    // on a loaded machine renders slowly, and a passing wait ends as soon as its condition holds.
    ::testing::AssertionResult wait_page(const std::string& condition, std::chrono::milliseconds timeout = 30s);
    // The visible element at `xpath`, once it appears.
    std::optional<std::string> element(const std::string& xpath, std::chrono::milliseconds timeout = 30s);
    // A real click (WebDriver's pointer input) on the element at `xpath`.
    ::testing::AssertionResult click(const std::string& xpath);
    static std::string button(const std::string& text) { return "//button[normalize-space(.)='" + text + "']"; }
    // The element of `cls` holding a text element (service text sits in <bdi>) that reads `text`.
    static std::string holding(const std::string& element, const std::string& cls, const std::string& text) {
        return "//" + element + "[contains(@class,'" + cls + "')][.//*[self::span or self::bdi][normalize-space(.)='" +
               text + "']]";
    }
    // The launcher's X window as it is on the screen, into artifacts_dir().
    void screenshot_window(const std::string& name);

    const test_support::TempDir home_dir_{"x-session"};
    const std::filesystem::path home_ = home_dir_.path;
    std::map<std::string, std::string> env_;
    int inspector_port_ = 0;
    pid_t app_ = -1, driver_ = -1;
    Window window_ = 0;
    std::string session_;  // the WebDriver session's URL
};

}  // namespace harness
