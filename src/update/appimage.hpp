#pragma once
// The AppImage side of an update: which file runs, and its replacement.
#include <filesystem>

#include "common/result.hpp"
#include "update/package_kind.hpp"
#include "update/release.hpp"

namespace update {

// The AppImage file that was started ($APPIMAGE, set by the AppImage runtime) for the kind
// AppImage; empty otherwise. The one place that reads it.
std::filesystem::path running_appimage(PackageKind kind);

// Copies `package` next to `target` while hashing the bytes written, verifies them as the release
// `check` names, makes the copy 0755, flushes it and renames it over `target` (same path, new inode).
common::Result<void, std::string> replace_appimage(const std::filesystem::path& target,
                                                    const std::filesystem::path& package, const ReleaseCheck& check);

}  // namespace update
