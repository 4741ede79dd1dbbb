#pragma once
// Guards against what the service sends: directory names, file paths, file checks,
// and which old install directory may be deleted. None of these touch the file system.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

#include "api_client/games.hpp"
#include "common/result.hpp"
#include "core/config.hpp"

namespace core {

inline constexpr const char* kInvalidVersionSlug = "Manifest enthält einen ungültigen Versionsnamen";
inline constexpr const char* kInvalidManifestPath = "Manifest enthält einen ungültigen Dateipfad";

// One component of a path as Linux reads it.
struct PathComponent {
    enum class Kind { Root, Current, Parent, Normal };
    Kind kind;
    std::string name;  // for Normal only
    bool operator==(const PathComponent&) const = default;
};

// Empty parts are skipped; "." is kept only as the first part of a relative path.
std::vector<PathComponent> path_components(std::string_view path);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `inner` equals `outer` or lies below it (component-wise, no file system access).
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

common::Result<std::string, std::string> sanitize_version_slug(std::string_view slug);
common::Result<std::string, std::string> sanitize_manifest_path(std::string_view path);

// A streamed SHA-256 state; owns its OpenSSL context.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&&) = delete;
    Sha256(const Sha256&) = delete;
    void update(const void* data, std::size_t size);
    std::string finish_hex() &&;

private:
    EVP_MD_CTX* ctx_;
};

// Size first; the hash is finished only when the size matches.
common::Result<void, std::string> verify_file(const api_client::ManifestEntry& entry,
                                               std::int64_t received, Sha256 hasher);

// The directory of the replaced version to delete, if any.
std::optional<std::filesystem::path> replaced_install_dir(std::optional<InstalledVersion> previous,
                                                          const std::filesystem::path& install_dir,
                                                          bool game_running);

}  // namespace core
