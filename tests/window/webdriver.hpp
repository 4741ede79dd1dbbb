/*
 * Talks the WebDriver protocol over HTTP to a driver process that it spawns. attach comes first:
 * it starts the driver, creates a session and stores the session's URL, to which the later
 * commands append their paths. script and async_script run JavaScript in the page and carry
 * invoke, holds, text_of and wait_page, while element and click use the protocol's element
 * commands.
 */
#pragma once
// Driving a running launcher's page: WebKitWebDriver attached to its inspector port, and the
// private home (config, data, cache, runtime directories) a launcher under test runs in.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "window/harness.hpp"

namespace harness {

// Polls `done` every 50 ms until it holds or `timeout` passes.
inline bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // The condition is tried before the clock is read, so it runs at least once even with a
    // timeout of 0.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

// Creates the directories below `home` and gives the environment of a launcher that keeps
// everything there, with automation on and its inspector on `inspector_port`.
inline std::map<std::string, std::string> private_home_env(const std::filesystem::path& home, int inspector_port,
                                                           const std::string& api_base_url) {
    namespace fs = std::filesystem;
    for (const char* sub : {"config", "data", "cache", "run"}) fs::create_directories(home / sub);
    // The XDG rules want the runtime directory open to its owner alone (0700), whatever mode the
    // umask left.
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    // These are overrides in the form spawn takes, which lays them over the inherited environment.
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"API_BASE_URL", api_base_url},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
            {"KESTRUM_AUTOMATION", "1"},
            {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector_port)}};
}

class WebDriver {
public:
    // The key under which a find-element reply holds the element's id.
    static constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

    ~WebDriver() { stop(); }

    // Starts WebKitWebDriver, opens a session and waits until the JavaScript `ready` holds.
    ::testing::AssertionResult attach(int inspector_port, const std::string& ready) {
        // Ends the driver of an earlier attach, so the object can be attached again after the
        // launcher was restarted.
        stop();
        const int port = free_port();
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        pid_ = spawn({"/usr/bin/WebKitWebDriver", "--target=127.0.0.1:" + std::to_string(inspector_port),
                      "--port=" + std::to_string(port)},
                     {});
        // Catches a failed fork only. A driver that cannot be executed exits with 127 in the child
        // and shows up below as a missing session.
        if (pid_ <= 0) return ::testing::AssertionFailure() << "WebKitWebDriver did not start";
        std::optional<Json> session;
        poll_until(
            [&] {
                // Any answer counts here; it only shows that the driver is listening. A refused
                // session has no sessionId in its value, so the next round asks again.
                if (!http("GET", base + "/status")) return false;
                auto created = http("POST", base + "/session", R"({"capabilities":{"alwaysMatch":{}}})");
                if (created && created->contains("value") && (*created)["value"].contains("sessionId"))
                    session = created;
                return session.has_value();
            },
            10s);
        if (!session) return ::testing::AssertionFailure() << "no WebDriver session";
        session_ = base + "/session/" + (*session)["value"]["sessionId"].get<std::string>();
        return wait_page(ready);
    }

    void stop() { harness::stop(pid_); }

    // The body is a function body, so it needs a return to give a value. A null result can mean
    // that the script returned null or that the request failed.
    Json script(const std::string& body) {
        auto r = http("POST", session_ + "/execute/sync", Json{{"script", body}, {"args", Json::array()}}.dump());
        return r && r->contains("value") ? (*r)["value"] : Json();
    }

    // Here the reply comes when the script calls the callback that WebDriver passes as its last
    // argument, not when the body returns.
    Json async_script(const std::string& body) {
        auto r = http("POST", session_ + "/execute/async", Json{{"script", body}, {"args", Json::array()}}.dump());
        return r && r->contains("value") ? (*r)["value"] : Json();
    }

    // The page's call as the page's bridge module makes it: {ok: value} or {err: message}.
    Json invoke(const std::string& cmd, const Json& args = Json::object()) {
        // The dumped JSON is pasted into the script as an object literal, so the arguments need no
        // quoting of their own.
        const Json message = {{"cmd", cmd}, {"args", args}};
        return async_script("const done = arguments[arguments.length - 1];"
                            "window.webkit.messageHandlers.kestrum.postMessage(" + message.dump() + ")"
                            ".then(v => done({ok: v}), e => done({err: e instanceof Error ? e.message : e}))");
    }

    // The !! turns a truthy value into true. A script error or a lost reply yields something other
    // than true and so counts as not holding, which lets wait_page keep polling.
    bool holds(const std::string& condition) { return script("return !!(" + condition + ")") == Json(true); }

    // The selector is placed between single quotes, so it must not contain one itself.
    std::string text_of(const std::string& selector) {
        const Json t = script("const e = document.querySelector('" + selector + "'); return e ? e.textContent : null");
        return t.is_string() ? t.get<std::string>() : "<none>";
    }

    // Waits for a JavaScript condition in the page.
    ::testing::AssertionResult wait_page(const std::string& condition, std::chrono::milliseconds timeout = 10s) {
        if (poll_until([&] { return holds(condition); }, timeout)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "page never showed: " << condition;
    }

    // The visible element at `xpath`, once it appears.
    std::optional<std::string> element(const std::string& xpath, std::chrono::milliseconds timeout = 10s) {
        std::optional<std::string> id;
        poll_until(
            [&] {
                // Each round looks the element up afresh, so one that the page replaced meanwhile
                // does not leave an old id in use. The driver returns the first match, and only
                // that one is checked for being displayed.
                auto r = http("POST", session_ + "/element", Json{{"using", "xpath"}, {"value", xpath}}.dump());
                if (!r || !r->contains("value") || !(*r)["value"].contains(kElementKey)) return false;
                const std::string found = (*r)["value"][kElementKey];
                auto shown = http("GET", session_ + "/element/" + found + "/displayed");
                if (!shown || (*shown)["value"] != Json(true)) return false;
                id = found;
                return true;
            },
            timeout);
        return id;
    }

    // A real click (WebDriver's pointer input) on the element at `xpath`.
    ::testing::AssertionResult click(const std::string& xpath) {
        auto id = element(xpath);
        if (!id) return ::testing::AssertionFailure() << "no element " << xpath;
        auto r = http("POST", session_ + "/element/" + *id + "/click", "{}");
        // WebDriver answers a successful click with a null value and a failed one with an error
        // object.
        if (!r || !r->contains("value") || !(*r)["value"].is_null())
            return ::testing::AssertionFailure() << "click on " << xpath << " failed: " << (r ? r->dump() : "");
        return ::testing::AssertionSuccess();
    }

    // Matches the whole text after trimming and collapsing white space, so a label with line
    // breaks around Save is found as Save. The text must not contain an apostrophe.
    static std::string button(const std::string& text) { return "//button[normalize-space(.)='" + text + "']"; }

private:
    // -1 means that no driver runs; harness::stop ignores it and sets it again after ending one.
    pid_t pid_ = -1;
    std::string session_;
};

}  // namespace harness
