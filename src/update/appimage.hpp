#pragma once
// The AppImage side of an update: which file runs, and its replacement.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "common/result.hpp"
#include "update/package_kind.hpp"
#include "update/release.hpp"

namespace update {

// The variable our AppImage runtime sets to its own process id before it starts AppRun.
inline constexpr const char* kRuntimePidVariable = "KESTRUM_APPIMAGE_RUNTIME_PID";

// An ELF file carrying the AppImage type-2 mark ('A', 'I', 2 at offset 8): `head` is its start.
bool has_appimage_mark(std::string_view head);

// `appimage` when the runtime that started this process vouches for it: `runtime_pid` names
// `parent`, whose program is that very file (same device and inode), an absolute path to a regular
// file with the AppImage mark. Empty otherwise.
std::filesystem::path vouched_appimage(const char* appimage, const char* runtime_pid, pid_t parent);

// The AppImage file that was started ($APPIMAGE, vouched for by our runtime) for the kind
// AppImage; empty otherwise. The one place that reads it.
std::filesystem::path running_appimage(PackageKind kind);

// The kind this process acts as: an AppImage build that no runtime of ours started (an extracted
// AppDir, or $APPIMAGE naming another file) is no AppImage install.
PackageKind running_kind(PackageKind marked);

// `target` can be replaced: an absolute path to a regular file whose folder takes a new file.
// Gives the file's canonical path, or why not.
common::Result<std::filesystem::path, std::string> replaceable_appimage(const std::filesystem::path& target);

// Copies `package` next to `target` while hashing the bytes written, verifies them as the release
// `check` names and as an AppImage, gives the copy the old file's permission bits, flushes it and
// renames it over `target` (same path, new inode).
common::Result<void, std::string> replace_appimage(const std::filesystem::path& target,
                                                    const std::filesystem::path& package, const ReleaseCheck& check);

}  // namespace update
