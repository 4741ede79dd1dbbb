// Start-up to first paint and memory (PSS of the process tree) of the launcher against the
// baseline window, in the same run; memory at the library view; the round trip of a trivial
// command; a library of 500 games (answer to painted list, scrolling, memory against 5 games).
// Run through bench/startup/run.sh (Xvfb + a private session bus).
//   bench-startup <kestrum> <baseline> [runs] [--short] [--list-only] [--memory-only] [--paint-only]
// --short (CI): fewer calls and frames; a missed target is printed but does not fail the run.
// --list-only: only the 500-game list (paint and scroll).
// --memory-only: only start-up and memory, with each process's share.
// --paint-only: only the first paints, launcher and baseline alternating, without memory (quick A/B rounds).
// Exit: 0 all targets met, 1 a target missed, 2 the benchmark itself broke.
#include <X11/Xutil.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <sstream>

#include "fake_service/fake_service.hpp"
#include "window/harness.hpp"
#include "window/window_manager.hpp"
#include "support/driven_app.hpp"

using namespace harness;
using namespace bench;
namespace fs = std::filesystem;

namespace {

constexpr double kRatioTarget = 1.2;
constexpr double kRoundTripTargetMs = 0.2;
constexpr double kListTargetMs = 150;
constexpr double kGrowthTargetMib = 50;
constexpr double kFrameBudgetMs = 1000.0 / 60 * 1.5;  // a frame later than this dropped one
constexpr int kFramesPerDrop = 50;                     // at most one dropped frame in this many
constexpr double kIdleCpuTarget = 10;                  // % of a core at the sign-in screen without motion

Display* display = nullptr;
bool broken = false, missed = false;

// A colour only the page draws: a window that has just appeared is black, WebKit starts white and
// GTK's own background is light grey. The sign-in box and the baseline page are both this colour.
struct Rgb {
    int r, g, b;
};
constexpr Rgb kLauncherPaint = {0x11, 0x21, 0x36};  // the sign-in box (--bg-raised)
constexpr Rgb kBaselinePaint = {0x11, 0x21, 0x36};  // baseline_window.cpp's page

// The page has painted once a pixel of the window's middle row shows its colour (within rounding).
bool painted(Window w, Rgb want) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display, w, &attrs) || attrs.map_state != IsViewable || attrs.width < 4) return false;
    XImage* image = XGetImage(display, w, attrs.width / 4, attrs.height / 2, attrs.width / 2, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    bool found = false;
    for (int x = 0; x < attrs.width / 2 && !found; ++x) {
        const unsigned long px = XGetPixel(image, x, 0);
        const int r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
        found = std::abs(r - want.r) <= 2 && std::abs(g - want.g) <= 2 && std::abs(b - want.b) <= 2;
    }
    XDestroyImage(image);
    return found;
}

// The fields of /proc/PID/stat after the command name (which may hold spaces and parentheses),
// starting with the state (field 3); nullopt when the process is gone.
std::optional<std::istringstream> stat_fields(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) return std::nullopt;
    return std::istringstream(line.substr(close + 2));
}

std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* e = readdir(proc)) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            auto fields = stat_fields(pid);
            if (!fields) continue;
            std::istringstream& rest = *fields;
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

// PSS is the target's figure; the private anonymous memory (heaps, script heap, JIT code, decoded
// images) is printed beside it because PSS also moves when other programs on the machine map the
// same WebKit libraries, while anonymous memory is the tree's own.
struct Memory {
    long pss_kib = 0, anon_kib = 0;
    std::string per_process;  // "name PSS/anon MiB" of each process in the tree
};

std::string process_name(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? std::to_string(pid) : name;
}

