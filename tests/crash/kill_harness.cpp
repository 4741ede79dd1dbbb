// Kill harness: installs, upgrades and reinstalls of a multi-file version from the fake service, and
// saves of config.json, each run in a driver process (kestrum-kill-trial) that is killed with SIGKILL
// at every disk boundary (the driver pauses there) and at random moments. After every kill a fresh
// start and a retry must show: config.json parses; every version the registry names is complete; the
// previous version is still there and registered when the new one did not finish; the retry succeeds;
// afterwards only the registered tree is left. Kills land at the installer's own seams, at every
// file-system call below the trial folder (an LD_PRELOAD shim counts them, inside tree deletions and
// config.json writes too) and at random moments; some trials kill the start's cleanup again, retry
// with another version, run on a small full file system, run two launcher processes at once, kill
// a launcher whose game runs (also with its record file spoiled after the kill) or kill a launch at
// each of its boundaries and at random; without kills, a start after config.json was spoiled and a
// second configuration on the same download folder must leave every installed game complete. Prints
// the trials and each outcome's count; any loss fails it.
//   kill_harness [--driver PATH] [--shim PATH] [--random N] [--long] [--seed S] [--keep] [--launches-only]
#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/install/install_paths.hpp"
#include "core/install/installer.hpp"
#include "core/launch/launcher.hpp"
#include "core/launch/play_sessions.hpp"
#include "core/launch/session_records.hpp"
#include "fake_service/fake_service.hpp"
#include "rest/http/client.hpp"
#include "support/files.hpp"
#include "support/spoiled_files.hpp"
#include "trial_env.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using crash::fresh_start;

constexpr const char* kSlugA = "crash-trial-a";
constexpr const char* kSlugB = "crash-trial-b";
constexpr const char* kSlugC = "crash-trial-c";
constexpr const char* kSlugBig = "crash-trial-big";  // does not fit the small file system
constexpr std::size_t kFiles = 8;
constexpr std::uint64_t kBytesEach = 192 << 10;
constexpr int kSaves = 20;

// How a trial's driver is interrupted.
enum class Kill {
    Seams,    // at each of the installer's own boundaries, and at random moments
    FsCalls,  // at the file-system calls the shim counts (every one in the long run, a sample in CI)
};

struct Scenario {
    const char* name;
    const char* before;  // installed first, nullptr for none
    const char* target;  // installed by the driver; nullptr for the config saves
    bool no_exchange = false;
    Kill kill = Kill::Seams;
    const char* retry = nullptr;  // the version the retry installs (the target when not set)
    bool kill_recovery = false;   // the next start's cleanup is killed once more before the check
    bool full_disk = false;       // the trial folder is a file system that holds two versions, no more
};

const Scenario kScenarios[] = {
    {"install", nullptr, kSlugA},
    {"upgrade", kSlugA, kSlugB},
    {"reinstall", kSlugA, kSlugA},
    {"reinstall without exchange", kSlugA, kSlugA, true},
    {"config.json saves", kSlugA, nullptr},
    {"upgrade, fs calls", kSlugA, kSlugB, false, Kill::FsCalls},
    {"upgrade, fs calls, other retry", kSlugA, kSlugB, false, Kill::FsCalls, kSlugC},
    {"upgrade, recovery killed", kSlugA, kSlugB, false, Kill::FsCalls, kSlugC, true},
    {"reinstall w/o exchange, fs", kSlugA, kSlugA, true, Kill::FsCalls, nullptr, true},
    {"config.json saves, fs calls", kSlugA, nullptr, false, Kill::FsCalls},
    {"upgrade on a full disk", kSlugA, kSlugB, false, Kill::FsCalls, kSlugC, false, true},
};

struct Options {
    fs::path driver;
    fs::path shim;
    int random_per_scenario = 2;
    int fs_stride = 15;      // every n-th counted call is a kill point (1 in the long run)
    int pairs = 2;           // two launcher processes at once, per shape
    int game_trials = 1;     // per running-game shape
    int launch_kills = 12;   // launches killed at random moments
    unsigned seed = 1;
    bool keep = false;
    std::string only;  // "launches": only the launch and session-file shapes
};

// ------------------------------------------------------------------------------------------
// The driver process

class Driver {
public:
    // `op` is the driver's operation and its arguments; `env` is added to the harness's environment.
    Driver(const Options& options, const fs::path& root, const std::string& base_url, std::vector<std::string> op,
           const std::vector<std::string>& extra, const std::vector<std::string>& env = {}) {
        std::vector<std::string> args = {options.driver.string(), root.string(), base_url};
        args.insert(args.end(), op.begin(), op.end());
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text(env);
        for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);

        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        // Beside the trial folder: the shim counts nothing the log does.
        const std::string log = root.string() + ".driver.log";
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    }
    ~Driver() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (out_ >= 0) ::close(out_);
    }

    // Reads lines until one starts with one of `prefixes`; that line, or nullopt at the end.
    std::optional<std::string> until(std::initializer_list<const char*> prefixes) {
        while (auto text = line()) {
            for (const char* p : prefixes)
                if (text->starts_with(p)) return text;
        }
        return std::nullopt;
    }

    // The next line the driver said, or nullopt at its end or after the time-out.
    std::optional<std::string> line(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string text = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return text;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[4096];
            ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // True when the driver was killed, false when it had ended by itself.
    bool kill() {
        ::kill(pid_, SIGKILL);
        return wait();
    }
    bool wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFSIGNALED(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// ------------------------------------------------------------------------------------------
// Checks

struct Trial {
    std::string kill_point;  // "boundary NAME:N" or "random +Nus"
    std::string outcome;
    std::vector<std::string> losses;
};

using test_support::read_file;

// Every file of the version's manifest is there with its size and hash.
std::optional<std::string> incomplete(const fake::FakeService& service, const std::string& slug, const fs::path& dir) {
    for (const auto& file : service.manifest(slug)) {
        const fs::path path = dir / file.file_name;
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(path, ec)))
            return dir.string() + ": " + file.file_name + " is missing";
        const std::string data = read_file(path);
        if (data.size() != file.size || fake::sha256_hex(data) != file.sha256)
            return dir.string() + ": " + file.file_name + " is not the verified file";
    }
    return std::nullopt;
}

