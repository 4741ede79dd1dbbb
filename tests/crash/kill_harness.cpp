// Kill harness: installs, upgrades and reinstalls of a multi-file version from the fake service, and
// saves of config.json, each run in a driver process (kestrum-kill-trial) that is killed with SIGKILL
// at every disk boundary (the driver pauses there) and at random moments. After every kill a fresh
// start and a retry must show: config.json parses; every version the registry names is complete; the
// previous version is still there and registered when the new one did not finish; the retry succeeds;
// afterwards only the registered tree is left. Prints the trials and each outcome's count; any loss
// fails it.
//   kill_harness [--driver PATH] [--random N] [--long] [--seed S] [--keep]
#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/install/install_paths.hpp"
#include "core/install/installer.hpp"
#include "fake_service/fake_service.hpp"
#include "rest/http/client.hpp"
#include "support/files.hpp"
#include "trial_env.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using crash::fresh_start;

constexpr const char* kSlugA = "crash-trial-a";
constexpr const char* kSlugB = "crash-trial-b";
constexpr std::size_t kFiles = 8;
constexpr std::uint64_t kBytesEach = 192 << 10;
constexpr int kSaves = 20;

struct Scenario {
    const char* name;
    const char* before;  // installed first, nullptr for none
    const char* target;  // installed by the driver; nullptr for the config saves
    bool no_exchange = false;
};

const Scenario kScenarios[] = {
    {"install", nullptr, kSlugA},
    {"upgrade", kSlugA, kSlugB},
    {"reinstall", kSlugA, kSlugA},
    {"reinstall without exchange", kSlugA, kSlugA, true},
    {"config.json saves", kSlugA, nullptr},
};

struct Options {
    fs::path driver;
    int random_per_scenario = 6;  // 5 scenarios: 30 random kills
    unsigned seed = 0;
    bool keep = false;
};

// ------------------------------------------------------------------------------------------
// The driver process

class Driver {
public:
    Driver(const Options& options, const Scenario& scenario, const fs::path& root, const std::string& base_url,
           const std::vector<std::string>& extra) {
        std::vector<std::string> args = {options.driver.string(), root.string(), base_url};
        if (scenario.target) {
            args.insert(args.end(), {"install", scenario.target, std::to_string(fake::kEmberTrailId)});
        } else {
            args.insert(args.end(), {"save", std::to_string(kSaves)});
        }
        if (scenario.no_exchange) args.push_back("--no-exchange");
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const std::string log = (root / "driver.log").string();
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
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

    // The retry, as the next start would do it.
    if (scenario.target) {
        auto again = core::install_version(*state, {fake::kEmberTrailId, scenario.target,
                                                    std::string("Version ") + scenario.target}, {});
        if (!again) losses.push_back("retry failed: " + again.error());
    } else {
        for (auto& install : state->config.lock()->installs) install.version_name = "retried";
        if (auto saved = core::save_config(*state); !saved) losses.push_back("retry failed: " + saved.error());
    }

    // After the retry exactly the expected version is registered and nothing else is left.
    const std::string expected = scenario.target ? scenario.target : scenario.before;
    std::shared_ptr<core::AppState> next;
    const auto after = registry_after_start(service, root, losses, next);
    if (after.size() != 1 || after[0].version_slug != expected)
        losses.push_back("after the retry the registry names " + names(after) + ", expected " + expected);
    const fs::path downloads = next->download_dir.copy();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(downloads, ec)) {
        const std::string name = entry.path().filename().string();
        if (name == expected) continue;
        if (name == ".staging") {
            std::error_code inner;
            for (const auto& staged : fs::directory_iterator(entry.path(), inner))
                losses.push_back("left behind: .staging/" + staged.path().filename().string());
            continue;
        }
        losses.push_back("left behind: " + name);
    }
}

// ------------------------------------------------------------------------------------------

class Harness {
public:
    explicit Harness(Options options) : options_(std::move(options)), random_(options_.seed) {
        service_.start();
        service_.add_synthetic_version(fake::kEmberTrailId, kSlugA, kFiles, kBytesEach);
        service_.add_synthetic_version(fake::kEmberTrailId, kSlugB, kFiles, kBytesEach);
    }

