// One launcher operation for the kill harness, run in its own process so that SIGKILL can end it
// anywhere. It starts like the launcher (trial_env.hpp), says "READY" just before the operation,
// and at each disk boundary either lists it or, when told to, says "PAUSED" and waits to be killed.
//   kestrum-kill-trial ROOT BASE_URL install SLUG GAME_ID [options]
//   kestrum-kill-trial ROOT BASE_URL save COUNT [options]
//   kestrum-kill-trial ROOT BASE_URL recover [options]          (the start's own cleanup only)
//   kestrum-kill-trial ROOT BASE_URL launch GAME_ID [options]   (says "LAUNCHED MICROS", then waits)
// options: --pause-at NAME:N (the N-th time, from 1, boundary NAME is reached), --list, --no-exchange
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <unistd.h>

#include "core/install/installer.hpp"
#include "core/launch/launcher.hpp"
#include "rest/http/client.hpp"
#include "trial_env.hpp"

namespace {

const char* step_name(core::InstallStep step) {
    switch (step) {
        case core::InstallStep::FileWritten: return "file-written";
        case core::InstallStep::Staged: return "staged";
        case core::InstallStep::MovedAside: return "moved-aside";
        case core::InstallStep::Exchanged: return "exchanged";
        case core::InstallStep::BackupMoved: return "backup-moved";
        case core::InstallStep::Activated: return "activated";
        case core::InstallStep::Noted: return "noted";
        case core::InstallStep::Saved: return "saved";
        case core::InstallStep::ReplacedMoved: return "replaced-moved";
    }
    return "?";
}

std::string pause_name;
int pause_count = 0;
bool listing = false;
std::map<std::string, int> seen;

void say(const std::string& line) {
    std::string text = line + "\n";
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

std::mutex seen_mutex;

// Files are written on a thread of their own: the boundaries may come from two threads.
void boundary(const std::string& name) {
    std::unique_lock lock(seen_mutex);
    const int n = ++seen[name];
    if (listing) say("BOUNDARY " + name + ":" + std::to_string(n));
    if (name == pause_name && n == pause_count) {
        say("PAUSED " + name + ":" + std::to_string(n));
        for (;;) ::pause();
    }
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: kestrum-kill-trial ROOT BASE_URL (install SLUG GAME_ID | save COUNT | recover | launch GAME_ID) "
                         "[--pause-at NAME:N] [--list] [--no-exchange]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    rest::http::global_init();
    core::TestSeams seams;
    if (argc < 4) usage();
    const crash::fs::path root = argv[1];
    const std::string base_url = argv[2];
    const std::string op = argv[3];
    int next = op == "install" ? 6 : op == "recover" ? 4 : 5;
    if (argc < next) usage();
    for (int i = next; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--list") {
            listing = true;
        } else if (a == "--no-exchange") {
            seams.no_exchange = true;
        } else if (a == "--pause-at" && i + 1 < argc) {
            std::string point = argv[++i];
            auto colon = point.rfind(':');
            if (colon == std::string::npos) usage();
            pause_name = point.substr(0, colon);
            pause_count = std::atoi(point.c_str() + colon + 1);
        } else {
            usage();
        }
    }
    seams.install_step = [](core::InstallStep step) { boundary(step_name(step)); };
    seams.launch_step = [](const char* step) { boundary(std::string("launch-") + step); };
    seams.config_save_step = [](core::ConfigSaveStep step) {
        boundary(step == core::ConfigSaveStep::TempWritten ? "config-temp-written" : "config-renamed");
    };

    auto state = crash::fresh_start(root, base_url, nullptr, seams);
    say("READY");
    const auto start = std::chrono::steady_clock::now();
    std::string failure;
    if (op == "install") {
        auto done = core::install_version(*state, {std::atoll(argv[5]), argv[4], std::string("Version ") + argv[4]}, {});
        if (!done) failure = done.error();
    } else if (op == "save") {
        // Each save renames the registered versions, so every saved state can be told apart.
        const int count = std::atoi(argv[4]);
        for (int i = 1; i <= count && failure.empty(); ++i) {
            for (auto& install : state->config.lock()->installs) install.version_name = "save " + std::to_string(i);
            if (auto saved = core::save_config(*state); !saved) failure = saved.error();
        }
    } else if (op == "launch") {
        if (auto launched = core::launch_game(*state, std::atoll(argv[4])); !launched) {
            failure = launched.error();
        } else {
            const auto took = std::chrono::steady_clock::now() - start;
            say("LAUNCHED " + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
            for (;;) ::pause();
        }
    } else if (op != "recover") {
        usage();
    }
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    if (!failure.empty()) {
        say("FAILED " + failure);
        return 1;
    }
    say("DONE " + std::to_string(micros));
    return 0;
}
