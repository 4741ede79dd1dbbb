#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kMarker("KESTRUM_PACKAGE_KIND_V1:DEV\0", 28);

using test_support::read_file;

int mark(const fs::path& file, const std::string& code) {
    return std::system(("'" KESTRUM_MARKER_TOOL "' '" + file.string() + "' '" + code + "' 2>/dev/null").c_str());
}

TEST(MarkPackageKind, WritesTheCodeIntoTheOneMarkerAndKeepsTheMode) {
    const test_support::TempDir temp("mark");
    const fs::path& dir = temp.path;
    const fs::path file = dir / "kestrum";
    // A bare prefix (as the decoder keeps it) and a prefix with a lower-case code are no markers.
    const std::string before = std::string("\x7f" "ELF", 4) + std::string("KESTRUM_PACKAGE_KIND_V1:\0", 25) +
                               "KESTRUM_PACKAGE_KIND_V1:dev" + std::string(1, '\0') + kMarker + "tail";
    std::ofstream(file, std::ios::binary) << before;
    fs::permissions(file, fs::perms(0755));

    ASSERT_EQ(mark(file, "DEB"), 0);
    std::string expected = before;
    expected.replace(expected.find(kMarker) + 24, 3, "DEB");
    EXPECT_EQ(read_file(file), expected);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    // Marking again changes the code; refused codes and files change nothing.
    ASSERT_EQ(mark(file, "APP"), 0);
    expected.replace(expected.find("KESTRUM_PACKAGE_KIND_V1:DEB"), 27, "KESTRUM_PACKAGE_KIND_V1:APP");
    EXPECT_EQ(read_file(file), expected);
    for (const char* code : {"DE", "DEBX", "deb", "D1B", ""}) {
        EXPECT_NE(mark(file, code), 0) << code;
        EXPECT_EQ(read_file(file), expected) << code;
    }

    // No marker, or two: which one would be read is unknown, so nothing is written.
    const fs::path none = dir / "none", two = dir / "two";
    std::ofstream(none, std::ios::binary) << "no marker here";
    std::ofstream(two, std::ios::binary) << kMarker << kMarker;
    EXPECT_NE(mark(none, "DEB"), 0);
    EXPECT_NE(mark(two, "DEB"), 0);
    EXPECT_EQ(read_file(two), kMarker + kMarker);
    EXPECT_NE(mark(dir / "missing", "DEB"), 0);
    EXPECT_FALSE(fs::exists(dir / "two.marking"));
}

}  // namespace
