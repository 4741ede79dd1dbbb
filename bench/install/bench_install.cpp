// Installs 1 GiB in 64 files from the fake service on loopback and compares the time with
// `curl | sha256sum` of the same files in the same run; also reports the peak resident memory
// of the process during the install above its idle level.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "api_client/api_client.hpp"
#include "core/app_state.hpp"
#include "core/install/installer.hpp"
#include "fake_service/fake_service.hpp"
#include "rest/http/client.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kFiles = 64;
constexpr std::uint64_t kBytesEach = 16ull << 20;  // 64 x 16 MiB = 1 GiB
constexpr const char* kSlug = "bench-1gib";

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    rest::http::global_init();
    fake::FakeService service;
    service.start();
    std::fprintf(stderr, "preparing %zu files of %llu MiB...\n", kFiles,
                 static_cast<unsigned long long>(kBytesEach >> 20));
    service.add_synthetic_version(fake::kEmberTrailId, kSlug, kFiles, kBytesEach);
    const auto manifest = service.manifest(kSlug);

    char tmpl[] = "/tmp/kestrum-bench-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    std::ofstream(root / "auth_token") << fake::kPresetToken;

    // Baseline: the same files through curl and sha256sum.
    const auto baseline_start = Clock::now();
    for (const auto& file : manifest) {
        std::string url = service.base_url() + "/api/manifest/" + kSlug + "/file?path=" + file.file_name;
        std::string cmd = "curl -sf -H 'Authorization: Bearer " + std::string(fake::kPresetToken) + "' '" + url +
                          "' | sha256sum > /dev/null";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "baseline failed for %s\n", file.file_name.c_str());
            return 1;
        }
    }
    const double baseline = seconds_since(baseline_start);

    auto state = std::make_shared<core::AppState>();
    state->base_url = service.base_url();
    state->config_path = root / "config" / "config.json";
    state->api_client = std::make_shared<api_client::ApiClient>(service.base_url(), root / "auth_token");
    *state->download_dir.lock() = root / "games";

    const long idle_kib = resident_kib();
    std::atomic<bool> done{false};
    std::atomic<long> peak_kib{idle_kib};
    std::thread sampler([&] {
        while (!done) {
            long now = resident_kib();
            if (now > peak_kib) peak_kib = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto install_start = Clock::now();
    auto installed = core::install_version(*state, {fake::kEmberTrailId, kSlug, "Bench"}, {});
    const double install = seconds_since(install_start);
    done = true;
    sampler.join();
    fs::remove_all(root);
    if (!installed) {
        std::fprintf(stderr, "install failed: %s\n", installed.error().c_str());
        return 1;
    }

    const double gib = static_cast<double>(kFiles * kBytesEach) / (1ull << 30);
    std::printf("baseline curl|sha256sum: %.2f s (%.0f MiB/s)\n", baseline, gib * 1024 / baseline);
    std::printf("launcher install:        %.2f s (%.0f MiB/s)\n", install, gib * 1024 / install);
    std::printf("throughput ratio (install/baseline): %.2f (target >= 0.80)\n", baseline / install);
    std::printf("peak memory above idle: %.1f MiB (target < 100 MiB)\n", (peak_kib - idle_kib) / 1024.0);
    return 0;
}
