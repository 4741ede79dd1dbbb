// Start-up to first paint and memory (PSS of the process tree) of the launcher against the
// baseline window, in the same run; then the round trip of a trivial command.
// Run through bench/startup/run.sh (Xvfb + a private session bus).
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>

#include "window/harness.hpp"

using namespace harness;
namespace fs = std::filesystem;

namespace {

Display* display = nullptr;

// The page has painted once the window's centre shows its dark background (WebKit starts white).
bool painted(Window w) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display, w, &attrs) || attrs.map_state != IsViewable) return false;
    XImage* image = XGetImage(display, w, attrs.width / 2, attrs.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long px = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const int r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
    return r + g + b < 200;
}

std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* e = readdir(proc)) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state;
            pid_t ppid;
            rest >> state >> ppid;
            children[ppid].push_back(pid);
        }
        closedir(proc);
    }
    std::vector<pid_t> tree = {root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (pid_t c : children[tree[i]]) tree.push_back(c);
    return tree;
}

long pss_kib(pid_t root) {
    long total = 0;
    for (pid_t pid : process_tree(root)) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string key;
        long value;
        std::string unit;
        while (rollup >> key) {
            if (key == "Pss:") {
                rollup >> value >> unit;
                total += value;
                break;
            }
            std::getline(rollup, unit);
        }
    }
    return total;
}

struct Sample {
    double first_paint_ms = 0;
    long pss_kib = 0;
};

std::map<std::string, std::string> fresh_env(const fs::path& home) {
    for (const char* sub : {"config", "data", "cache", "run"}) fs::create_directories(home / sub);
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"API_BASE_URL", "http://127.0.0.1:9"},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};
}

