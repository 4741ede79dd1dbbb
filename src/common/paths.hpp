#pragma once
// Paths compared as Linux reads them, without touching the file system (std::filesystem keeps
// "." and a trailing empty element when it iterates).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// One component of a path as Linux reads it.
struct PathComponent {
    enum class Kind { Root, Current, Parent, Normal };
    Kind kind;
    std::string name;  // for Normal only
    bool operator==(const PathComponent&) const = default;
};

// Empty parts are skipped; "." is kept only as the first part of a relative path.
std::vector<PathComponent> path_components(std::string_view path);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `inner` equals `outer` or lies below it (component-wise, no file system access).
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace common
