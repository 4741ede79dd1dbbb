#pragma once
// The self-updater: reads the release manifest from the update endpoint, offers a version
// strictly newer than the running one, downloads its package into a private directory,
// verifies that it is the signed release file of that version and kind, and installs it the
// way this copy was packaged: a Debian package through pkexec and the root-side install step,
// an AppImage by replacing the running file. GTK-free; the shell's page operations drive it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "rest/http/client.hpp"
#include "update/manifest.hpp"
#include "update/package_kind.hpp"

namespace update {

struct UpdaterSettings {
    std::string endpoint;         // HTTPS address of the release manifest
    std::string public_key;       // Base64 of a minisign public-key file
    std::string current_version;  // the running build's version
    PackageKind kind = PackageKind::Other;
    // The private download directory (created 0700; its contents belong to the updater).
    std::filesystem::path work_dir;
    // The running AppImage file for the kind AppImage.
    std::filesystem::path appimage;
    // The root-side install: started with the package, its signature file and the version appended.
    std::vector<std::string> deb_installer = {"/usr/bin/pkexec", "/usr/lib/kestrum/kestrum-install-update"};
    std::filesystem::path dpkg_deb = "/usr/bin/dpkg-deb";
    // Certificate authorities to trust instead of the system's (tests).
    std::string ca_file;
    std::chrono::milliseconds connect_timeout{10000};
    // A download that receives nothing for this long fails.
    std::chrono::milliseconds idle_timeout{30000};
    // The manifest must have arrived within this time.
    std::chrono::milliseconds manifest_deadline{60000};
    // The package within this allowance plus its size at the floor rate (the cap's when unannounced).
    std::chrono::milliseconds package_allowance{60000};
    std::uint64_t floor_bytes_per_second = 64 * 1024;
    // A package download that receives fewer bytes than this in any such window fails.
    std::chrono::milliseconds min_progress_window{60000};
    std::uint64_t min_progress_bytes = 64 * 1024;
    std::uint64_t max_package_bytes = 1ull << 30;
};

// The settings of the application context's `updater` entry.
UpdaterSettings updater_settings_from(const nlohmann::ordered_json& entry, const std::string& version, PackageKind kind);

// The page's update object.
nlohmann::ordered_json offer_json(const Offer& offer, const std::string& current_version);

struct DownloadEvent {
    enum class Kind { Started, Progress, Finished };
    Kind kind = Kind::Started;
    std::optional<std::uint64_t> content_length;  // Started: when announced
    std::uint64_t chunk_length = 0;               // Progress
};
using DownloadEvents = std::function<void(const DownloadEvent&)>;

class Updater {
public:
    explicit Updater(UpdaterSettings settings);

    const UpdaterSettings& settings() const { return settings_; }

    // Fetches the manifest; the update it offers, if any, is kept for download and install.
    common::Result<std::optional<Offer>, std::string> check();
    // Downloads and verifies the package of the last update found. Only one download runs at a time.
    common::Result<void, std::string> download(const DownloadEvents& events);
    // Installs the verified package of the last download; the download folder is emptied after.
    common::Result<void, std::string> install();
    common::Result<void, std::string> download_and_install(const DownloadEvents& events);

    // The verified package, once downloaded (tests).
    std::optional<std::filesystem::path> downloaded() const;
    // The deadline of a package of `size` bytes (the cap's when none is announced).
    std::chrono::milliseconds package_deadline(std::optional<std::uint64_t> size) const;

private:
    common::Result<std::filesystem::path, std::string> fetch_package(const Offer& offer, const DownloadEvents& events);
    common::Result<void, std::string> install_verified(const std::filesystem::path& package, const Offer& offer);
    common::Result<void, std::string> install_deb(const std::filesystem::path& package, const Offer& offer);

    UpdaterSettings settings_;
    rest::http::Client client_;
    mutable std::mutex mutex_;
    std::optional<Offer> pending_;
    std::optional<std::pair<std::filesystem::path, Offer>> verified_;
    // Held for a whole download or install, so two never overlap.
    std::mutex work_mutex_;
};

}  // namespace update