std::optional<Sample> measure(const std::string& exe, const std::string& title, const fs::path& home) {
    auto env = fresh_env(home);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn({exe}, env);
    if (pid <= 0) return std::nullopt;
    std::optional<Sample> sample;
    const auto end = start + 30s;
    while (std::chrono::steady_clock::now() < end) {
        auto found = windows_named(display, title);
        if (!found.empty() && painted(found.front())) {
            Sample s;
            s.first_paint_ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            std::this_thread::sleep_for(2s);  // let the page settle before the memory is read
            s.pss_kib = pss_kib(pid);
            sample = s;
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    stop(pid);
    return sample;
}

// PSS of the launcher at the library view: signed in against the fake service with `games` games,
// measured once the page has painted and the covers have had time to load.
std::optional<long> library_pss(const std::string& exe, const std::string& fake, const fs::path& home, int games) {
    const int port = free_port();
    pid_t service = spawn({fake, "--port", std::to_string(port), "--games", std::to_string(games)}, {});
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    for (int i = 0; i < 100 && !http("GET", url + "/health"); ++i) std::this_thread::sleep_for(50ms);
    auto env = fresh_env(home);
    env["API_BASE_URL"] = url;
    fs::create_directories(home / "config" / "kestrumclient");
    std::ofstream(home / "config" / "kestrumclient" / "auth_token") << "test-token-ember";
    fs::permissions(home / "config" / "kestrumclient" / "auth_token", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    pid_t pid = spawn({exe}, env);
    std::optional<long> pss;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (pid > 0 && std::chrono::steady_clock::now() < end) {
        auto found = windows_named(display, "Kestrum Game Launcher");
        if (!found.empty() && painted(found.front())) {
            std::this_thread::sleep_for(5s);
            pss = pss_kib(pid);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    stop(pid);
    stop(service);
    return pss;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The mean of `count` sequential calls of `cmd`, timed in the page as one span (its clock ticks in
// whole milliseconds, so single calls read 0 or 1 ms), beside p50 and p90 of the single calls.
// With `pause_animations` the page's CSS animations are paused first: under Xvfb WebKit paints
// in software, and a running full-window animation keeps the page's thread busy every frame.
std::optional<Json> round_trip(const std::string& exe, const fs::path& home, const std::string& cmd, int count,
                               bool pause_animations) {
    auto env = fresh_env(home);
    const int inspector = free_port(), port = free_port();
    env["KESTRUM_AUTOMATION"] = "1";
    env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector);
    pid_t app = spawn({exe}, env);
    for (int i = 0; i < 200 && windows_named(display, "Kestrum Game Launcher").empty(); ++i)
        std::this_thread::sleep_for(50ms);
    pid_t driver = spawn({"/usr/bin/WebKitWebDriver", "--target=127.0.0.1:" + std::to_string(inspector),
                          "--port=" + std::to_string(port)},
                         {});
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    std::string session;
    for (int i = 0; i < 100 && session.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        auto created = http("POST", base + "/session", R"({"capabilities":{"alwaysMatch":{"timeouts":{"script":300000}}}})");
        if (created && created->contains("value") && (*created)["value"].contains("sessionId"))
            session = (*created)["value"]["sessionId"];
    }
    std::optional<Json> out;
    if (!session.empty()) {
        const std::string script =
            "const done = arguments[arguments.length - 1];"
            "(async () => { const h = window.webkit.messageHandlers.kestrum; const t = [];" +
            std::string(pause_animations ? "document.getAnimations().forEach(a => a.pause());" : "") +
            "await new Promise(r => setTimeout(r, 500));"
            "const t0 = performance.now();"
            "for (let i = 0; i < " + std::to_string(count) + "; ++i) { const s = performance.now();"
            "await h.postMessage({cmd: " + Json(cmd).dump() + ", args: {}}); t.push(performance.now() - s); }"
            "const mean = (performance.now() - t0) / t.length;"
            "t.sort((a, b) => a - b); done({p50: t[Math.floor(t.length / 2)], p90: t[Math.floor(t.length * 0.9)], mean});"
            "})().catch(e => done({error: String(e)}))";
        auto r = http("POST", base + "/session/" + session + "/execute/async",
                      Json{{"script", script}, {"args", Json::array()}}.dump());
        if (r && r->contains("value")) out = (*r)["value"];
    }
    stop(driver);
    stop(app);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <kestrum> <baseline> [runs] [fake-service]\n", argv[0]);
        return 2;
    }
    const std::string kestrum = argv[1], baseline = argv[2];
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    char tmpl[] = "/tmp/kestrum-bench-XXXXXX";
    const fs::path root = mkdtemp(tmpl);

    std::vector<double> paint_k, paint_b, mem_k, mem_b;
    for (int i = 0; i < runs; ++i) {
        // Alternating keeps caches and machine load fair to both.
        auto b = measure(baseline, "Kestrum Bench Baseline", root / ("b" + std::to_string(i)));
        auto k = measure(kestrum, "Kestrum Game Launcher", root / ("k" + std::to_string(i)));
        if (!b || !k) {
            std::fprintf(stderr, "run %d: no first paint seen\n", i);
            continue;
        }
        paint_b.push_back(b->first_paint_ms);
        paint_k.push_back(k->first_paint_ms);
        mem_b.push_back(static_cast<double>(b->pss_kib));
        mem_k.push_back(static_cast<double>(k->pss_kib));
        std::printf("run %d: first paint %.0f ms vs %.0f ms, PSS %ld KiB vs %ld KiB\n", i, k->first_paint_ms,
                    b->first_paint_ms, k->pss_kib, b->pss_kib);
    }
    // The library view with 50 games and their covers (the fake service lives beside the launcher's build).
    std::vector<double> mem_library;
    const std::string fake = argc > 4 ? argv[4] : "";
    for (int i = 0; i < runs && !fake.empty(); ++i) {
        if (auto pss = library_pss(kestrum, fake, root / ("l" + std::to_string(i)), 50)) {
            mem_library.push_back(static_cast<double>(*pss));
            std::printf("run %d: PSS at the library view with 50 games %ld KiB\n", i, *pss);
        }
    }
    int status = 0;
    if (!paint_k.empty() && !mem_library.empty()) {
        const double ratio = median(mem_library) / median(mem_b);
        std::printf("memory at the library view, 50 games: %.0f KiB vs baseline %.0f KiB, ratio %.2f (target <= 1.2)\n",
                    median(mem_library), median(mem_b), ratio);
        if (ratio > 1.2) status = 1;
    }
    if (!paint_k.empty()) {
        const double paint_ratio = median(paint_k) / median(paint_b);
        const double mem_ratio = median(mem_k) / median(mem_b);
        std::printf("start-up to first paint: %.0f ms vs baseline %.0f ms, ratio %.2f (target <= 1.2)\n",
                    median(paint_k), median(paint_b), paint_ratio);
        std::printf("memory (PSS, process tree): %.0f KiB vs baseline %.0f KiB, ratio %.2f (target <= 1.2)\n",
                    median(mem_k), median(mem_b), mem_ratio);
        if (paint_ratio > 1.2 || mem_ratio > 1.2) status = 1;
    } else {
        status = 1;
    }
    // app_website_url answers on the main thread; api_get_download_dir runs as a task.
    for (const char* cmd : {"app_website_url", "api_get_download_dir"}) {
        for (bool paused : {true, false}) {
            auto r = round_trip(kestrum, root / (std::string("rt-") + cmd), cmd, 10000, paused);
            const char* mode = paused ? "animations paused" : "animations running (info)";
            if (!r || !r->contains("p50")) {
                std::printf("round trip %s, %s: failed (%s)\n", cmd, mode, r ? r->dump().c_str() : "no session");
                if (paused) status = 1;
                continue;
            }
            const double mean = (*r)["mean"].get<double>();
            std::printf("round trip %s, %s: mean of 10,000 calls %.3f ms (target < 0.2 ms); single calls p50 %.0f ms, "
                        "p90 %.0f ms\n",
                        cmd, mode, mean, (*r)["p50"].get<double>(), (*r)["p90"].get<double>());
            if (paused && mean >= 0.2) status = 1;
        }
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}