Memory memory_of(pid_t root) {
    Memory m;
    for (pid_t pid : process_tree(root)) {
        std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
        std::string line, key;
        long anon = 0, priv = 0, pss = 0, own_anon = 0;
        auto close_mapping = [&] {
            own_anon += std::min(anon, priv);  // anonymous pages shared with no other process
            anon = priv = 0;
        };
        while (std::getline(smaps, line)) {
            std::istringstream fields(line);
            long value = 0;
            if (!(fields >> key)) continue;
            if (key.back() != ':') {  // a mapping's header line: its address range
                close_mapping();
                continue;
            }
            if (!(fields >> value)) continue;
            if (key == "Pss:") pss += value;
            else if (key == "Anonymous:") anon = value;
            else if (key == "Private_Clean:" || key == "Private_Dirty:") priv += value;
        }
        close_mapping();
        m.pss_kib += pss;
        m.anon_kib += own_anon;
        char text[128];
        std::snprintf(text, sizeof text, "%s%s %.1f/%.1f", m.per_process.empty() ? "" : ", ",
                      process_name(pid).c_str(), pss / 1024.0, own_anon / 1024.0);
        m.per_process += text;
    }
    return m;
}

// CPU time (user + system) of the whole process tree, in seconds.
double cpu_seconds(pid_t root) {
    long ticks = 0;
    for (pid_t pid : process_tree(root)) {
        auto fields = stat_fields(pid);
        if (!fields) continue;
        std::istringstream& rest = *fields;
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {  // fields 14 and 15 of stat(5)
            if (i == 14) utime = std::atol(field.c_str());
            if (i == 15) stime = std::atol(field.c_str());
        }
        ticks += utime + stime;
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Share of one core the tree uses over `span`.
double cpu_percent(pid_t root, std::chrono::milliseconds span) {
    const double before = cpu_seconds(root);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return 100 * (cpu_seconds(root) - before) / wall;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double mib(double kib) { return kib / 1024; }

void verdict(bool met) {
    std::printf("  %s\n", met ? "target met" : "TARGET MISSED");
    if (!met) missed = true;
}

struct Sample {
    double first_paint_ms = 0;
    Memory memory;
};

bool paint_only = false;  // --paint-only: no memory read after the paint

// With `timeout`, how long to wait for the page's colour; no sample when it never shows.
std::optional<Sample> measure_first_paint(const std::vector<std::string>& argv, const std::string& title, Rgb colour,
                                          const fs::path& home, std::chrono::milliseconds timeout = 30s,
                                          bool* window_seen = nullptr) {
    auto env = fresh_env(home);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn(argv, env);
    if (pid <= 0) return std::nullopt;
    std::optional<Sample> sample;
    const auto end = start + timeout;
    while (std::chrono::steady_clock::now() < end) {
        auto found = windows_named(display, title);
        if (!found.empty() && window_seen) *window_seen = true;
        if (!found.empty() && painted(found.front(), colour)) {
            Sample s;
            s.first_paint_ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (!paint_only) {
                std::this_thread::sleep_for(2s);  // let the page settle before the memory is read
                s.memory = memory_of(pid);
            }
            sample = s;
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    stop(pid);
    return sample;
}

// The check of the paint detector: a window whose page never paints must never count as painted.
bool refuses_blank_page(const std::string& baseline, const fs::path& home) {
    bool seen = false;
    const auto sample =
        measure_first_paint({baseline, "--blank"}, "Kestrum Bench Baseline", kBaselinePaint, home, 3s, &seen);
    if (!seen) {
        std::printf("check: the page that never paints showed no window\n");
        return false;
    }
    if (sample) {
        std::printf("check: a page that never paints was taken as painted after %.0f ms\n", sample->first_paint_ms);
        return false;
    }
    std::printf("check: a page that never paints: no first paint seen in 3 s (as it must be)\n");
    return true;
}

// "median unit (min to max)" of a run's figures, divided by `scale`.
std::string spread(std::vector<double> v, const char* unit, double scale = 1, int decimals = -1) {
    if (v.empty()) return "-";
    std::sort(v.begin(), v.end());
    if (decimals < 0) decimals = scale == 1 ? 0 : 1;
    char text[96];
    std::snprintf(text, sizeof text, "%.*f %s (%.*f to %.*f)", decimals, median(v) / scale, unit, decimals,
                  v.front() / scale, decimals, v.back() / scale);
    return text;
}

// The window manager's state of a client window (3: minimised), or -1.
long wm_state(Window w) {
    Atom type;
    int format;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    const Atom state = XInternAtom(display, "WM_STATE", False);
    if (XGetWindowProperty(display, w, state, 0, 2, False, state, &type, &format, &count, &left, &data) != Success ||
        !data)
        return -1;
    const long value = count > 0 ? reinterpret_cast<long*>(data)[0] : -1;
    XFree(data);
    return value;
}

enum class Glow { running, reduced_motion, minimised };

// CPU of the launcher's process tree at the sign-in screen, once it has painted and settled.
std::optional<double> sign_in_cpu(const std::string& exe, const fs::path& home, Glow glow,
                                  std::chrono::milliseconds span) {
    auto env = fresh_env(home);
    if (glow == Glow::reduced_motion) {
        // How a GTK desktop asks for reduced motion; WebKit reports it as prefers-reduced-motion.
        fs::create_directories(home / "config/gtk-3.0");
        std::ofstream(home / "config/gtk-3.0/settings.ini") << "[Settings]\ngtk-enable-animations=false\n";
    }
    std::optional<WindowManager> wm;
    if (glow == Glow::minimised) {
        wm.emplace(display);
        if (!wm->ok()) return std::nullopt;
    }
    pid_t pid = spawn({exe}, env);
    std::optional<double> out;
    Window w = 0;
    const bool shown = wait_for(
        [&] {
            auto found = windows_named(display, kTitle);
            if (found.empty() || !painted(found.front(), kLauncherPaint)) return false;
            w = found.front();
            return true;
        },
        30s);
    if (shown && glow == Glow::minimised) {
        XIconifyWindow(display, w, DefaultScreen(display));
        XFlush(display);
        if (!wait_for([&] { return wm_state(w) == 3; }, 5s)) {
            std::printf("  the window was not minimised\n");
            stop(pid);
            return std::nullopt;
        }
    }
    if (shown) {
        std::this_thread::sleep_for(1s);
        out = cpu_percent(pid, span);
    }
    stop(pid);
    return out;
}

// Memory once the library has loaded its games and its covers, with no driver attached.
std::optional<Memory> measure_library(const std::string& exe, const fs::path& home, fake::FakeService& svc) {
    svc.clear_requests();
    pid_t pid = spawn({exe}, fresh_env(home, svc.base_url()));
    std::optional<Memory> out;
    if (svc.wait_for([](const fake::RecordedRequest& r) { return r.path == "/api/games/versions"; }, 30s)) {
        // Covers load after the list: wait until the page has asked for nothing new for a second.
        size_t seen = 0;
        for (int quiet = 0; quiet < 10;) {
            std::this_thread::sleep_for(100ms);
            const size_t now = svc.requests().size();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
        }
        std::this_thread::sleep_for(2s);
        out = memory_of(pid);
    }
    stop(pid);
    return out;
}

// Mean of `count` sequential calls of `cmd`, timed over the whole loop (the page's clock has 1 ms
// resolution). With `pause_animations` the page's CSS animations are paused first: under Xvfb WebKit
// paints in software, and a running full-window animation keeps the page's thread busy every frame.
std::optional<double> round_trip(DrivenApp& app, const std::string& cmd, int count, bool pause_animations) {
    const std::string script =
        "const done = arguments[arguments.length - 1];"
        "(async () => { const h = window.webkit.messageHandlers.kestrum;" +
        std::string(pause_animations ? "document.getAnimations().forEach(a => a.pause());"
                                     : "document.getAnimations().forEach(a => a.play());") +
        "await new Promise(r => setTimeout(r, 300));"
        "const t0 = performance.now();"
        "for (let i = 0; i < " + std::to_string(count) + "; ++i) await h.postMessage({cmd: " + Json(cmd).dump() +
        ", args: {}});"
        "done({mean: (performance.now() - t0) / " + std::to_string(count) + "});"
        "})().catch(e => done({error: String(e)}))";
    const Json r = app.script(script, true);
    if (!r.is_object() || !r.contains("mean")) {
        std::printf("  %s: failed (%s)\n", cmd.c_str(), r.dump().c_str());
        return std::nullopt;
    }
    return r["mean"].get<double>();
}

// WebKit's own round trip: the baseline window's page calling a handler that answers at once.
std::optional<double> bare_round_trip(const std::string& baseline, int count) {
    const std::string cmd = "'" + baseline + "' --round-trip " + std::to_string(count) + " 2>/dev/null";
    FILE* out = popen(cmd.c_str(), "r");
    if (!out) return std::nullopt;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    pclose(out);
    if (!read) return std::nullopt;
    char* end = nullptr;
    const double mean = std::strtod(line, &end);
    return end != line && mean > 0 ? std::optional<double>(mean) : std::nullopt;
}

struct ListSample {
    double paint_ms = 0;
    int rows = 0;
};

// From the games answer to the end of the frame that painted the list (marks the page sets).
std::optional<ListSample> list_paint(DrivenApp& app, int games) {
    if (!app.wait_page("performance.getEntriesByName('kestrum:games-painted').length > 0", 60s)) return std::nullopt;
    const Json r = app.script(
        "const a = performance.getEntriesByName('kestrum:games-answer')[0];"
        "const p = performance.getEntriesByName('kestrum:games-painted')[0];"
        "return {ms: p.startTime - a.startTime, rows: Number(document.querySelector('.game-count')?.textContent),"
        " shown: document.querySelectorAll('.game-row').length}");
    if (!r.is_object() || !r.contains("ms")) return std::nullopt;
    ListSample s{r["ms"].get<double>(), r["rows"].get<int>()};
    // The list renders only the rows in view (and a few around); it counts all games.
    if (s.rows != games || r["shown"].get<int>() < std::min(games, 5)) {
        std::printf("  the list counts %d games and shows %d rows, for %d games\n", s.rows, r["shown"].get<int>(), games);
        return std::nullopt;
    }
    return s;
}

// A scripted scroll of `selector` to its end, one step per animation frame; the frame deltas tell dropped
// frames, and the CPU time of the process tree over the scroll (per frame) what each frame costs.
std::optional<Json> scroll_list(DrivenApp& app, const std::string& selector, int max_frames) {
    const double cpu_before = cpu_seconds(app.pid());
    auto r = app.script(
        "const done = arguments[arguments.length - 1];"
        "const list = document.querySelector('" + selector + "'); if (!list) return done(null); list.scrollTop = 0;"
        "const max = list.scrollHeight - list.clientHeight; const step = Math.max(1, max / " +
            std::to_string(max_frames) + ");"
        "const d = []; let last = null;"
        "const frame = t => { if (last !== null) d.push(t - last); last = t;"
        "  if (list.scrollTop >= max - 1) { d.sort((x, y) => x - y);"
        "    return done({frames: d.length, px: max, median: d[d.length >> 1], p95: d[Math.floor(d.length * 0.95)],"
        "      max: d[d.length - 1], dropped: d.filter(x => x > " + std::to_string(kFrameBudgetMs) + ").length}); }"
        "  list.scrollTop = Math.min(max, list.scrollTop + step); requestAnimationFrame(frame); };"
        "setTimeout(() => requestAnimationFrame(frame), 300);",
        true);
    if (!r.is_object() || !r.contains("frames") || r["frames"].get<int>() < 2) return std::nullopt;
    // Includes the idle 300 ms before the first step: a slight overstatement, alike for every scroll.
    r["cpu_ms_per_frame"] = 1000 * (cpu_seconds(app.pid()) - cpu_before) / r["frames"].get<double>();
    return r;
}

// Prints one scroll's figures with its verdict; a scroll that did not run breaks the benchmark.
void print_scroll(const char* what, const std::optional<Json>& scroll) {
    if (!scroll) {
        std::printf("  scroll of %s: failed\n", what);
        broken = true;
        return;
    }
    const Json& s = *scroll;
    std::printf("  scroll of %s (%d px in %d frames): frame interval median %.1f ms, p95 %.1f ms, max %.1f ms;"
                " CPU of the tree %.1f ms per frame; %d frames over %.0f ms (target at most 1 in %d)",
                what, s["px"].get<int>(), s["frames"].get<int>(), s["median"].get<double>(), s["p95"].get<double>(),
                s["max"].get<double>(), s["cpu_ms_per_frame"].get<double>(), s["dropped"].get<int>(), kFrameBudgetMs,
                kFramesPerDrop);
    verdict(s["dropped"].get<int>() * kFramesPerDrop <= s["frames"].get<int>());
}

// The library of 500 games: answer to painted list, each a fresh start; then a scroll through it.
void list_figures(const std::string& kestrum, const fs::path& lib_home,
                  std::map<int, std::unique_ptr<fake::FakeService>>& services, int runs, bool short_run) {
    std::printf("\nlibrary list, from the games answer to the painted list (target < %.0f ms):\n", kListTargetMs);
    for (int games : {5, 500}) {
        std::vector<double> paints;
        std::optional<Json> sidebar_scroll, grid_scroll;
        for (int i = 0; i < runs; ++i) {
            DrivenApp app(display, kestrum, fresh_env(lib_home, services[games]->base_url()));
            if (!app.ok()) continue;
            if (auto s = list_paint(app, games)) paints.push_back(s->paint_ms);
            if (games == 500 && i == 0) {
                app.wait_page("performance.getEntriesByName('kestrum:games-painted').length > 0");
                std::this_thread::sleep_for(1s);
                // The sidebar beside the page shown at start, then the home view's grid of cards.
                sidebar_scroll = scroll_list(app, ".game-list", short_run ? 60 : 300);
                app.script("document.querySelector('.nav-item').click()");
                if (app.wait_page("document.querySelectorAll('.game-card').length > 0")) {
                    std::this_thread::sleep_for(1s);
                    grid_scroll = scroll_list(app, ".main-area", short_run ? 60 : 300);
                }
            }
        }
        if (paints.empty()) {
            std::printf("  %d games: not measured\n", games);
            broken = true;
            continue;
        }
        std::printf("  %d games: %.0f ms (median of %zu starts)", games, median(paints), paints.size());
        if (games == 500) verdict(median(paints) < kListTargetMs);
        else std::printf(" (info)\n");
        if (games == 500) {
            print_scroll("the sidebar's game list", sidebar_scroll);
            print_scroll("the home view's grid", grid_scroll);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool short_run = false, list_only = false, memory_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) short_run = true;
        else if (std::strcmp(argv[i], "--list-only") == 0) list_only = true;
        else if (std::strcmp(argv[i], "--memory-only") == 0) memory_only = true;
        else if (std::strcmp(argv[i], "--paint-only") == 0) paint_only = true;
        else args.push_back(argv[i]);
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s <kestrum> <baseline> [runs] [--short] [--list-only] [--memory-only] [--paint-only]\n",
                     argv[0]);
        return 2;
    }
    const std::string kestrum = args[0], baseline = args[1];
    const int runs = std::max(1, args.size() > 2 ? std::atoi(args[2].c_str()) : 5);
    const int calls = short_run ? 1000 : 10000;
    signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    char tmpl[] = "/tmp/kestrum-bench-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("runs %d%s, machine load %.1f %.1f %.1f on %u cores\n", runs, short_run ? " (short)" : "", load[0],
                load[1], load[2], std::thread::hardware_concurrency());

    // Libraries of 5, 50 and 500 games: the two sample games and generated ones.
    std::map<int, std::unique_ptr<fake::FakeService>> services;
    for (int games : {5, 50, 500}) {
        auto svc = std::make_unique<fake::FakeService>();
        svc->add_generated_games(games - svc->account_games().size());
        svc->start();
        services[games] = std::move(svc);
    }
    const fs::path lib_home = root / "library";
    if (!paint_only && !sign_in_home(display, kestrum, lib_home, services[5]->base_url())) {
        std::fprintf(stderr, "could not prepare a signed-in home\n");
        return 2;
    }

    if (!refuses_blank_page(baseline, root / "blank")) {
        std::printf("the first-paint detector is broken\n");
        return 2;
    }
    auto finish = [&] {
        for (auto& [games, svc] : services) svc->stop();
        std::error_code ec;
        fs::remove_all(root, ec);
        return broken ? 2 : missed && !short_run ? 1 : 0;
    };
    // --list-only: the library list's figures alone, for profiling its paint and scroll.
    if (list_only) {
        list_figures(kestrum, lib_home, services, runs, short_run);
        return finish();
    }

    // Start-up and memory, alternating with the baseline so caches and machine load treat both alike;
    // --paint-only: the first paints alone, with the load beside each pair.
    std::vector<double> paint_k, paint_b, mem_b, mem_k, anon_b, anon_k;
    std::map<int, std::vector<double>> mem_lib, anon_lib;
    for (int i = 0; i < runs; ++i) {
        auto b = measure_first_paint({baseline}, "Kestrum Bench Baseline", kBaselinePaint, root / ("b" + std::to_string(i)));
        auto k = measure_first_paint({kestrum}, kTitle, kLauncherPaint, root / ("k" + std::to_string(i)));
        if (!b || !k) {
            std::printf("run %d: no first paint seen (%s)\n", i, !k ? "launcher" : "baseline");
            broken = true;
            continue;
        }
        paint_b.push_back(b->first_paint_ms);
        paint_k.push_back(k->first_paint_ms);
        if (paint_only) {
            getloadavg(load, 3);
            std::printf("run %d: first paint %.0f ms (baseline %.0f ms), load %.1f\n", i, k->first_paint_ms,
                        b->first_paint_ms, load[0]);
            continue;
        }
        mem_b.push_back(b->memory.pss_kib);
        mem_k.push_back(k->memory.pss_kib);
        anon_b.push_back(b->memory.anon_kib);
        anon_k.push_back(k->memory.anon_kib);
        std::printf("run %d: first paint %.0f ms (baseline %.0f ms); sign-in PSS %.1f MiB anon %.1f MiB"
                    " (baseline %.1f / %.1f MiB)", i, k->first_paint_ms, b->first_paint_ms, mib(k->memory.pss_kib),
                    mib(k->memory.anon_kib), mib(b->memory.pss_kib), mib(b->memory.anon_kib));
        std::string lib_processes;
        for (auto& [games, svc] : services) {
            auto m = measure_library(kestrum, lib_home, *svc);
            if (!m) {
                std::printf("; library of %d: not shown", games);
                broken = true;
                m = Memory{};
            }
            mem_lib[games].push_back(m->pss_kib);
            anon_lib[games].push_back(m->anon_kib);
            std::printf("; library of %d %.1f / %.1f MiB", games, mib(m->pss_kib), mib(m->anon_kib));
            if (memory_only) lib_processes += "\n  library of " + std::to_string(games) + ": " + m->per_process;
        }
        std::printf("\n");
        if (memory_only)
            std::printf("  per process, PSS/anon MiB: baseline: %s\n  sign-in: %s%s\n", b->memory.per_process.c_str(),
                        k->memory.per_process.c_str(), lib_processes.c_str());
    }
    if (!paint_k.empty()) {
        const double base_paint = median(paint_b);
        std::printf("\nstart-up to the page's first paint: %s, baseline %s, ratio %.2f (target <= %.1f)\n",
                    spread(paint_k, "ms").c_str(), spread(paint_b, "ms").c_str(), median(paint_k) / base_paint,
                    kRatioTarget);
        verdict(median(paint_k) / base_paint <= kRatioTarget);
        if (paint_only) return finish();
        // The ratio is the median of each run's ratio: a launcher and its baseline are measured back to back,
        // so they share the machine's state (PSS moves with what else maps the same libraries).
        auto ratio = [](const std::vector<double>& a, const std::vector<double>& b) {
            std::vector<double> r;
            for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
            return median(r);
        };
        auto memory_line = [&](const std::string& where, const std::vector<double>& pss, const std::vector<double>& anon) {
            std::printf("memory at %s, process tree:\n  PSS %s, baseline %s, ratio %.2f (target <= %.1f)\n"
                        "  private anonymous %s, baseline %s, ratio %.2f (info)\n",
                        where.c_str(), spread(pss, "MiB", 1024).c_str(), spread(mem_b, "MiB", 1024).c_str(),
                        ratio(pss, mem_b), kRatioTarget, spread(anon, "MiB", 1024).c_str(),
                        spread(anon_b, "MiB", 1024).c_str(), ratio(anon, anon_b));
            verdict(ratio(pss, mem_b) <= kRatioTarget);
        };
        memory_line("the sign-in screen", mem_k, anon_k);
        if (!mem_lib[50].empty()) memory_line("the library of 50 games with covers", mem_lib[50], anon_lib[50]);
        if (!mem_lib[5].empty() && !mem_lib[500].empty()) {
            const double growth = mib(median(mem_lib[500]) - median(mem_lib[5]));
            std::printf("memory growth, library of 500 against 5: %.1f MiB (%.1f -> %.1f MiB PSS; anon %+.1f MiB)"
                        " (target < %.0f MiB)\n",
                        growth, mib(median(mem_lib[5])), mib(median(mem_lib[500])),
                        mib(median(anon_lib[500]) - median(anon_lib[5])), kGrowthTargetMib);
            verdict(growth < kGrowthTargetMib);
        }
    }

    if (memory_only) return finish();

    // The sign-in screen's animated glow: the CPU it costs, and that it stops without motion or out of sight.
    std::printf("\nCPU of the process tree at the sign-in screen (%% of one core, median of %d):\n", runs);
    {
        const auto span = short_run ? 2s : 4s;
        std::map<Glow, std::vector<double>> cpu;
        for (int i = 0; i < runs; ++i)
            for (Glow g : {Glow::running, Glow::reduced_motion, Glow::minimised})
                if (auto c = sign_in_cpu(kestrum, root / ("cpu" + std::to_string(i) + "-" +
                                                          std::to_string(static_cast<int>(g))), g, span))
                    cpu[g].push_back(*c);
        const char* names[] = {"glow running", "reduced motion", "window minimised"};
        for (Glow g : {Glow::running, Glow::reduced_motion, Glow::minimised}) {
            if (cpu[g].empty()) {
                std::printf("  %s: not measured\n", names[static_cast<int>(g)]);
                broken = true;
                continue;
            }
            std::printf("  %s: %s", names[static_cast<int>(g)], spread(cpu[g], "%", 1, 1).c_str());
            if (g == Glow::running) {
                // The check of the figure: a running animation that measures under the target means
                // the measurement cannot see it.
                std::printf(" (info)\n");
                if (median(cpu[g]) <= kIdleCpuTarget) {
                    std::printf("  check: the running glow measured under %.0f %%: the figure cannot tell\n",
                                kIdleCpuTarget);
                    broken = true;
                }
            } else {
                std::printf(" (target < %.0f %%)", kIdleCpuTarget);
                verdict(median(cpu[g]) < kIdleCpuTarget);
            }
        }
    }

    // Round trip at the sign-in screen. app_website_url answers on the main thread;
    // api_get_download_dir runs as a task.
    std::printf("\nround trip page -> core -> page, mean of %d sequential calls (target < %.1f ms):\n", calls,
                kRoundTripTargetMs);
    std::vector<double> bare;
    for (int i = 0; i < (short_run ? 1 : 3); ++i)
        if (auto m = bare_round_trip(baseline, calls)) bare.push_back(*m);
    if (bare.empty()) {
        std::printf("  bare WebKit: failed\n");
        broken = true;
    } else {
        std::printf("  bare WebKit (baseline window, a handler that answers at once): %.3f ms (median of %zu loops)\n",
                    median(bare), bare.size());
    }
    {
        DrivenApp app(display, kestrum, fresh_env(root / "rt"));
        if (!app.ok() || !app.wait_page("document.querySelector('#app')?.children.length > 0")) {
            std::printf("  no WebDriver session\n");
            broken = true;
        } else {
            for (const char* cmd : {"app_website_url", "api_get_download_dir"}) {
                std::vector<double> means;
                for (int i = 0; i < (short_run ? 1 : 3); ++i)
                    if (auto m = round_trip(app, cmd, calls, true)) means.push_back(*m);
                if (means.empty()) {
                    broken = true;
                    continue;
                }
                std::printf("  %s, animations paused: %.3f ms (median of %zu loops), %.2f x bare WebKit", cmd,
                            median(means), means.size(), bare.empty() ? 0.0 : median(means) / median(bare));
                verdict(median(means) < kRoundTripTargetMs);
                if (auto m = round_trip(app, cmd, short_run ? 20 : 200, false))
                    std::printf("  %s, sign-in animation running (info): %.3f ms\n", cmd, *m);
            }
        }
    }

    list_figures(kestrum, lib_home, services, runs, short_run);
    getloadavg(load, 3);
    std::printf("\nmachine load at the end %.1f %.1f %.1f\n", load[0], load[1], load[2]);

    return finish();
}
