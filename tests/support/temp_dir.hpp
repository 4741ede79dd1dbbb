// A fresh folder below the system's temporary folder for one test, removed with all it holds when the
// test ends (also where a test took away its own permissions).
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class TempDir {
public:
    // The folder is named after `prefix` ("kestrum-<prefix>-XXXXXX"), so a left-over one tells whose it is.
    explicit TempDir(const std::string& prefix = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path operator/(const std::filesystem::path& p) const { return path / p; }

    // Canonical, so it compares equal to the paths the code under test resolves.
    const std::filesystem::path path;
};

}  // namespace test_support
