// Installs 1 GiB in 64 files from the fake service on loopback, into memory (/dev/shm) and onto the
// disk (--dir), and sets the times beside baselines from the same run: `curl -s URL | openssl dgst
// -sha256` of each file, curl writing the files to disk, OpenSSL hashing the same bytes from memory,
// and `dd` writing the same bytes in the installer's slices, flushed as the install flushes (each
// file with fsync). The limit is the slower of hashing and that `dd`. Each install also runs without
// its flush, to show what the flush costs. `dd` with other slice sizes shows why the slice is what
// it is. Also reports the peak resident memory of the process during the install above its idle level.
// The writing figures are medians of --repeat runs (3): the disk is shared and its times scatter.
//   bench_install [--files N] [--mib-each M] [--dir PARENT] [--repeat R]   (CI runs a small form: --files 8 --mib-each 1)
#include <algorithm>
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
#include "core/install/file_pipeline.hpp"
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
    int repeat = 3;
    std::string parent = "/tmp";   // where the files are written (e.g. /dev/shm to leave the disk out)
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--files") files = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--mib-each") mib_each = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--dir") parent = argv[i + 1];
        else if (a == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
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

    struct Run {
        double seconds = 0;
        long peak_kib = 0;
        bool ok = false;
    };
    const long idle_kib = resident_kib();
    auto install_into = [&](const fs::path& dir, bool flush) {
        auto state = std::make_shared<core::AppState>();
        state->base_url = service.base_url();
        state->config_path = dir / "config" / "config.json";
        state->api_client = std::make_shared<api_client::ApiClient>(service.base_url(), root / "auth_token");
        state->seams.no_flush = !flush;
        *state->download_dir.lock() = dir / "games";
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
        const auto start = Clock::now();
        auto installed = core::install_version(*state, {fake::kEmberTrailId, kSlug, "Bench"}, {});
        Run run{seconds_since(start), 0, static_cast<bool>(installed)};
        done = true;
        sampler.join();
        run.peak_kib = peak_kib - idle_kib;
        if (!installed) std::fprintf(stderr, "install failed: %s\n", installed.error().c_str());
        fs::remove_all(dir);
        return run;
    };
    // dd writing every file of the manifest in `slice` blocks, each file flushed (or not).
    auto dd_into = [&](const fs::path& dir, std::size_t slice, bool flush) {
        fs::create_directories(dir);
        std::string command = "cd '" + dir.string() + "'";
        for (std::size_t i = 0; i < manifest.size(); ++i)
            command += " && dd if=/dev/zero of=f" + std::to_string(i) + " bs=" + std::to_string(slice) +
                       " count=" + std::to_string(manifest[i].size / slice) + (flush ? " conv=fsync" : "") +
                       " status=none";
        ::sync();
        const auto start = Clock::now();
        const bool ok = run(command);
        const double seconds = seconds_since(start);
        fs::remove_all(dir);
        return ok ? seconds : -1.0;
    };

    struct Place {
        std::string name;
        fs::path dir;
        double dd = 0;
        Run flushed, unflushed;
    };
    std::vector<Place> places = {{"memory (/dev/shm)", "/dev/shm", 0, {}, {}}, {"disk (" + parent + ")", root, 0, {}, {}}};
    std::vector<std::pair<std::size_t, double>> slices;
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto median_run = [&](const fs::path& dir, bool flush) {
        std::vector<Run> runs;
        for (int i = 0; i < repeat; ++i) runs.push_back(install_into(dir, flush));
        std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
        Run mid = runs[runs.size() / 2];
        for (const auto& r : runs) {
            mid.ok = mid.ok && r.ok;
            mid.peak_kib = std::max(mid.peak_kib, r.peak_kib);
        }
        return mid;
    };
    auto median_dd = [&](const fs::path& dir, std::size_t slice) {
        std::vector<double> times;
        for (int i = 0; i < repeat; ++i) times.push_back(dd_into(dir, slice, true));
        return *std::min_element(times.begin(), times.end()) < 0 ? -1.0 : median(times);
    };
    for (auto& place : places) {
        const fs::path dir = place.dir / ("kestrum-bench-run-" + std::to_string(::getpid()));
        place.dd = median_dd(dir, core::kWriteSlice);
        place.flushed = median_run(dir, true);
        place.unflushed = median_run(dir, false);
        if (!place.flushed.ok || !place.unflushed.ok || place.dd < 0) return 1;
    }
    for (std::size_t slice : {std::size_t(16) << 10, std::size_t(64) << 10, std::size_t(256) << 10, std::size_t(1) << 20})
        slices.emplace_back(slice, median_dd(root / "dd", slice));
    fs::remove_all(root);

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
    const double install = places[1].flushed.seconds;
    auto line = [&](const std::string& what, double seconds) {
        std::printf("%-52s %6.2f s  %6.0f MiB/s  disk install/this %.2f\n", what.c_str(), seconds, mib / seconds,
                    install / seconds);
    };
    std::printf("%zu files, %.0f MiB; write slice %zu KiB; writing figures: medians of %d runs\n", manifest.size(), mib, core::kWriteSlice >> 10, repeat);
    line("OpenSSL SHA-256 from memory", limit);
    line("curl -s URL | openssl dgst -sha256", curl_hash);
    line("curl writing the files to " + parent, curl_disk);
    for (const auto& [slice, seconds] : slices)
        line("dd bs=" + std::to_string(slice >> 10) + "K conv=fsync to " + parent, seconds);
    bool met = true;
    long peak = 0;
    for (const auto& place : places) {
        const double bound = std::max(limit, place.dd);
        line("dd in the install's slices, flushed, " + place.name, place.dd);
        line("install, " + place.name, place.flushed.seconds);
        line("install without the flush, " + place.name, place.unflushed.seconds);
        std::printf("  %s: install within %.2f x the limit (slower of hashing and dd: %.2f s; target <= 1.15); "
                    "the flush costs %+.2f s (%.2f x)\n",
                    place.name.c_str(), place.flushed.seconds / bound, bound,
                    place.flushed.seconds - place.unflushed.seconds, place.flushed.seconds / place.unflushed.seconds);
        met = met && place.flushed.seconds / bound <= 1.15;
        peak = std::max({peak, place.flushed.peak_kib, place.unflushed.peak_kib});
    }
    std::printf("peak memory above idle: %.1f MiB (target < 100 MiB)\n", peak / 1024.0);
    std::printf("%s\n", met ? "targets met" : "install target missed");
    return 0;
}
