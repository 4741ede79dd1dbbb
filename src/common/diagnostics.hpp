#pragma once
// The text of an errno value and the process's lines on stderr.
#include <string>
#include <string_view>

namespace common {

// strerror's text for `error_number`, safe from any thread.
std::string errno_text(int error_number);

// Writes `line` and a newline to stderr in one write, so lines of two threads never mix.
void write_stderr_line(std::string_view line);
// "Warnung: " + text, as one stderr line.
void warn(std::string_view text);

}  // namespace common
