// Installs 1 GiB in 64 files from the fake service on loopback and sets the time beside three
// baselines from the same run: `curl -s URL | openssl dgst -sha256` of each file, curl writing the
// files to disk, and the limit, OpenSSL hashing the same bytes from memory. Also reports the peak
// resident memory of the process during the install above its idle level.
//   bench_install [--files N] [--mib-each M] [--dir PARENT]   (CI runs a small form: --files 8 --mib-each 1)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <openssl/evp.h>
#include <unistd.h>

#include "api_client/api_client.hpp"
#include "core/app_state.hpp"
#include "core/install/installer.hpp"
#include "fake_service/fake_service.hpp"
#include "rest/http/client.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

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

bool run(const std::string& command) {
    if (std::system(command.c_str()) == 0) return true;
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t files = 64;
    std::uint64_t mib_each = 16;  // 64 x 16 MiB = 1 GiB
    std::string parent = "/tmp";   // where the files are written (e.g. /dev/shm to leave the disk out)
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--files") files = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--mib-each") mib_each = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--dir") parent = argv[i + 1];
    }
    const std::uint64_t bytes_each = mib_each << 20;

    rest::http::global_init();
    fake::FakeService service;
    service.start();
    std::fprintf(stderr, "preparing %zu files of %llu MiB...\n", files, static_cast<unsigned long long>(mib_each));
    service.add_synthetic_version(fake::kEmberTrailId, kSlug, files, bytes_each);
    const auto manifest = service.manifest(kSlug);
    std::uint64_t total_bytes = 0;
    for (const auto& file : manifest) total_bytes += file.size;

    std::string tmpl = parent + "/kestrum-bench-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl.data());
    std::ofstream(root / "auth_token") << fake::kPresetToken;
    auto url = [&](const fake::ManifestFile& file) {
        return "'" + service.base_url() + "/api/manifest/" + kSlug + "/file?path=" + file.file_name + "'";
    };
    const std::string auth = " -H 'Authorization: Bearer " + std::string(fake::kPresetToken) + "' ";

    double limit = 0;
    // curl piped into OpenSSL's hash, file by file.
    auto start = Clock::now();
    for (const auto& file : manifest)
        if (!run("curl -sf" + auth + url(file) + " | openssl dgst -sha256 > /dev/null")) return 1;
    const double curl_hash = seconds_since(start);

    // curl writing every file to disk in one run (one connection), no hashing.
    {
        std::string command = "cd '" + root.string() + "' && mkdir -p curl && cd curl && curl -sf" + auth;
        for (std::size_t i = 0; i < manifest.size(); ++i)
            command += " -o f" + std::to_string(i) + " " + url(manifest[i]);
        ::sync();  // each writing run starts without the previous run's dirty pages
        start = Clock::now();
        if (!run(command)) return 1;
    }
    const double curl_disk = seconds_since(start);
    fs::remove_all(root / "curl");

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
    ::sync();
    start = Clock::now();
    auto installed = core::install_version(*state, {fake::kEmberTrailId, kSlug, "Bench"}, {});
    const double install = seconds_since(start);
    done = true;
    sampler.join();
    fs::remove_all(root);
    if (!installed) {
        std::fprintf(stderr, "install failed: %s\n", installed.error().c_str());
        return 1;
    }

    // The limit: the same bytes hashed from memory, one file at a time (only the hashing is timed).
    // Last, so that its buffers do not count into the install's idle memory.
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        for (const auto& file : manifest) {
            const std::string data = *service.file_content(kSlug, file.file_name);
            const auto start = Clock::now();
            EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
            EVP_DigestUpdate(ctx.get(), data.data(), data.size());
            unsigned char md[EVP_MAX_MD_SIZE];
            unsigned int len = 0;
            EVP_DigestFinal_ex(ctx.get(), md, &len);
            limit += seconds_since(start);
        }
    }


    const double mib = static_cast<double>(total_bytes) / (1 << 20);
    auto line = [&](const char* what, double seconds) {
        std::printf("%-36s %6.2f s  %6.0f MiB/s  install/this %.2f\n", what, seconds, mib / seconds, install / seconds);
    };
    std::printf("%zu files, %.0f MiB, written below %s\n", manifest.size(), mib, parent.c_str());
    line("limit: OpenSSL SHA-256 from memory", limit);
    line("curl -s URL | openssl dgst -sha256", curl_hash);
    line("curl writing the files to disk", curl_disk);
    line("launcher install", install);
    std::printf("install within %.2f x the hashing-alone time (target <= 1.25)\n", install / limit);
    std::printf("peak memory above idle: %.1f MiB (target < 100 MiB)\n", (peak_kib - idle_kib) / 1024.0);
    return 0;
}
