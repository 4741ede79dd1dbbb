/*
 * Checks the small functions that turn manifest data into names and paths on disk, verify a
 * downloaded file and pick the directory an upgrade leaves behind. None of these tests needs the
 * service or real files. Each test walks a table of cases under SCOPED_TRACE, so a failure names
 * its row. Error texts are compared in full, so changing a message in the installer means changing
 * it here too.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "core/install/install_paths.hpp"

namespace {

using core::replaced_install_dir;
using core::sanitize_manifest_path;
using core::sanitize_version_slug;

struct SanitizeCase {
    // A std::string rather than a char pointer, so that an input can contain NUL bytes. Such rows
    // pass the length explicitly, because construction from a plain literal would stop at the
    // first NUL.
    std::string input;
    std::optional<const char*> expected;  // nullopt: refused
};

// Trailing slashes and a trailing "." drop out, so "1.4.0//." gives "1.4.0". A leading "./" is
// refused although it would name the same directory. A backslash is an ordinary character here,
// and "..." is a normal name.
TEST(InstallPaths, VersionSlugIsReducedToOneNormalComponent) {
    const SanitizeCase cases[] = {
        {"1.4.0", "1.4.0"},   {"1.4.0/", "1.4.0"}, {"1.4.0//.", "1.4.0"}, {".hidden", ".hidden"},
        {"...", "..."},       {"a\\b", "a\\b"},    {"", std::nullopt},    {".", std::nullopt},
        {"..", std::nullopt}, {"./1.4.0", std::nullopt}, {"/1.4.0", std::nullopt},
        {"1.4/0", std::nullopt}, {"../1.4.0", std::nullopt}, {"/", std::nullopt},
        // A NUL ends the name at the system call: "..\0" would become "..".
        {std::string("..\0", 3), std::nullopt}, {std::string("1.4.0\0x", 7), std::nullopt},
        {std::string("\0", 1), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        auto result = sanitize_version_slug(c.input);
        if (c.expected) {
            // ASSERT rather than EXPECT, because the next line reads the value, which exists only
            // on success.
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, *c.expected);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "Manifest enthält einen ungültigen Versionsnamen");
        }
    }
}

// Unlike a version slug, a manifest path may have several components, and empty or "." components
// are dropped: "./data//a.bin/" becomes "data/a.bin". A ".." is refused wherever it stands, even
// in "data/../x", which would end up inside the directory again. A path with nothing left after
// the reduction, such as "./", is refused as well.
TEST(InstallPaths, ManifestPathStaysBelowItsDirectory) {
    const SanitizeCase cases[] = {
        {"a.bin", "a.bin"},
        {"./data//a.bin/", "data/a.bin"},
        {"data/./a.bin", "data/a.bin"},
        {"bin\\game.exe", "bin\\game.exe"},
        {"my dir/a b", "my dir/a b"},
        {"/etc/x", std::nullopt},
        {"data/../../x", std::nullopt},
        {"data/../x", std::nullopt},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"./", std::nullopt},
        {"", std::nullopt},
        {"//", std::nullopt},
        {std::string("evil\0.txt", 9), std::nullopt},
        {std::string("bin/game\0junk", 13), std::nullopt},
        {std::string("data/\0/a", 8), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        auto result = sanitize_manifest_path(c.input);
        if (c.expected) {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, *c.expected);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "Manifest enthält einen ungültigen Dateipfad");
        }
    }
}

// Returns the hash object without reading a digest from it, since verify_file takes the running
// hash and not a finished string.
common::Sha256 hashed(std::string_view data) {
    common::Sha256 h;
    h.update(data.data(), data.size());
    return h;
}

// The "short" row proves the order: its digest could never match, yet the error is about 10 of 12
// bytes. Received size and data are separate fields because verify_file sees only the count and
// the hash, not the content. The digest must match as a whole apart from letter case, so an added
// newline or a "sha256:" prefix fails.
TEST(InstallPaths, VerifyFileChecksSizeBeforeHash) {
    const std::string hello = "hello world!";  // 12 bytes
    const std::string digest = "7509e5bda0c762d2bac7f90d758b5b2263fa01ccbc542ab5e3df163be08e6ca9";
    std::string upper = digest;
    // std::toupper is undefined for negative values, hence the detour through unsigned char.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

    struct Case {
        const char* what;
        api_client::ManifestEntry entry;
        std::int64_t received;
        std::string data;
        std::optional<std::string> error;
    } cases[] = {
        {"match", {"a/hello.txt", digest, 12}, 12, hello, std::nullopt},
        {"upper-case digest", {"a/hello.txt", upper, 12}, 12, hello, std::nullopt},
        {"empty file", {"empty", empty_digest, 0}, 0, "", std::nullopt},
        {"short", {"a/hello.txt", "not even hex", 12}, 10, hello.substr(0, 10),
         "a/hello.txt hat eine unerwartete Größe (10 statt 12 Bytes)"},
        {"negative size", {"x", digest, -1}, 0, "", "x hat eine unerwartete Größe (0 statt -1 Bytes)"},
        {"digest with newline", {"a/hello.txt", digest + "\n", 12}, 12, hello,
         "Prüfsumme von a/hello.txt stimmt nicht mit dem Manifest überein"},
        {"prefixed digest", {"h", "sha256:" + digest, 12}, 12, hello,
         "Prüfsumme von h stimmt nicht mit dem Manifest überein"},
        {"other content", {"h", digest, 12}, 12, "hello world?",
         "Prüfsumme von h stimmt nicht mit dem Manifest überein"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = core::verify_file(c.entry, c.received, hashed(c.data));
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
        } else {
            EXPECT_TRUE(result);
        }
    }
}

// An empty result means that there is no directory to delete. That holds for a first install, for
// a reinstall into the same directory and while the game runs. "/games/1.4.0/" and "/games/1.4.0"
// count as the same directory; otherwise a reinstall would delete the tree it has just put in
// place.
TEST(InstallPaths, ReplacedInstallDir) {
    // Fills in the path alone; the other fields of the record keep their defaults in these cases.
    auto record = [](const char* path) {
        core::InstalledVersion v;
        v.path = path;
        return std::optional<core::InstalledVersion>(v);
    };
    struct Case {
        const char* what;
        std::optional<core::InstalledVersion> previous;
        const char* install_dir;
        bool running;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        {"first install", std::nullopt, "/games/1.4.0", false, std::nullopt},
        {"same directory", record("/games/1.4.0"), "/games/1.4.0", false, std::nullopt},
        {"same directory, trailing slash", record("/games/1.4.0/"), "/games/1.4.0", false, std::nullopt},
        {"running game", record("/games/1.3.0"), "/games/1.4.0", true, std::nullopt},
        {"other directory", record("/games/1.3.0"), "/games/1.4.0", false, "/games/1.3.0"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(replaced_install_dir(c.previous, c.install_dir, c.running), c.expected);
    }
}

}  // namespace
