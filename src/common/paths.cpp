/*
 * Splits paths into components and compares them one by one, so "/a//b/" equals "/a/b" while "/ab"
 * does not lie within "/a".
 */
#include "common/paths.hpp"

namespace common {

std::vector<PathComponent> path_components(std::string_view path) {
    std::vector<PathComponent> out;
    std::size_t pos = 0;
    if (!path.empty() && path.front() == '/') {
        out.push_back({PathComponent::Kind::Root, {}});
        pos = 1;
    }
    // Still true while no component has been stored: "./a" keeps its ".", but "/./a" and "a/./b"
    // drop theirs.
    bool first = out.empty();
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) continue;
        if (part == ".") {
            if (first) out.push_back({PathComponent::Kind::Current, {}});
        } else if (part == "..") {
            // Kept rather than cancelled against the name before it, since behind a symbolic link
            // ".." may lead elsewhere.
            out.push_back({PathComponent::Kind::Parent, {}});
        } else {
            out.push_back({PathComponent::Kind::Normal, std::string(part)});
        }
        first = false;
    }
    return out;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return path_components(a.native()) == path_components(b.native());
}

bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto in = path_components(inner.native());
    auto out = path_components(outer.native());
    // The outer path must be a prefix of the inner one; an empty outer path has no components and
    // so contains every path.
    if (out.size() > in.size()) return false;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!(in[i] == out[i])) return false;
    return true;
}

}  // namespace common
