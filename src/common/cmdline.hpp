#pragma once
// The process's own arguments, as the kernel keeps them (for a restart and the hand-over to a
// running instance).
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Splits /proc/self/cmdline's text: each argument ends in a NUL byte; a last argument
// without one (a process that rewrote its arguments) still counts, an empty argument too.
std::vector<std::string> split_command_line(std::string_view text);
// The arguments of this process; empty when /proc/self/cmdline cannot be read.
std::vector<std::string> own_command_line();

}  // namespace common