// The registry as a fresh start reads it; every entry must name a complete tree.
std::vector<core::InstalledVersion> registry_after_start(const fake::FakeService& service, const fs::path& root,
                                                         std::vector<std::string>& losses,
                                                         std::shared_ptr<core::AppState>& state) {
    const fs::path config_path = core::config_file_location(crash::trial_environment(root));
    if (auto loaded = core::load_config(config_path); !loaded) losses.push_back("config.json: " + loaded.error());
    std::string warnings;
    state = fresh_start(root, service.base_url(), &warnings);
    if (!warnings.empty()) losses.push_back("start warned: " + warnings);
    auto installs = state->config.copy().installs;
    for (const auto& install : installs)
        if (auto missing = incomplete(service, install.version_slug, install.path))
            losses.push_back("registered version incomplete: " + *missing);
    return installs;
}

std::string names(const std::vector<core::InstalledVersion>& installs) {
    std::string text;
    for (const auto& install : installs) text += (text.empty() ? "" : ", ") + install.version_slug;
    return text.empty() ? "nothing" : text;
}

// Exactly the registered trees (and `also`, a tree a running game uses) and an empty staging root.
void expect_only_registered(const fs::path& downloads, const std::vector<core::InstalledVersion>& installs,
                            std::vector<std::string>& losses, const std::vector<fs::path>& also = {}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(downloads, ec)) {
        const std::string name = entry.path().filename().string();
        auto named = [&](const fs::path& p) { return p.filename() == name; };
        if (std::any_of(installs.begin(), installs.end(), [&](const auto& i) { return named(i.path); }) ||
            std::any_of(also.begin(), also.end(), named))
            continue;
        if (name == ".staging") {
            std::error_code inner;
            for (const auto& staged : fs::directory_iterator(entry.path(), inner))
                losses.push_back("left behind: .staging/" + staged.path().filename().string());
            continue;
        }
        losses.push_back("left behind: " + name);
    }
}

core::InstallRequest request(const char* slug) {
    return {fake::kEmberTrailId, slug, std::string("Version ") + slug};
}

void check(const fake::FakeService& service, const Scenario& scenario, const fs::path& root, bool killed,
           Trial& trial) {
    auto& losses = trial.losses;
    std::shared_ptr<core::AppState> state;
    const auto installs = registry_after_start(service, root, losses, state);

    // What the registry may name after the kill.
    if (scenario.target) {
        const bool none = installs.empty();
        const bool before = installs.size() == 1 && scenario.before && installs[0].version_slug == scenario.before;
        const bool target = installs.size() == 1 && installs[0].version_slug == scenario.target;
        if (!(target || before || (none && !scenario.before)))
            losses.push_back(std::string("registry names ") + names(installs) +
                             (scenario.before ? std::string("; the previous ") + scenario.before + " was lost" : ""));
        if (!killed)
            trial.outcome = "finished before the kill";
        else if (before && !target)
            trial.outcome = "previous version kept";
        else if (target && scenario.before && std::string(scenario.before) == scenario.target)
            trial.outcome = "version registered";
        else if (target)
            trial.outcome = "new version registered";
        else
            trial.outcome = "nothing registered yet";
    } else {
        const bool one = installs.size() == 1 && installs[0].version_slug == scenario.before;
        if (!one) losses.push_back("registry names " + names(installs) + "; expected " + scenario.before);
        const std::string name = one ? installs[0].version_name : "";
        trial.outcome = !killed ? "finished before the kill"
                        : name == std::string("Version ") + scenario.before ? "first state kept"
                                                                            : "a later save kept";
    }

    // The retry, as the next start would do it (the same or another version).
    const char* retry = scenario.retry ? scenario.retry : scenario.target;
    if (retry) {
        auto again = core::install_version(*state, request(retry), {});
        if (!again) losses.push_back(std::string("retry of ") + retry + " failed: " + again.error());
    } else {
        for (auto& install : state->config.lock()->installs) install.version_name = "retried";
        if (auto saved = core::save_config(*state); !saved) losses.push_back("retry failed: " + saved.error());
    }

    // After the retry exactly the expected version is registered and nothing else is left.
    const std::string expected = retry ? retry : scenario.before;
    std::shared_ptr<core::AppState> next;
    const auto after = registry_after_start(service, root, losses, next);
    if (after.size() != 1 || after[0].version_slug != expected)
        losses.push_back("after the retry the registry names " + names(after) + ", expected " + expected);
    expect_only_registered(next->download_dir.copy(), after, losses);
}

// ------------------------------------------------------------------------------------------

