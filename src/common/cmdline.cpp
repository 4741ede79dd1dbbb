/*
 * Reads this process's arguments from the kernel's NUL-separated text.
 */
#include "common/cmdline.hpp"

#include "common/fd.hpp"

namespace common {

std::vector<std::string> split_command_line(std::string_view text) {
    std::vector<std::string> args;
    while (!text.empty()) {
        const auto end = text.find('\0');
        // For "a", NUL, NUL, "b" this gives "a", an empty argument and "b"; a closing NUL adds
        // nothing.
        args.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return args;
}

std::vector<std::string> own_command_line() {
    auto text = read_file("/proc/self/cmdline");
    if (!text) return {};
    return split_command_line(*text);
}

}  // namespace common
