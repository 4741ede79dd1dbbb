#pragma once
// The built-in application configuration the shell runs from: identity, the one window,
// the page's permissions, the default icon and the embedded page. Constant once built.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets.hpp"
#include "update/package_kind.hpp"

namespace shell {

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, not premultiplied
};

struct WindowSettings {
    std::string label = "main";
    std::string url = "index.html";  // a page of the asset table
    std::string title;
    int width = 800;
    int height = 600;
    bool decorations = true;
    // Without decorations: still a shadow and resize borders at the edges and corners.
    bool shadow = true;
    bool resizable = true;
    bool visible = true;
    bool focus = true;
    bool skip_taskbar = false;
    bool centered = false;
};

// Whose page may call the shell's operations (the table in shell_operations.cpp): one window's,
// on one origin.
struct Permissions {
    std::string window_label;
    std::string origin;

    bool allows(const std::string& label, const std::string& page_origin) const {
        return label == window_label && page_origin == origin;
    }
};

struct SemVer {
    int major = 0, minor = 0, patch = 0;
};

struct Context {
    std::string product_name;
    std::string version;
    SemVer semver;
    std::string identifier;  // reverse domain; the single-instance bus name derives from it
    std::string package_name;
    std::string package_description;
    // How this copy was packaged (the package-kind marker).
    update::PackageKind package_kind = update::PackageKind::Other;
    WindowSettings window;
    Permissions permissions;
    // Settings of the shell's services by name (only "updater").
    nlohmann::ordered_json services = nlohmann::ordered_json::object();
    std::optional<Icon> default_window_icon;  // none: the shell draws its logo
    AssetTable assets;
};

}  // namespace shell