class Harness {
public:
    explicit Harness(Options options) : options_(std::move(options)), random_(options_.seed) {
        service_.start();
        for (const char* slug : {kSlugA, kSlugB, kSlugC})
            service_.add_synthetic_version(fake::kEmberTrailId, slug, kFiles, kBytesEach);
        service_.add_synthetic_version(fake::kEmberTrailId, kSlugBig, kFiles * 3, kBytesEach);
        can_mount_ = probe_mount();
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);  // a killed driver's game stays ours to reap
    }

    int run() {
        std::printf("kill harness: %zu files of %llu KiB per version, %d saves, seed %u, fs-call stride %d\n",
                    kFiles + 1, static_cast<unsigned long long>(kBytesEach >> 10), kSaves, options_.seed,
                    options_.fs_stride);
        for (const auto& scenario : kScenarios) {
            if (!options_.only.empty()) continue;
            if (scenario.kill == Kill::FsCalls && options_.shim.empty()) {
                std::printf("%-30s skipped: no fs shim given (--shim)\n", scenario.name);
                continue;
            }
            if (scenario.full_disk && !can_mount_) {
                std::printf("%-30s skipped: mounting a small tmpfs was refused here; the shim's full disk runs instead\n",
                            scenario.name);
                continue;
            }
            if (!run_kills(scenario)) return 1;
        }
        if (options_.only.empty()) {
            full_disk_sequences();
            second_process();
            running_game();
            spoiled_registry();
            shared_folder();
        }
        launch_killed();
        spoiled_session_file();
        std::printf("total: %d trials, %d with a loss (%d of them with a leftover: a tree or staging entry nothing "
                    "registers)\n", total_, lost_, leftovers_);
        return lost_ == 0 ? 0 : 1;
    }

