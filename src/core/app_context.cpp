#include "core/app_context.hpp"

#include "core/app_state.hpp"
#include "core/commands/app_commands.hpp"
#include "update/appimage.hpp"
#include "update/release_key.hpp"

#ifndef KESTRUM_DEFAULT_API_BASE_URL
// Applies only when the build defines no value. Paths beginning with "/" are appended to it
// directly, so an overriding value should end without a slash.
#define KESTRUM_DEFAULT_API_BASE_URL "https://kestrum.vorlen.de"
#endif

namespace core {

std::string default_base_url() { return KESTRUM_DEFAULT_API_BASE_URL; }

shell::Context build_app_context(shell::AssetTable assets) {
    shell::Context context;
    context.product_name = kProductName;
    context.version = kVersion;
    context.semver = {common::kVersionMajor, common::kVersionMinor, common::kVersionPatch};
    context.identifier = kIdentifier;
    context.package_name = "kestrum-client";
    context.package_description = "A Simple Game Launcher";
    context.package_kind = update::running_kind(install_kind(embedded_package_marker()));

    context.window.label = "main";
    context.window.url = "index.html";
    context.window.title = kWindowTitle;
    context.window.width = 800;
    context.window.height = 600;
    context.window.decorations = false;
    context.window.shadow = true;
    context.window.resizable = true;
    context.window.visible = true;
    context.window.focus = true;
    context.window.skip_taskbar = false;
    context.window.centered = false;

    // The update host is the service's web host, fixed at build time.
    context.services["updater"] = {
        {"endpoints", {default_base_url() + "/downloads/latest.json"}},
        {"pubkey", update::kReleasePublicKey},
        {"windows", {{"installMode", "passive"}}},
    };

    context.permissions.window_label = "main";
    context.permissions.origin = "kestrum://localhost";

    context.assets = assets;
    return context;
}

}  // namespace core
