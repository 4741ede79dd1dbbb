#pragma once
// The launcher's built-in application configuration, handed to the shell at start.
#include <string>

#include "common/version.hpp"
#include "shell/context.hpp"

namespace core {

inline constexpr const char* kProductName = "Kestrum";
inline constexpr const char* kVersion = common::kVersion;
inline constexpr const char* kIdentifier = "de.vorlen.kestrum";
inline constexpr const char* kWindowTitle = "Kestrum Game Launcher";

// The HTTPS origin of the platform's service, used when API_BASE_URL is not usable.
std::string default_base_url();

shell::Context build_app_context(shell::AssetTable assets);

}  // namespace core