private:
    struct Tally {
        std::map<std::string, int> outcomes;
        int trials = 0;
    };
    void record(Tally& tally, const char* shape, Trial trial) {
        ++tally.trials;
        ++total_;
        const bool leftover = std::any_of(trial.losses.begin(), trial.losses.end(),
                                          [](const std::string& l) { return l.starts_with("left behind"); });
        leftovers_ += leftover ? 1 : 0;
        if (!trial.losses.empty()) {
            ++lost_;
            tally.outcomes["LOSS"]++;
            for (const auto& loss : trial.losses)
                std::printf("  LOSS %s, %s: %s\n", shape, trial.kill_point.c_str(), loss.c_str());
        } else {
            tally.outcomes[trial.outcome]++;
        }
    }
    void print(const char* shape, const Tally& tally, const std::string& detail) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since_).count();
        since_ = std::chrono::steady_clock::now();
        std::printf("%-30s %3d trials in %4.1f s (%s):", shape, tally.trials, seconds, detail.c_str());
        for (const auto& [outcome, count] : tally.outcomes) std::printf(" %s %d;", outcome.c_str(), count);
        std::printf("\n");
        std::fflush(stdout);
    }

    std::vector<std::string> op(const Scenario& scenario) const {
        std::vector<std::string> args;
        if (scenario.target) args = {"install", scenario.target, std::to_string(fake::kEmberTrailId)};
        else args = {"save", std::to_string(kSaves)};
        if (scenario.no_exchange) args.push_back("--no-exchange");
        return args;
    }
    std::vector<std::string> shim_env(const fs::path& root, const std::string& extra) const {
        std::vector<std::string> env = {"LD_PRELOAD=" + options_.shim.string(), "KESTRUM_FS_ROOT=" + root.string(),
                                        // A sanitizer build's runtime need not come first then.
                                        "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
        if (!extra.empty()) env.push_back(extra);
        return env;
    }

    bool run_kills(const Scenario& scenario) {
        Tally tally;
        int points_tried = 0;
        const bool fs_calls = scenario.kill == Kill::FsCalls;

        // One uninterrupted run lists the kill points and times the operation.
        std::vector<std::string> points;
        long micros = 0;
        {
            const fs::path root = prepare(scenario);
            Driver driver(options_, root, service_.base_url(), op(scenario), fs_calls ? std::vector<std::string>{} : std::vector<std::string>{"--list"},
                          fs_calls ? shim_env(root, "KESTRUM_FS_LIST=1") : std::vector<std::string>{});
            while (auto line = driver.line()) {
                if (line->starts_with("BOUNDARY ")) points.push_back(line->substr(9));
                if (line->starts_with("FSCALL ")) points.push_back(line->substr(7, line->find(' ', 7) - 7));
                if (line->starts_with("DONE ")) micros = std::atol(line->c_str() + 5);
                if (line->starts_with("FAILED ")) {
                    std::printf("  %s: the uninterrupted run failed: %s\n", scenario.name, line->c_str() + 7);
                    return false;
                }
            }
            driver.wait();
            finish(root, false);
        }

        std::uniform_int_distribution<int> offset(0, std::max(0, options_.fs_stride - 1));
        const std::size_t first = fs_calls ? static_cast<std::size_t>(offset(random_)) : 0;
        for (std::size_t i = first; i < points.size(); i += fs_calls ? options_.fs_stride : 1) {
            const std::string& point = points[i];
            ++points_tried;
            const fs::path root = prepare(scenario);
            Trial trial{(fs_calls ? "fs call " : "boundary ") + point, {}, {}};
            bool killed = false;
            {
                Driver driver(options_, root, service_.base_url(), op(scenario),
                              fs_calls ? std::vector<std::string>{} : std::vector<std::string>{"--pause-at", point},
                              fs_calls ? shim_env(root, "KESTRUM_FS_PAUSE=" + point) : std::vector<std::string>{});
                auto line = driver.until({"PAUSED ", "DONE ", "FAILED "});
                if (!line || !line->starts_with("PAUSED "))
                    trial.losses.push_back("the driver did not pause there: " + line.value_or("no answer"));
                killed = driver.kill();
            }
            if (scenario.kill_recovery) kill_recovery(root, trial);
            check(service_, scenario, root, killed, trial);
            finish(root, !trial.losses.empty());
            record(tally, scenario.name, std::move(trial));
        }

        // The operation's span from "READY" on, with a margin past its end.
        std::uniform_int_distribution<long> delay(0, micros + micros / 5 + 200);
        for (int i = 0; i < (fs_calls ? 0 : options_.random_per_scenario); ++i) {
            const fs::path root = prepare(scenario);
            const long wait = delay(random_);
            Trial trial{"random +" + std::to_string(wait) + "us", {}, {}};
            bool killed = false;
            {
                Driver driver(options_, root, service_.base_url(), op(scenario), {});
                if (!driver.until({"READY"})) trial.losses.push_back("the driver did not start");
                std::this_thread::sleep_for(std::chrono::microseconds(wait));
                killed = driver.kill();
            }
            check(service_, scenario, root, killed, trial);
            finish(root, !trial.losses.empty());
            record(tally, scenario.name, std::move(trial));
        }
        print(scenario.name, tally,
              std::to_string(points_tried) + " of " + std::to_string(points.size()) +
                  (fs_calls ? " fs calls" : " boundaries") + "; operation " + std::to_string(micros / 1000) + " ms");
        return true;
    }

    // The next start's own cleanup, killed at one of its file-system calls (if it gets that far).
    void kill_recovery(const fs::path& root, Trial& trial) {
        std::uniform_int_distribution<int> call(1, 40);
        const int at = call(random_);
        trial.kill_point += ", recovery at fs call " + std::to_string(at);
        Driver driver(options_, root, service_.base_url(), {"recover"}, {},
                      shim_env(root, "KESTRUM_FS_PAUSE=" + std::to_string(at)));
        auto line = driver.until({"PAUSED ", "DONE ", "FAILED "});
        if (line && line->starts_with("FAILED ")) trial.losses.push_back("the recovery failed: " + *line);
        driver.kill();
    }

    // A full disk without a kill: an upgrade that just fits deletes the old version; an install
    // that does not fit leaves nothing that keeps the next one from fitting.
    void full_disk_sequences() {
        Tally tally;
        const char* shape = "full disk, no kill";
        if (can_mount_) {
            for (const char* first : {kSlugB, kSlugBig}) {
                const fs::path root = prepare({"", kSlugA, nullptr, false, Kill::Seams, nullptr, false, true});
                Trial trial{std::string("tmpfs, then ") + first, "as it should", {}};
                std::string warnings;
                auto state = fresh_start(root, service_.base_url(), &warnings);
                auto done = core::install_version(*state, request(first), {});
                if (first == kSlugB && !done) trial.losses.push_back("an upgrade that fits failed: " + done.error());
                if (first == kSlugB) {
                    // Right away, not only after the next install: the replaced version is gone.
                    std::shared_ptr<core::AppState> upgraded;
                    const auto now = registry_after_start(service_, root, trial.losses, upgraded);
                    expect_only_registered(upgraded->download_dir.copy(), now, trial.losses);
                }
                if (first == kSlugBig && done) trial.losses.push_back("a version larger than the disk installed");
                auto next = core::install_version(*state, request(kSlugC), {});
                if (!next) trial.losses.push_back("the next install failed: " + next.error());
                std::shared_ptr<core::AppState> after;
                const auto installs = registry_after_start(service_, root, trial.losses, after);
                expect_only_registered(after->download_dir.copy(), installs, trial.losses);
                finish(root, !trial.losses.empty());
                record(tally, shape, std::move(trial));
            }
        }
        if (!options_.shim.empty()) {
            // The shim's full disk: writes fail once the budget is spent, in the driver only.
            const Scenario upgrade{"", kSlugA, kSlugBig};
            const fs::path root = prepare(upgrade);
            Trial trial{"shim, too large", "as it should", {}};
            {
                Driver driver(options_, root, service_.base_url(), op(upgrade), {},
                              shim_env(root, "KESTRUM_FS_SPACE=" + std::to_string(kFiles * kBytesEach)));
                auto line = driver.until({"DONE ", "FAILED "});
                if (!line || !line->starts_with("FAILED ")) trial.losses.push_back("did not fail on the full disk");
                else trial.outcome = "failed: " + line->substr(7, 40);
            }
            check(service_, {"", kSlugA, kSlugBig, false, Kill::Seams, kSlugC}, root, false, trial);
            trial.outcome = "as it should";
            finish(root, !trial.losses.empty());
            record(tally, shape, std::move(trial));
        }
        print(shape, tally, can_mount_ ? "tmpfs of two versions" : "tmpfs refused here: shim only");
    }

    // Two launcher processes in one download folder at once: the same version, two versions, and
    // one of them killed at a random moment.
    void second_process() {
        Tally tally;
        std::uniform_int_distribution<long> delay(0, 60000);
        for (int i = 0; i < options_.pairs; ++i) {
            for (int shape = 0; shape < 3; ++shape) {
                const char* first = kSlugB;
                const char* second = shape == 0 ? kSlugB : kSlugC;
                const fs::path root = prepare({"", kSlugA, nullptr});
                Trial trial{std::string(first) + " + " + second + (shape == 2 ? ", first killed" : ""), {}, {}};
                {
                    Driver one(options_, root, service_.base_url(),
                               {"install", first, std::to_string(fake::kEmberTrailId)}, {});
                    Driver two(options_, root, service_.base_url(),
                               {"install", second, std::to_string(fake::kEmberTrailId)}, {});
                    if (shape == 2) {
                        one.until({"READY"});
                        std::this_thread::sleep_for(std::chrono::microseconds(delay(random_)));
                        one.kill();
                    } else if (auto done = one.until({"DONE ", "FAILED "}); !done || !done->starts_with("DONE ")) {
                        trial.losses.push_back(std::string(first) + ": " + done.value_or("no answer"));
                    }
                    if (auto done = two.until({"DONE ", "FAILED "}); !done || !done->starts_with("DONE "))
                        trial.losses.push_back(std::string(second) + ": " + done.value_or("no answer"));
                }
                std::shared_ptr<core::AppState> after;
                const auto installs = registry_after_start(service_, root, trial.losses, after);
                const bool one_of_them = installs.size() == 1 && (installs[0].version_slug == first ||
                                                                  installs[0].version_slug == second);
                if (!one_of_them) trial.losses.push_back("registry names " + names(installs));
                trial.outcome = "both done, " + names(installs) + " registered";
                if (shape == 2) trial.outcome = "second done";
                // What a killed one left goes with the next install.
                if (shape == 2) {
                    if (auto again = core::install_version(*after, request(second), {}); !again)
                        trial.losses.push_back("the next install failed: " + again.error());
                }
                std::shared_ptr<core::AppState> last;
                const auto final_installs = registry_after_start(service_, root, trial.losses, last);
                expect_only_registered(last->download_dir.copy(), final_installs, trial.losses);
                finish(root, !trial.losses.empty());
                record(tally, "two launcher processes", std::move(trial));
            }
        }
        print("two launcher processes", tally, "same version, two versions, one killed");
    }

    // A launcher killed while its game runs: the next start knows the game runs (no second start,
    // its tree kept through an upgrade) and ends its session when it exits; a game that ended
    // while no launcher ran has its session ended at the next start.
    void running_game() {
        Tally tally;
        for (int i = 0; i < options_.game_trials; ++i) {
            for (bool ends_first : {false, true}) {
                const fs::path root = prepare({"", kSlugA, nullptr});
                Trial trial{ends_first ? "game ends before the restart" : "game runs through the restart", {}, {}};
                run_game_trial(root, ends_first, trial);
                trial.outcome = "session ended once";
                finish(root, !trial.losses.empty());
                record(tally, "launcher killed, game running", std::move(trial));
            }
        }
        print("launcher killed, game running", tally, "SIGKILL while the game runs");
    }

    void run_game_trial(const fs::path& root, bool ends_first, Trial& trial) {
        auto& losses = trial.losses;
        {
            Driver driver(options_, root, service_.base_url(), {"launch", std::to_string(fake::kEmberTrailId)}, {},
                          {"KESTRUM_TEST_GAME_SECONDS=60", "KESTRUM_TEST_GAME_LOG=" + root.string() + ".game.log"});
            auto line = driver.until({"LAUNCHED", "FAILED "});
            if (!line || !line->starts_with("LAUNCHED")) {
                losses.push_back("the launch failed: " + line.value_or("no answer"));
                return;
            }
            driver.kill();
        }
        const fs::path config_path = core::config_file_location(crash::trial_environment(root));
        auto records = core::read_session_records(core::session_records_path(config_path)).records;
        if (records.size() != 1 || !core::record_alive(records[0])) {
            losses.push_back("the running game's session is not recorded");
            return;
        }
        const auto record = records[0];
        auto end_game = [&] {
            std::ofstream(fs::path("/proc") / std::to_string(record.pid) / "cwd" / "quit") << "";
            int status = 0;
            ::waitpid(record.pid, &status, 0);
        };
        auto stopped = [&] {
            for (const auto& session : service_.play_sessions())
                if (session.id == record.session_id) return session.stopped;
            return false;
        };
        if (ends_first) end_game();

        std::shared_ptr<core::AppState> state = fresh_start(root, service_.base_url());
        if (ends_first) {
            state->tasks->wait_idle_for(std::chrono::seconds(30));
            if (!stopped()) losses.push_back("the session of the ended game is still open");
        } else {
            if (stopped()) losses.push_back("the session was ended while the game runs");
            if (auto again = core::launch_game(*state, fake::kEmberTrailId); again || again.error() != core::kGameAlreadyRunning)
                losses.push_back("a second copy of the game was started");
            if (auto upgrade = core::install_version(*state, request(kSlugB), {}); !upgrade)
                losses.push_back("the upgrade while the game runs failed: " + upgrade.error());
            if (auto missing = incomplete(service_, kSlugA, record.path))
                losses.push_back("the running game's tree went: " + *missing);
            end_game();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!stopped() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!stopped()) losses.push_back("the session stayed open after the game ended");
            // The heartbeat task would sleep out its interval.
            state->tasks->request_stop();
            state->tasks->wait_idle_for(std::chrono::seconds(30));
            // The game's tree goes with the next install.
            if (auto next = core::install_version(*state, request(kSlugC), {}); !next)
                losses.push_back("the install after the game failed: " + next.error());
        }
        if (!core::read_session_records(core::session_records_path(config_path)).records.empty())
            losses.push_back("a session record was left");
        std::shared_ptr<core::AppState> after;
        const auto installs = registry_after_start(service_, root, losses, after);
        expect_only_registered(after->download_dir.copy(), installs, losses);
        state->tasks->wait_idle_for(std::chrono::seconds(10));
    }

    // ---- Launches and their play sessions

    std::vector<std::string> game_env(const fs::path& root) const {
        return {"KESTRUM_TEST_GAME_SECONDS=60", "KESTRUM_TEST_GAME_LOG=" + root.string() + ".game.log"};
    }
    std::set<std::int64_t> session_ids() const {
        std::set<std::int64_t> ids;
        for (const auto& session : service_.play_sessions()) ids.insert(session.id);
        return ids;
    }
    // The sessions opened since `before` that are still open.
    std::vector<std::int64_t> open_since(const std::set<std::int64_t>& before) const {
        std::vector<std::int64_t> open;
        for (const auto& session : service_.play_sessions())
            if (!before.count(session.id) && !session.stopped) open.push_back(session.id);
        return open;
    }
    // Ends every game of the trial (they run from its trees) and reaps what a killed driver left.
    void end_games(const std::shared_ptr<core::AppState>& state) {
        std::vector<fs::path> trees;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(state->download_dir.copy(), ec))
            if (entry.is_directory(ec) && entry.path().filename() != ".staging") trees.push_back(entry.path());
        for (const auto& tree : trees) std::ofstream(tree / "quit") << "";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
            if (pid > 0) continue;
            if (pid < 0 || std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (const auto& tree : trees) fs::remove(tree / "quit", ec);
    }
    // After a start: the game is not started twice, and once it has ended no session opened since
    // `before` stays open (except `lost`, whose id went with a spoiled file).
    void check_sessions_after_start(const fs::path& root, const std::set<std::int64_t>& before,
                                    std::shared_ptr<core::AppState>& state, Trial& trial, bool game_ran,
                                    const std::optional<std::int64_t>& lost = std::nullopt) {
        auto& losses = trial.losses;
        auto again = core::launch_game(*state, fake::kEmberTrailId);
        if (again && game_ran) losses.push_back("a second copy of the game was started");
        if (!again && again.error() != core::kGameAlreadyRunning) losses.push_back("the launch failed: " + again.error());
        if (!again && !game_ran) losses.push_back("a game that never ran counts as running");
        end_games(state);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto open = [&] {
            auto ids = open_since(before);
            std::erase(ids, lost.value_or(-1));
            return ids;
        };
        while (!open().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state->tasks->request_stop();
        state->tasks->wait_idle_for(std::chrono::seconds(30));
        // A session a killed launcher left is ended by the next start.
        std::shared_ptr<core::AppState> next = fresh_start(root, service_.base_url());
        next->tasks->wait_idle_for(std::chrono::seconds(30));
        for (auto id : open())
            losses.push_back("session " + std::to_string(id) + " stayed open" +
                             (again ? " (the launch after the start opened it)" : ""));
        const fs::path config_path = core::config_file_location(crash::trial_environment(root));
        if (!core::read_session_records(core::session_records_path(config_path)).records.empty())
            losses.push_back("a session record was left");
        fs::remove(root.string() + ".game.log");
    }

    // A launch killed at each of its boundaries and at random moments: the next start knows whether
    // its game runs (then it is not started again) and ends its session. The one session no launcher
    // can know of is one the service opened while its answer was still on the way (no operation
    // lists open sessions): a kill before the launch passed "pending" counts that apart.
    void launch_killed() {
        Tally tally;
        const std::vector<std::string> op = {"launch", std::to_string(fake::kEmberTrailId)};
        std::vector<std::string> points;
        long micros = 0;
        {
            const fs::path root = prepare({"", kSlugA, nullptr});
            Driver driver(options_, root, service_.base_url(), op, {"--list"}, game_env(root));
            while (auto line = driver.until({"BOUNDARY launch-", "LAUNCHED ", "FAILED "})) {
                if (line->starts_with("BOUNDARY ")) {
                    points.push_back(line->substr(9));
                    continue;
                }
                if (line->starts_with("LAUNCHED ")) micros = std::atol(line->c_str() + 9);
                break;
            }
            driver.kill();
            auto state = fresh_start(root, service_.base_url());
            end_games(state);
            state->tasks->request_stop();
            state->tasks->wait_idle_for(std::chrono::seconds(30));
            finish(root, false);
        }
        std::uniform_int_distribution<long> delay(0, micros + micros / 5 + 200);
        const std::size_t trials = points.size() + static_cast<std::size_t>(options_.launch_kills);
        for (std::size_t i = 0; i < trials; ++i) {
            const bool at_boundary = i < points.size();
            const fs::path root = prepare({"", kSlugA, nullptr});
            const long wait = at_boundary ? 0 : delay(random_);
            Trial trial{at_boundary ? "boundary " + points[i] : "random +" + std::to_string(wait) + "us", {}, {}};
            const auto before = session_ids();
            std::string last;  // the last boundary the launch passed
            {
                std::vector<std::string> extra = {"--list"};
                if (at_boundary) extra = {"--list", "--pause-at", points[i]};
                Driver driver(options_, root, service_.base_url(), op, extra, game_env(root));
                if (!driver.until({"READY"})) trial.losses.push_back("the driver did not start");
                if (at_boundary) {
                    auto line = driver.until({"PAUSED ", "LAUNCHED", "FAILED "});
                    if (!line || !line->starts_with("PAUSED ")) trial.losses.push_back("the driver did not pause there");
                    last = points[i];
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(wait));
                }
                driver.kill();
                // What it said before the kill is still in the pipe (a game it started keeps the pipe open).
                while (auto line = driver.line(std::chrono::milliseconds(100)))
                    if (line->starts_with("BOUNDARY ")) last = line->substr(9);
            }
            // A released game writes its log at once; a held child never runs it.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const bool game_ran = fs::exists(root.string() + ".game.log");
            const auto opened = open_since(before);
            std::optional<std::int64_t> in_flight;
            if ((last.empty() || last.starts_with("launch-forked")) && !opened.empty()) in_flight = opened.front();
            trial.outcome = game_ran    ? "game ran, session ended once"
                            : in_flight ? "session opened while its answer was on the way"
                            : !opened.empty() ? "session ended, game never ran"
                                              : "nothing opened";
            auto state = fresh_start(root, service_.base_url());
            check_sessions_after_start(root, before, state, trial, game_ran, in_flight);
            finish(root, !trial.losses.empty());
            record(tally, "launch killed", std::move(trial));
        }
        print("launch killed", tally,
              std::to_string(points.size()) + " boundaries and random moments; launch " + std::to_string(micros / 1000) +
                  " ms");
    }

    // A launcher killed while its game runs, then its record file spoiled: the next start keeps the
    // file aside with a warning and takes the game for running (no second copy, its tree kept).
    void spoiled_session_file() {
        Tally tally;
        struct Shape {
            const char* name;
            bool readable;  // padding is JSON white space: every record stays
        } shapes[] = {{"garbage", false}, {"1 MiB of padding", true}, {"a directory", false}};
        for (const auto& shape : shapes) {
            const fs::path root = prepare({"", kSlugA, nullptr});
            Trial trial{shape.name, {}, {}};
            const auto before = session_ids();
            {
                Driver driver(options_, root, service_.base_url(), {"launch", std::to_string(fake::kEmberTrailId)}, {},
                              game_env(root));
                if (auto line = driver.until({"LAUNCHED", "FAILED "}); !line || !line->starts_with("LAUNCHED"))
                    trial.losses.push_back("the launch failed: " + line.value_or("no answer"));
                driver.kill();
            }
            const fs::path config_path = core::config_file_location(crash::trial_environment(root));
            const fs::path file = core::session_records_path(config_path);
            const auto recorded = core::read_session_records(file).records;
            if (recorded.size() != 1) trial.losses.push_back("the running game's session is not recorded");
            if (shape.readable) {
                std::ofstream(file, std::ios::app) << std::string(1 << 20, ' ');
            } else if (std::string(shape.name) == "garbage") {
                std::ofstream(file, std::ios::trunc) << "\x7f\x01{garbage";
            } else {
                fs::remove(file);
                fs::create_directories(file / "inside");
            }
            std::string warnings;
            auto state = fresh_start(root, service_.base_url(), &warnings);
            if (!warnings.empty()) trial.losses.push_back("start warned: " + warnings);
            fs::path aside = file;
            aside += ".unreadable";
            if (fs::exists(aside) == shape.readable)
                trial.losses.push_back(shape.readable ? "a readable file was kept aside" : "the spoiled file was not kept aside");
            if (auto upgrade = core::install_version(*state, request(kSlugB), {}); !upgrade)
                trial.losses.push_back("the upgrade while the game runs failed: " + upgrade.error());
            if (!recorded.empty())
                if (auto missing = incomplete(service_, kSlugA, recorded[0].path))
                    trial.losses.push_back("the running game's tree went: " + *missing);
            std::optional<std::int64_t> lost;
            if (!shape.readable && !recorded.empty()) lost = recorded[0].session_id;
            trial.outcome = shape.readable ? "read whole, session ended once" : "kept aside, game not started twice";
            check_sessions_after_start(root, before, state, trial, true, lost);
            finish(root, !trial.losses.empty());
            record(tally, "spoiled session file", std::move(trial));
        }
        print("spoiled session file", tally, "garbage, padding, a directory while the game runs");
    }

    static bool probe_mount() {
        char tmpl[] = "/tmp/kestrum-mount-XXXXXX";
        const char* dir = ::mkdtemp(tmpl);
        if (!dir) return false;
        const bool ok = ::mount("tmpfs", dir, "tmpfs", 0, "size=1m") == 0;
        if (ok) ::umount(dir);
        ::rmdir(dir);
        return ok;
    }

    // A start after config.json was spoiled (each shape), then an install of the new registry: the
    // installed game's tree is never deleted and the unreadable file is kept aside.
    void spoiled_registry() {
        Tally tally;
        const char* shape = "spoiled config.json";
        for (const auto& spoiled : test_support::spoiled_shapes()) {
            const fs::path root = prepare({"", kSlugA, nullptr});
            Trial trial{spoiled.name, "game kept", {}};
            const fs::path config_path = core::config_file_location(crash::trial_environment(root));
            const std::string good = read_file(config_path);
            const auto before = core::load_config(config_path);
            if (!before || before->installs.size() != 1) throw std::runtime_error("setting up failed: no registry");
            const fs::path tree = before->installs[0].path;
            fs::remove(config_path);
            spoiled.spoil(config_path, good);
            for (const char* slug : {static_cast<const char*>(nullptr), kSlugB}) {
                std::vector<std::string> operation = {"recover"};
                if (slug) operation = {"install", slug, std::to_string(fake::kEmberTrailId)};
                Driver driver(options_, root, service_.base_url(), operation, {});
                if (auto done = driver.until({"DONE ", "FAILED "}); !done || !done->starts_with("DONE "))
                    trial.losses.push_back(operation[0] + ": " + done.value_or("no answer"));
                if (auto missing = incomplete(service_, kSlugA, tree))
                    trial.losses.push_back("after the " + operation[0] + " the installed game went: " + *missing);
            }
            std::error_code ec;
            if (fs::symlink_status(fs::path(config_path) += ".unreadable", ec).type() != spoiled.kept)
                trial.losses.push_back("the unreadable config.json was not kept aside");
            std::shared_ptr<core::AppState> after;
            const auto installs = registry_after_start(service_, root, trial.losses, after);
            if (installs.size() != 1 || installs[0].version_slug != kSlugB)
                trial.losses.push_back("the new registry names " + names(installs) + ", expected " + kSlugB);
            // The kept game's tree is what the copy aside names.
            expect_only_registered(after->download_dir.copy(), installs, trial.losses, {tree});
            finish(root, !trial.losses.empty());
            record(tally, shape, std::move(trial));
        }
        print(shape, tally, "start and install after each shape");
    }

    // A second configuration on the same download folder (another account, a reinstalled system
    // given the old folder): its start, its install of another version, and its reinstall of the
    // first one's version followed by an upgrade leave the first configuration's game complete.
    void shared_folder() {
        Tally tally;
        const char* shape = "second config, same folder";
        struct Step {
            const char* second_installs[2];
            const char* first_installs;  // the first configuration's next install, or nullptr
        };
        const std::pair<const char*, Step> shapes[] = {
            {"its start", {{nullptr, nullptr}, nullptr}},
            {"its install, then the first's", {{kSlugB, nullptr}, kSlugC}},
            {"same version, then an upgrade", {{kSlugA, kSlugB}, nullptr}},
        };
        for (const auto& [name, steps] : shapes) {
            const fs::path first = prepare({"", kSlugA, nullptr});
            const fs::path second = fs::path(first.string() + ".second");
            Trial trial{name, "first's game kept", {}};
            {
                auto state = fresh_start(first, service_.base_url());
                const fs::path downloads = state->download_dir.copy();
                fs::create_directories(second);
                std::ofstream(crash::token_file(second)) << fake::kPresetToken;
                core::AppConfig other;
                other.download_dir = downloads;
                if (!core::persist_config(core::config_file_location(crash::trial_environment(second)), other))
                    throw std::runtime_error("setting up the second configuration failed");
            }
            std::vector<std::vector<std::string>> operations = {{"recover"}};
            for (const char* slug : steps.second_installs)
                if (slug) operations.push_back({"install", slug, std::to_string(fake::kEmberTrailId)});
            for (const auto& operation : operations) {
                Driver driver(options_, second, service_.base_url(), operation, {});
                if (auto done = driver.until({"DONE ", "FAILED "}); !done || !done->starts_with("DONE "))
                    trial.losses.push_back("second " + operation[0] + ": " + done.value_or("no answer"));
            }
            std::shared_ptr<core::AppState> state;
            auto installs = registry_after_start(service_, first, trial.losses, state);
            if (installs.size() != 1 || installs[0].version_slug != kSlugA)
                trial.losses.push_back("the first registry names " + names(installs) + ", expected " + kSlugA);
            if (steps.first_installs) {
                if (auto done = core::install_version(*state, request(steps.first_installs), {}); !done)
                    trial.losses.push_back("the first's install failed: " + done.error());
                installs = registry_after_start(service_, first, trial.losses, state);
            }
            std::shared_ptr<core::AppState> other;
            auto theirs = registry_after_start(service_, second, trial.losses, other);
            installs.insert(installs.end(), theirs.begin(), theirs.end());
            expect_only_registered(state->download_dir.copy(), installs, trial.losses);
            finish(second, !trial.losses.empty());
            finish(first, !trial.losses.empty());
            record(tally, shape, std::move(trial));
        }
        print(shape, tally, "start, install, same version and upgrade of a second config");
    }

    fs::path prepare(const Scenario& scenario) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrum-kill-XXXXXX";
        const fs::path root = ::mkdtemp(tmpl.data());
        if (scenario.full_disk) {
            // Two versions and a few pages for config.json and the markers: an upgrade just fits.
            const auto version = (kFiles * kBytesEach + (8 << 10)) / 4096 * 4096;
            const std::string size = "size=" + std::to_string(2 * version + (40 << 10));
            if (::mount("tmpfs", root.c_str(), "tmpfs", 0, size.c_str()) != 0)
                throw std::runtime_error("mounting the small tmpfs failed");
        }
        std::ofstream(crash::token_file(root)) << fake::kPresetToken;
        auto state = fresh_start(root, service_.base_url());
        if (scenario.before) {
            auto installed = core::install_version(*state, request(scenario.before), {});
            if (!installed) throw std::runtime_error("setting up failed: " + installed.error());
        }
        return root;
    }
    void finish(const fs::path& root, bool failed) {
        if (failed && options_.keep) {
            std::printf("  kept %s\n", root.c_str());
            return;
        }
        std::error_code ec;
        fs::remove_all(root, ec);
        ::umount2(root.c_str(), MNT_DETACH);
        fs::remove_all(root, ec);
        for (const char* suffix : {".driver.log", ".game.log"}) fs::remove(root.string() + suffix, ec);
    }

    Options options_;
    std::mt19937 random_;
    fake::FakeService service_;
    bool can_mount_ = false;
    int total_ = 0, lost_ = 0, leftovers_ = 0;
    std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

}  // namespace

int main(int argc, char** argv) {
    rest::http::global_init();
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    std::error_code ec;
    const fs::path here = fs::read_symlink("/proc/self/exe", ec).parent_path();
    options.driver = here / "kestrum-kill-trial";
    if (fs::exists(here / "libkestrum_fs_shim.so", ec)) options.shim = here / "libkestrum_fs_shim.so";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "missing value for %s\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--driver") options.driver = value();
        else if (a == "--shim") options.shim = value();
        else if (a == "--random") options.random_per_scenario = std::atoi(value().c_str());
        else if (a == "--long") {
            options.random_per_scenario = 30;
            options.fs_stride = 1;
            options.pairs = 10;
            options.game_trials = 3;
            options.launch_kills = 140;
        }
        else if (a == "--seed") options.seed = static_cast<unsigned>(std::stoul(value()));
        else if (a == "--keep") options.keep = true;
        else if (a == "--launches-only") options.only = "launches";
        else {
            std::fprintf(stderr, "usage: kill_harness [--driver PATH] [--shim PATH] [--random N] [--long] [--seed S] [--keep] [--launches-only]\n");
            return 2;
        }
    }
    try {
        return Harness(options).run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kill harness: %s\n", e.what());
        return 1;
    }
}
