// The install as the player sees it: one game of a library of 500, installed through the page in the
// real window (from the click on the game page's button to the frame after its sidebar row reads
// "Installiert"), beside the same install called directly in the core, in the same run.
// Run through bench/install/run-page.sh (Xvfb + a private session bus).
//   bench-install-page <kestrum> [runs] [--files N] [--mib-each M] [--dir PARENT] [--short]
// --short (CI): 8 files of 1 MiB, one run. Exit: 0 (a missed target is printed only), 2 the benchmark broke.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "api_client/api_client.hpp"
#include "core/app_state.hpp"
#include "core/install/installer.hpp"
#include "rest/http/client.hpp"
#include "support/driven_app.hpp"

using namespace bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kSlug = "bench-page-1gib";
constexpr double kRatioTarget = 1.2;
constexpr int kGames = 500;

// Before each timed install: the disk written back, and memory freed just before (the previous install's
// deleted files) given time to go back to the host. This VM hands free memory back after about 2 s and faults
// it in again on the next use: a 1 GiB write right after a delete took 0.3 to 0.4 s, 6 s later 1.3 to 2.1 s.
void settle() {
    ::sync();
    std::this_thread::sleep_for(3s);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    char text[80];
    std::snprintf(text, sizeof text, "%.2f s (%.2f to %.2f)", median(v), v.front(), v.back());
    return text;
}

std::uintmax_t bytes_below(const fs::path& dir) {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec)) total += it->file_size(ec);
    return total;
}

std::optional<double> direct_install(fake::FakeService& svc, const fs::path& dir) {
    auto state = std::make_shared<core::AppState>();
    state->base_url = svc.base_url();
    state->config_path = dir / "config" / "config.json";
    fs::create_directories(dir);
    std::ofstream(dir / "auth_token") << fake::kPresetToken;
    state->api_client = std::make_shared<api_client::ApiClient>(svc.base_url(), dir / "auth_token");
    *state->download_dir.lock() = dir / "games";
    settle();
    const auto start = Clock::now();
    auto installed = core::install_version(*state, {fake::kEmberTrailId, kSlug, "Bench"}, {});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!installed) {
        std::printf("direct install failed: %s\n", installed.error().c_str());
        return std::nullopt;
    }
    return seconds;
}

// How a run through the page ended: its time (and when the install command answered), or the row left
// "Lädt" without reading "Installiert".
struct PageRun {
    std::optional<double> seconds;
    std::optional<double> answered;
    bool failed = false;
};

