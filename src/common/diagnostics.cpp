/*
 * Turns errno values into text and writes whole lines to stderr, giving up silently when stderr
 * fails.
 */
#include "common/diagnostics.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace common {

std::string errno_text(int error_number) {
    char buffer[256];
    // The GNU form: returns either buffer or a static text.
    return ::strerror_r(error_number, buffer, sizeof buffer);
}

void write_stderr_line(std::string_view line) {
    // The newline joins the text first, so that line and newline go out in the same write; the
    // loop only continues after a short one.
    std::string text(line);
    text += '\n';
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

void warn(std::string_view text) {
    std::string line = "Warnung: ";
    line += text;
    write_stderr_line(line);
}

}  // namespace common
