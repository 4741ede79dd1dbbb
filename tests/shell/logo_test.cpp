/*
 * Checks the size and four sample pixels of the icon that draw_logo returns.
 */
#include "shell/logo.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(Logo, IsTheLogoAt32Pixels) {
    const shell::Icon icon = shell::draw_logo();
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    // 32 * 32 pixels of four bytes each. Asserted, since px indexes the buffer without a check.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    auto px = [&](int x, int y) {
        // Rows lie top down without padding: (19, 7) starts at byte (7 * 32 + 19) * 4 = 972.
        const auto* p = &icon.rgba[(y * 32 + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(2, 16), (std::array<int, 4>{0x47, 0x47, 0xC0, 255}));  // indigo square
    EXPECT_EQ(px(0, 0)[3], 0);                                          // rounded corner
    EXPECT_EQ(px(19, 7), (std::array<int, 4>{0xFE, 0x9A, 0x17, 255}));  // pennant
    EXPECT_EQ(px(16, 20), (std::array<int, 4>{0xF7, 0xF7, 0xF8, 255})); // controller
}

}  // namespace
