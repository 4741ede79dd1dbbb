/*
 * Starts the launcher in a prepared home directory and drives its page over WebDriver. The
 * environment map built for a home goes to DrivenApp, which starts the launcher, then the driver,
 * then opens a session whose URL carries every later script call. Signing in is a short run of its
 * own: the token file is written before launch, the page's storage is filled through scripts, and
 * a clean quit leaves both in the home for a later run.
 */
#pragma once
// What the benchmarks share to drive the launcher's real window: a fresh home, WebKitWebDriver
// attached to the page, and a home whose launcher starts signed in.
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "fake_service/fake_service.hpp"
#include "window/harness.hpp"

namespace bench {

using namespace harness;
namespace fs = std::filesystem;

inline constexpr const char* kTitle = "Kestrum Game Launcher";

// Existing directories and their contents are kept, so files placed in the home beforehand, such
// as the token from sign_in_home, survive this call.
inline std::map<std::string, std::string> fresh_env(const fs::path& home, const std::string& api = "http://127.0.0.1:9") {
    for (const char* sub : {"config", "data", "cache", "run"}) fs::create_directories(home / sub);
    // The XDG rules require the runtime directory to be accessible to its owner alone.
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"API_BASE_URL", api},
            // No accessibility bus for either window: its start-up races make memory and timing noisy.
            {"NO_AT_BRIDGE", "1"},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};
}

inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    // One last check after the deadline catches a condition that came true during the final sleep,
    // and gives a zero timeout one try.
    return done();
}

// The launcher with WebKitWebDriver attached to its page.
class DrivenApp {
public:
    DrivenApp(Display* display, const std::string& exe, std::map<std::string, std::string> env) {
        // The inspector port links launcher and driver, so both must get the same number; the
        // other port is where the driver takes our requests.
        const int inspector = free_port(), port = free_port();
        env["KESTRUM_AUTOMATION"] = "1";
        env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector);
        app_ = spawn({exe}, env);
        wait_for([&] { return !windows_named(display, kTitle).empty(); }, 20s);
        driver_ = spawn({"/usr/bin/WebKitWebDriver", "--target=127.0.0.1:" + std::to_string(inspector),
                         "--port=" + std::to_string(port)},
                        {});
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        wait_for(
            [&] {
                // The driver may not be listening yet, so a missing reply or one without a
                // sessionId means another try. If none succeeds, session_ stays empty and ok() is
                // false.
                auto created = http("POST", base + "/session", R"({"capabilities":{"alwaysMatch":{}}})");
                if (created && created->contains("value") && (*created)["value"].contains("sessionId"))
                    session_ = base + "/session/" + (*created)["value"]["sessionId"].get<std::string>();
                return !session_.empty();
            },
            20s);
        // Script timeouts are in milliseconds: 300000 allows five minutes, against WebDriver's
        // default of 30 seconds.
        if (!session_.empty()) http("POST", session_ + "/timeouts", R"({"script": 300000})");
    }
    ~DrivenApp() { quit(); }

    bool ok() const { return !session_.empty(); }
    pid_t pid() const { return app_; }

    // An async body must call the callback WebDriver passes as its last argument. No reply gives a
    // null Json, while a script error arrives as an object in "value".
    Json script(const std::string& body, bool async = false) {
        auto r = http("POST", session_ + (async ? "/execute/async" : "/execute/sync"),
                      Json{{"script", body}, {"args", Json::array()}}.dump());
        return r && r->contains("value") ? (*r)["value"] : Json();
    }
    bool wait_page(const std::string& condition, std::chrono::milliseconds timeout = 20s) {
        // Comparing with true makes null and error objects count as "not yet", so polling
        // continues.
        return wait_for([&] { return script("return !!(" + condition + ")") == Json(true); }, timeout);
    }
    // Ends the launcher the way the page does, so local storage is written out.
    void quit() {
        if (app_ > 0 && ok()) {
            script("window.webkit.messageHandlers.kestrum.postMessage({cmd: 'app_quit', args: {}}); return 1");
            // Forgetting the pid keeps a second quit(), such as the destructor's, from sending
            // app_quit again.
            if (wait_exit(app_, 10s)) app_ = -1;
        }
        stop(driver_);
        stop(app_);
    }

private:
    pid_t app_ = -1, driver_ = -1;
    std::string session_;
};

// A home whose launcher starts signed in: the service's preset token and the page's stored user.
inline bool sign_in_home(Display* display, const std::string& exe, const fs::path& home, const std::string& api,
                  std::optional<int64_t> last_game = std::nullopt) {
    const fs::path client = home / "config/kestrumclient";
    fs::create_directories(client);
    fs::permissions(client, fs::perms::owner_all, fs::perm_options::replace);
    // The temporary stream closes at the end of this statement, so the token is on file before the
    // launcher starts.
    std::ofstream(client / "auth_token") << fake::kPresetToken;
    fs::permissions(client / "auth_token", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    DrivenApp app(display, exe, fresh_env(home, api));
    if (!app.ok() || !app.wait_page("document.querySelector('#app')?.children.length > 0")) return false;
    app.script("localStorage.setItem('kestrum_user', JSON.stringify({id: '1', username: 'bench', "
               "email: 'bench@example.invalid'})); return 1");
    // An id of 42 is stored as the string '42'; without a value the key is left untouched.
    if (last_game) app.script("localStorage.setItem('kestrum_last_game', '" + std::to_string(*last_game) + "'); return 1");
    app.quit();
    return true;
}

}  // namespace bench
