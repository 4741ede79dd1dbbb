#include "core/app_context.hpp"

#include <cstdint>
#include <cstring>

#include <cairo.h>

#include "core/app_state.hpp"
#include "core/commands/app_commands.hpp"
#include "update/appimage.hpp"
#include "update/release_key.hpp"

#ifndef KESTRUM_DEFAULT_API_BASE_URL
#define KESTRUM_DEFAULT_API_BASE_URL "https://kestrum.vorlen.de"
#endif

namespace core {

namespace {

constexpr double kPi = 3.14159265358979323846;

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
    cairo_close_path(cr);
}

void rgb(cairo_t* cr, unsigned hex) {
    cairo_set_source_rgb(cr, ((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0,
                         (hex & 0xff) / 255.0);
}

}  // namespace

std::string default_base_url() { return KESTRUM_DEFAULT_API_BASE_URL; }

const std::vector<std::string>& main_window_grants() {
    static const std::vector<std::string> grants = {
        "shell:app.version",         "shell:app.name",
        "shell:window.minimize",     "shell:window.toggle_maximize",
        "shell:window.is_maximized", "shell:window.is_minimized",
        "shell:window.is_visible",   "shell:window.is_focused",
        "shell:window.close",        "shell:window.hide",
        "shell:window.set_size",     "shell:window.set_min_size",
        "shell:window.center",       "shell:window.set_skip_taskbar",
        "shell:window.start_dragging", "shell:window.inner_size",
        "shell:window.outer_size",   "shell:window.scale_factor",
        "shell:window.current_monitor", "shell:dialog.message",
        "shell:dialog.open",         "shell:opener.open_url",
        "shell:process.restart",     "shell:updater.check",
        "shell:updater.download",    "shell:updater.install",
        "shell:updater.download_and_install",
    };
    return grants;
}

shell::Icon draw_default_icon() {
    constexpr int size = 32;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    rgb(cr, 0x4747C0);
    rounded_rect(cr, 0, 0, size, size, 7);
    cairo_fill(cr);
    // Pennant on its pole above the controller.
    rgb(cr, 0xF7F7F8);
    cairo_rectangle(cr, 15.25, 5, 1.5, 8);
    cairo_fill(cr);
    rgb(cr, 0xFE9A17);
    cairo_move_to(cr, 16.75, 5);
    cairo_line_to(cr, 23, 7.25);
    cairo_line_to(cr, 16.75, 9.5);
    cairo_close_path(cr);
    cairo_fill(cr);
    // Controller body with its two grips.
    rgb(cr, 0xF7F7F8);
    rounded_rect(cr, 5, 13, 22, 10, 5);
    cairo_fill(cr);
    cairo_arc(cr, 9, 23, 3.5, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_arc(cr, 23, 23, 3.5, 0, 2 * kPi);
    cairo_fill(cr);
    // Cross pad and buttons.
    rgb(cr, 0x112A4B);
    cairo_rectangle(cr, 8, 17, 6, 2);
    cairo_rectangle(cr, 10, 15, 2, 6);
    cairo_fill(cr);
    rgb(cr, 0x122A4B);
    cairo_arc(cr, 21, 16.5, 1.3, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_arc(cr, 23.5, 19, 1.3, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    shell::Icon icon{size, size, std::vector<std::uint8_t>(size * size * 4)};
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Cairo keeps native-endian premultiplied ARGB.
            std::uint32_t px;
            std::memcpy(&px, data + y * stride + x * 4, 4);
            const std::uint8_t a = px >> 24;
            auto un = [a](std::uint32_t c) -> std::uint8_t {
                return a == 0 ? 0 : static_cast<std::uint8_t>((c * 255 + a / 2) / a);
            };
            std::uint8_t* out = &icon.rgba[(y * size + x) * 4];
            out[0] = un((px >> 16) & 0xff);
            out[1] = un((px >> 8) & 0xff);
            out[2] = un(px & 0xff);
            out[3] = a;
        }
    }
    cairo_surface_destroy(surface);
    return icon;
}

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
    context.permissions.allowed = main_window_grants();

    context.default_window_icon = draw_default_icon();
    context.assets = assets;
    return context;
}

}  // namespace core
