#pragma once
// The shell's one implementation: GTK 3 + WebKitGTK 4.1.
#include <memory>

#include "shell/host.hpp"

namespace shell {

std::unique_ptr<Builder> make_gtk_builder();

}  // namespace shell
