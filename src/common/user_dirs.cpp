/*
 * Takes a snapshot of the process's surroundings, from which the config and data directories are
 * then derived without reading the environment again. The look-ups only build paths; they create
 * nothing.
 */
#include "common/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace common {

namespace fs = std::filesystem;

DirEnvironment current_dir_environment() {
    DirEnvironment env;
    auto var = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    };
    env.xdg_config_home = var("XDG_CONFIG_HOME");
    env.xdg_data_home = var("XDG_DATA_HOME");
    if (auto home = var("HOME"); home && !home->empty()) {
        env.home = fs::path(*home);
    } else {
        // pw_dir points into buf, so the path is copied while buf still lives. A user without an
        // entry gives 0 with found null, and home stays unset.
        struct passwd pw {};
        struct passwd* found = nullptr;
        std::array<char, 16384> buf{};
        if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
            *found->pw_dir)
            env.home = fs::path(found->pw_dir);
    }
    std::error_code ec;
    // With an error_code a deleted working directory does not throw; cwd just stays unset.
    auto cwd = fs::current_path(ec);
    if (!ec) env.cwd = cwd;
    if (auto tmp = var("TMPDIR"); tmp && !tmp->empty()) env.temp_dir = *tmp;
    return env;
}

namespace {
std::optional<fs::path> user_dir(const DirEnvironment& env, const std::optional<std::string>& xdg,
                                 const char* home_relative) {
    if (!env.home) return std::nullopt;
    // An empty value is not absolute either, so it falls back too: home /home/u gives
    // /home/u/.config/kestrumclient for the config.
    fs::path base = xdg && fs::path(*xdg).is_absolute() ? fs::path(*xdg) : *env.home / home_relative;
    return base / "kestrumclient";
}
}  // namespace

std::optional<fs::path> user_config_dir(const DirEnvironment& env) {
    return user_dir(env, env.xdg_config_home, ".config");
}

std::optional<fs::path> user_data_dir(const DirEnvironment& env) {
    return user_dir(env, env.xdg_data_home, ".local/share");
}

}  // namespace common