// From the click on "Installieren" to the frame after the game's row reads "Installiert".
// `sabotage`: the download folder is replaced by a file once set, so the install must fail.
PageRun page_install(Display* display, const std::string& exe, const fs::path& home, fake::FakeService& svc,
                     const fs::path& games, bool sabotage = false) {
    DrivenApp app(display, exe, fresh_env(home, svc.base_url()));
    if (!app.ok() || !app.wait_page("performance.getEntriesByName('kestrum:games-painted').length > 0", 60s)) {
        std::printf("the library did not show\n");
        return {};
    }
    const Json set = app.script(
        "const done = arguments[arguments.length - 1];"
        "window.webkit.messageHandlers.kestrum.postMessage({cmd: 'api_set_download_dir', args: {path: " +
            Json(games.string()).dump() + "}}).then(() => done(true), e => done(String(e)))",
        true);
    if (set != Json(true)) {
        std::printf("download folder not set: %s\n", set.dump().c_str());
        return {};
    }
    if (sabotage) {
        std::error_code ec;
        fs::remove_all(games, ec);
        std::ofstream(games) << "not a folder";
    }
    if (!app.wait_page("document.querySelector('.action-button')?.textContent.includes('Installieren') && "
                       "!document.querySelector('.action-button').disabled",
                       30s)) {
        std::printf("the game page offers no install\n");
        return {};
    }
    settle();
    const Json r = app.script(
        "const done = arguments[arguments.length - 1];"
        "const state = () => document.querySelector('.game-row.active .row-state')?.textContent;"
        "let t0 = 0, busy = false;"
        // The install command's own answer, to tell the core's time in the launcher from the page's after it.
        "let answered = null; const h = window.webkit.messageHandlers.kestrum, post = h.postMessage.bind(h);"
        "h.postMessage = m => { const p = post(m);"
        "  if (m && m.cmd === 'api_install_version') p.then(() => (answered = performance.now() - t0), () => {});"
        "  return p; };"
        "const finish = () => requestAnimationFrame(() => setTimeout(() => done({ms: performance.now() - t0, answered}), 0));"
        "const seen = new MutationObserver(() => { const s = state() || '';"
        "  if (s === 'Installiert') { seen.disconnect(); finish(); }"
        "  else if (s.startsWith('L\u00e4dt')) busy = true;"
        "  else if (busy) { seen.disconnect(); done({error: 'ended', state: s}); } });"
        "seen.observe(document.body, {subtree: true, childList: true, characterData: true});"
        "setTimeout(() => { seen.disconnect(); done({error: 'no end', state: state()}); }, 240000);"
        "t0 = performance.now(); document.querySelector('.action-button').click();",
        true);
    if (r.is_object() && r.value("error", "") == "ended") return {std::nullopt, std::nullopt, true};
    if (!r.is_object() || !r.contains("ms")) {
        std::printf("the install through the page did not end: %s\n", r.dump().c_str());
        return {};
    }
    PageRun run{r["ms"].get<double>() / 1000, std::nullopt, false};
    if (r["answered"].is_number()) run.answered = r["answered"].get<double>() / 1000;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool short_run = false;
    std::size_t files = 64;
    std::uint64_t mib_each = 16;
    std::string parent = "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--short") short_run = true;
        else if (a == "--files" && i + 1 < argc) files = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--mib-each" && i + 1 < argc) mib_each = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--dir" && i + 1 < argc) parent = argv[++i];
        else args.push_back(a);
    }
    if (args.empty()) {
        std::fprintf(stderr, "usage: %s <kestrum> [runs] [--files N] [--mib-each M] [--dir PARENT] [--short]\n",
                     argv[0]);
        return 2;
    }
    if (short_run) files = 8, mib_each = 1;
    const std::string kestrum = args[0];
    const int runs = short_run ? 1 : std::max(1, args.size() > 1 ? std::atoi(args[1].c_str()) : 3);
    signal(SIGPIPE, SIG_IGN);
    rest::http::global_init();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }

    fake::FakeService svc;
    svc.add_generated_games(kGames - svc.account_games().size());
    svc.start();
    std::fprintf(stderr, "preparing %zu files of %llu MiB...\n", files, static_cast<unsigned long long>(mib_each));
    svc.add_synthetic_version(fake::kEmberTrailId, kSlug, files, mib_each << 20);
    std::uint64_t total = 0;
    for (const auto& f : svc.manifest(kSlug)) total += f.size;

    std::string tmpl = parent + "/kestrum-page-bench-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl.data());
    const fs::path pristine = root / "signed-in";
    if (!sign_in_home(display, kestrum, pristine, svc.base_url(), fake::kEmberTrailId)) {
        std::fprintf(stderr, "could not prepare a signed-in home\n");
        return 2;
    }
    std::printf("%zu files, %.0f MiB, written below %s; a library of %d games\n", files,
                static_cast<double>(total) / (1 << 20), parent.c_str(), kGames);

    // The check of the detector: an install that fails must never count as done.
    {
        const fs::path run = root / "check";
        fs::create_directories(run);
        fs::copy(pristine, run / "home", fs::copy_options::recursive);
        const PageRun failing = page_install(display, kestrum, run / "home", svc, run / "games", true);
        fs::remove_all(run);
        if (!failing.failed) {
            std::printf("check: an install that fails %s\n",
                        failing.seconds ? "was counted as done: the detector is broken" : "did not end");
            fs::remove_all(root);
            return 2;
        }
        std::printf("check: an install that fails does not count as done (as it must be)\n");
    }

    bool broken = false;
    std::vector<double> direct, page, ratios;
    for (int i = 0; i < runs && !broken; ++i) {
        const fs::path run = root / ("run" + std::to_string(i));
        const fs::path home = run / "home";
        fs::create_directories(run);
        fs::copy(pristine, home, fs::copy_options::recursive);
        // Both installs start after the same settling (see settle()).
        const std::optional<double> d = direct_install(svc, run / "direct");
        fs::remove_all(run / "direct");
        const PageRun through = page_install(display, kestrum, home, svc, run / "games");
        const std::optional<double> p = through.seconds;
        const std::uintmax_t written = bytes_below(run / "games");
        if (!d || !p) {
            broken = true;
        } else if (written < total) {
            std::printf("the page reported the install done with %ju of %llu bytes on disk\n", written,
                        static_cast<unsigned long long>(total));
            broken = true;
        } else {
            direct.push_back(*d);
            page.push_back(*p);
            ratios.push_back(*p / *d);
            std::printf("run %d: direct %.2f s, through the page %.2f s (%.2f; the command answered after %.2f s)\n", i,
                        *d, *p, *p / *d, through.answered.value_or(-1));
        }
        fs::remove_all(run);
    }
    fs::remove_all(root);
    if (broken || page.empty()) return 2;
    std::printf("install in the core, called directly: %s\n", spread(direct).c_str());
    std::printf("install through the page (%d games, click to \"Installiert\" painted): %s\n", kGames,
                spread(page).c_str());
    // Each run's ratio: a page install and its direct one share the machine's load and the disk's state.
    std::sort(ratios.begin(), ratios.end());
    const double ratio = median(ratios);
    std::printf("through the page / direct, median of each run's ratio: %.2f (%.2f to %.2f) (target <= %.1f)%s\n",
                ratio, ratios.front(), ratios.back(), kRatioTarget,
                ratio <= kRatioTarget ? "  target met" : "  TARGET MISSED");
    return 0;
}
