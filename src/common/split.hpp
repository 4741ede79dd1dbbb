#pragma once
// Splitting text at a separator without copying.
#include <string_view>
#include <vector>

namespace common {

// The pieces of `s` between the `sep`s, empty pieces included: "a..b" gives "a", "", "b".
inline std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 1);
    }
    return parts;
}

}  // namespace common
