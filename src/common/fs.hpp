#pragma once
// File-system helpers shared by the configuration and the token file.
#include <filesystem>
#include <system_error>

namespace common {

// Creates every missing directory down to `dir`, new ones with mode 0700 (they hold the
// player's token and registry); existing ones are left as they are. An empty path is present.
std::error_code create_private_dirs(const std::filesystem::path& dir);

}  // namespace common
