/*
 * Creates a directory path in two passes: it climbs to the nearest existing ancestor, then makes
 * the missing levels from the top down.
 */
#include "common/fs.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace common {

std::error_code create_private_dirs(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> missing;
    for (auto p = dir; !p.empty(); p = p.parent_path()) {
        struct stat st{};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode) && p == dir) return std::make_error_code(std::errc::not_a_directory);
            break;
        }
        if (errno != ENOENT) return {errno, std::generic_category()};
        missing.push_back(p);
        // The root is its own parent, so the climb must stop here.
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may have created the level since the stat.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    }
    return {};
}

}  // namespace common