    int run() {
        std::printf("kill harness: %zu files of %llu KiB per version, %d saves, seed %u\n", kFiles + 1,
                    static_cast<unsigned long long>(kBytesEach >> 10), kSaves, options_.seed);
        int total = 0, lost = 0;
        for (const auto& scenario : kScenarios) {
            std::map<std::string, int> outcomes;
            int trials = 0, boundaries = 0;
            auto record = [&](Trial trial) {
                ++trials;
                ++total;
                if (!trial.losses.empty()) {
                    ++lost;
                    outcomes["LOSS"]++;
                    for (const auto& loss : trial.losses)
                        std::printf("  LOSS %s, %s: %s\n", scenario.name, trial.kill_point.c_str(), loss.c_str());
                } else {
                    outcomes[trial.outcome]++;
                }
            };

            // One uninterrupted run lists the boundaries and times the operation.
            std::vector<std::string> points;
            long micros = 0;
            {
                const fs::path root = prepare(scenario);
                Driver driver(options_, scenario, root, service_.base_url(), {"--list"});
                while (auto line = driver.line()) {
                    if (line->starts_with("BOUNDARY ")) points.push_back(line->substr(9));
                    if (line->starts_with("DONE ")) micros = std::atol(line->c_str() + 5);
                    if (line->starts_with("FAILED ")) {
                        std::printf("  %s: the uninterrupted run failed: %s\n", scenario.name, line->c_str() + 7);
                        return 1;
                    }
                }
                driver.wait();
                finish(root, false);
            }

            for (const auto& point : points) {
                ++boundaries;
                const fs::path root = prepare(scenario);
                Trial trial{"boundary " + point, {}, {}};
                bool killed = false;
                {
                    Driver driver(options_, scenario, root, service_.base_url(), {"--pause-at", point});
                    std::optional<std::string> line;
                    while ((line = driver.line()) && !line->starts_with("PAUSED ") && !line->starts_with("DONE ") &&
                           !line->starts_with("FAILED ")) {
                    }
                    if (!line || !line->starts_with("PAUSED "))
                        trial.losses.push_back("the driver did not pause there: " + line.value_or("no answer"));
                    killed = driver.kill();
                }
                check(service_, scenario, root, killed, trial);
                finish(root, !trial.losses.empty());
                record(std::move(trial));
            }

            // The operation's span from "READY" on, with a margin past its end.
            std::uniform_int_distribution<long> delay(0, micros + micros / 5 + 200);
            for (int i = 0; i < options_.random_per_scenario; ++i) {
                const fs::path root = prepare(scenario);
                const long wait = delay(random_);
                Trial trial{"random +" + std::to_string(wait) + "us", {}, {}};
                bool killed = false;
                {
                    Driver driver(options_, scenario, root, service_.base_url(), {});
                    std::optional<std::string> line;
                    while ((line = driver.line()) && *line != "READY") {
                    }
                    if (!line) trial.losses.push_back("the driver did not start");
                    std::this_thread::sleep_for(std::chrono::microseconds(wait));
                    killed = driver.kill();
                }
                check(service_, scenario, root, killed, trial);
                finish(root, !trial.losses.empty());
                record(std::move(trial));
            }

            std::printf("%-28s %3d trials (%2d at boundaries, %3d random; operation %.1f ms):", scenario.name, trials,
                        boundaries, trials - boundaries, micros / 1000.0);
            for (const auto& [outcome, count] : outcomes) std::printf(" %s %d;", outcome.c_str(), count);
            std::printf("\n");
            std::fflush(stdout);
        }
        std::printf("total: %d trials, %d with a loss\n", total, lost);
        return lost == 0 ? 0 : 1;
    }

private:
    fs::path prepare(const Scenario& scenario) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrum-kill-XXXXXX";
        const fs::path root = ::mkdtemp(tmpl.data());
        std::ofstream(crash::token_file(root)) << fake::kPresetToken;
        auto state = fresh_start(root, service_.base_url());
        if (scenario.before) {
            auto installed = core::install_version(
                *state, {fake::kEmberTrailId, scenario.before, std::string("Version ") + scenario.before}, {});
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
    }

    Options options_;
    std::mt19937 random_;
    fake::FakeService service_;
};

}  // namespace

int main(int argc, char** argv) {
    rest::http::global_init();
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    options.seed = static_cast<unsigned>(std::random_device{}());
    std::error_code ec;
    options.driver = fs::read_symlink("/proc/self/exe", ec).parent_path() / "kestrum-kill-trial";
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
        else if (a == "--random") options.random_per_scenario = std::atoi(value().c_str());
        else if (a == "--long") options.random_per_scenario = 50;
        else if (a == "--seed") options.seed = static_cast<unsigned>(std::stoul(value()));
        else if (a == "--keep") options.keep = true;
        else {
            std::fprintf(stderr, "usage: kill_harness [--driver PATH] [--random N] [--long] [--seed S] [--keep]\n");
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
