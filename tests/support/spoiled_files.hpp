// The shapes a launcher's own record file takes after a crash, a full disk or a hand edit.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct SpoiledShape {
    const char* name;
    // Puts the spoiled shape at `file`, which does not exist yet; `good` is a readable text of it.
    void (*spoil)(const std::filesystem::path& file, const std::string& good);
    std::filesystem::file_type kept;  // what lies aside afterwards, unfollowed
};

// Garbage, truncated, empty, a directory, a link loop, a dangling link, a link to /dev/zero,
// 65 MiB, a duplicate key.
const std::vector<SpoiledShape>& spoiled_shapes();

}  // namespace test_support
