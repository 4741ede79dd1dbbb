#pragma once
// The per-user directories of the application (config.json, the token file, the games).
#include <filesystem>
#include <optional>
#include <string>

namespace common {

// What the per-user directory look-ups depend on; nullopt stands for "not set / unknown".
struct DirEnvironment {
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> xdg_data_home;
    std::optional<std::filesystem::path> home;  // HOME when set and not empty, else the passwd entry
    std::optional<std::filesystem::path> cwd;
    std::filesystem::path temp_dir = "/tmp";  // TMPDIR, else /tmp
};
DirEnvironment current_dir_environment();

// The per-user directory of the application (…/kestrumclient), nullopt when unknown. Without
// a home directory there is none, even when the XDG variable is set; a relative XDG value
// counts as unset.
std::optional<std::filesystem::path> user_config_dir(const DirEnvironment& env);
std::optional<std::filesystem::path> user_data_dir(const DirEnvironment& env);

}  // namespace common
