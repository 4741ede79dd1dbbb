#pragma once
// The window's and the tray's icon when the application context brings none.
#include "shell/context.hpp"

namespace shell {

// The 32 x 32 logo (indigo rounded square, white controller, orange pennant) as RGBA.
Icon draw_logo();

}  // namespace shell
