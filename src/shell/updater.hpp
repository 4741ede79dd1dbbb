#pragma once
// The self-updater: reads the release manifest from the update endpoint, offers a version
// strictly newer than the running one, downloads its package into a private directory,
// verifies the minisign signature and installs it the way this copy was packaged. GTK-free;
// the shell's page operations (shell:updater.*) drive it from worker threads.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "shell/minisign.hpp"

namespace shell {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers after "-"
};
// Semantic version text, a leading "v" allowed; build metadata after "+" is ignored.
std::optional<Version> parse_version(std::string_view text);
// Semantic-version precedence: <0, 0, >0.
int compare_versions(const Version& a, const Version& b);

struct UpdaterSettings {
    std::string endpoint;         // HTTPS address of the release manifest
    std::string public_key;       // Base64 of a minisign public-key file
    std::string current_version;  // the running build's version
    std::string install_kind;     // "deb", "appimage" or anything else ("other": never downloads)
    std::string platform = "linux-x86_64";
    // The private download directory (created 0700; its contents belong to the updater).
    std::filesystem::path work_dir;
    // The running AppImage file ($APPIMAGE) for the kind "appimage".
    std::filesystem::path appimage;
    // Runs with the package path appended; exit code 0 is success.
    std::vector<std::string> deb_installer = {"/usr/bin/pkexec", "dpkg", "-i"};
    // Certificate authorities to trust instead of the system's (tests).
    std::string ca_file;
    std::chrono::milliseconds connect_timeout{10000};
    // A download that receives nothing for this long fails.
    std::chrono::milliseconds idle_timeout{30000};
    std::uint64_t max_package_bytes = 1ull << 30;
};

// The settings of the application context's `updater` entry.
UpdaterSettings updater_settings_from(const nlohmann::ordered_json& entry, const std::string& version,
                                      const std::string& install_kind);

struct UpdateInfo {
    std::string version;
    std::string current_version;
    std::string notes;
    std::string date;
    // The package of this install kind; empty for installs that do not update themselves.
    std::string url;
    std::string signature;
    std::optional<std::uint64_t> size;
    std::string platform_key;

    // The page's update object.
    nlohmann::ordered_json to_json() const;
};

// The manifest text against the running version: nullopt when it offers nothing newer.
common::Result<std::optional<UpdateInfo>, std::string> read_manifest(std::string_view body,
                                                                      const UpdaterSettings& settings);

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
    common::Result<std::optional<UpdateInfo>, std::string> check();
    // Downloads and verifies the package of the last update found. Only one download runs at a time.
    common::Result<void, std::string> download(const DownloadEvents& events);
    // Installs the verified package of the last download.
    common::Result<void, std::string> install();
    common::Result<void, std::string> download_and_install(const DownloadEvents& events);

    // The verified package, once downloaded (tests).
    std::optional<std::filesystem::path> downloaded() const;

private:
    common::Result<std::filesystem::path, std::string> fetch_package(const UpdateInfo& update,
                                                                      const DownloadEvents& events);
    common::Result<void, std::string> install_deb(const std::filesystem::path& package);
    common::Result<void, std::string> install_appimage(const std::filesystem::path& package,
                                                        const UpdateInfo& update);

    UpdaterSettings settings_;
    mutable std::mutex mutex_;
    std::optional<UpdateInfo> pending_;
    std::optional<std::pair<std::filesystem::path, UpdateInfo>> verified_;
    // Held for a whole download or install, so two never overlap.
    std::mutex work_mutex_;
};

}  // namespace shell
