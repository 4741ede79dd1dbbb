/*
 * Makes a folder with a unique name for a test and deletes it with its contents at the end, first
 * adding the rights that the deletion needs.
 */
#include "support/temp_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

namespace {

// Gives the owner every right on each folder below `p`, so that remove_all can empty them.
void make_removable(const fs::path& p) {
    std::error_code ec;
    // Links are not followed, so the rights of their targets stay as they are.
    if (!fs::is_directory(fs::symlink_status(p, ec))) return;
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) make_removable(it->path());
}

fs::path make_temp_dir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / ("kestrum-" + prefix + "-XXXXXX")).string();
    // mkdtemp writes the final name over the X's in pattern.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    return fs::canonical(pattern);
}

}  // namespace

TempDir::TempDir(const std::string& prefix) : path(make_temp_dir(prefix)) {}

TempDir::~TempDir() {
    make_removable(path);
    // Errors land in ec, since a destructor must not throw.
    std::error_code ec;
    fs::remove_all(path, ec);
}

}  // namespace test_support
