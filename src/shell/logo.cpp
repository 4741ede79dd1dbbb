// The launcher's logo, drawn with cairo (which GTK brings along).
#include "shell/logo.hpp"

#include <cstdint>
#include <cstring>

#include <cairo.h>

namespace shell {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Traces four quarter circles clockwise from the top right; cairo joins them with the straight
// sides. The new sub-path prevents a stray line from an earlier point. `r` should be at most half
// the shorter side: a height of 10 with radius 5 gives fully round ends.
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

Icon draw_logo() {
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
    // Both bars go into one path and are filled together, so their overlap is painted once as part
    // of a single cross.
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

    Icon icon{size, size, std::vector<std::uint8_t>(size * size * 4)};
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows are addressed by cairo's stride, which may exceed width * 4, while the output is
    // tightly packed.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Cairo keeps native-endian premultiplied ARGB.
            std::uint32_t px;
            // Reading a whole native-endian word lets the shifts below pick the same channels on
            // either byte order.
            std::memcpy(&px, data + y * stride + x * 4, 4);
            const std::uint8_t a = px >> 24;
            // Undoes the premultiplication with rounding: colour 64 at alpha 128 gives (16320 +
            // 64) / 128 = 128. Alpha 0 is answered separately to avoid dividing by zero.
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

}  // namespace shell
