#pragma once
// Guards against what the service sends: directory names, file paths, file checks,
// and which old install directory may be deleted. None of these touch the file system.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api_client/games.hpp"
#include "common/result.hpp"
#include "common/sha256.hpp"
#include "core/config.hpp"

namespace core {

inline constexpr const char* kInvalidVersionSlug = "Manifest enthält einen ungültigen Versionsnamen";
inline constexpr const char* kInvalidManifestPath = "Manifest enthält einen ungültigen Dateipfad";

common::Result<std::string, std::string> sanitize_version_slug(std::string_view slug);
common::Result<std::string, std::string> sanitize_manifest_path(std::string_view path);

// Size first; the hash is finished only when the size matches.
common::Result<void, std::string> verify_file(const api_client::ManifestEntry& entry,
                                               std::int64_t received, common::Sha256 hasher);

// The directory of the replaced version to delete, if any.
std::optional<std::filesystem::path> replaced_install_dir(std::optional<InstalledVersion> previous,
                                                          const std::filesystem::path& install_dir,
                                                          bool game_running);

}  // namespace core
