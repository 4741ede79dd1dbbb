/*
 * Exercises the client's token storage, its configuration snapshots, the default token path and
 * URL joining, without sending a request. The token tests work on real files in a temporary
 * directory and compare three views of one change: the bytes and mode on disk, the token in a
 * fresh snapshot, and what was printed to stderr. Together they pin that memory follows the caller
 * even when the disk does not. The path test changes process-wide environment variables and puts
 * them back at its end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "api_client/api_client.hpp"
#include "common/version.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using api_client::ApiClient;

using test_support::TempDir;

// Replaces whatever the file held. The stream closes on return, so a client built afterwards sees
// the complete bytes.
void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

using test_support::read_file;

unsigned mode_of(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    // The mask drops the file-type bits, so a regular file compares as 0600 and not as 0100600.
    return st.st_mode & 07777;
}

// Trimming covers Unicode white space at both ends and nothing inside. Content that trims to
// nothing gives no token rather than an empty one, and a single invalid byte discards the whole
// text instead of being cut off.
TEST(ApiClientToken, FileContentIsTrimmedToTheToken) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
        std::optional<std::string> token;
    } cases[] = {
        {"blanks and line feed", "  tok-123\n", "tok-123"},
        {"inner blanks stay", "\ta b\r\n", "a b"},
        {"only line feeds and tabs", "\n\n\t\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"no-break and ideographic space", "\xC2\xA0tok\xE3\x80\x80", "tok"},
        {"not UTF-8", "tok\xFF", std::nullopt},
        {"missing file", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps the missing-file case from finding the token of an
        // earlier one.
        TempDir dir;
        auto path = dir.path / "auth_token";
        if (c.content) write_file(path, *c.content);
        ApiClient client("http://service.test", path);
        EXPECT_EQ(client.configuration().bearer_access_token, c.token);
    }
}

TEST(ApiClientToken, ConfigurationAfterConstruction) {
    TempDir dir;
    ApiClient client("http://service.test/", dir.path / "auth_token");
    auto config = client.configuration();
    EXPECT_EQ(config.base_path, "http://service.test/");  // stored unchanged
    EXPECT_EQ(config.user_agent, "KestrumClient/" KESTRUM_VERSION);
    // The lines below dereference the pointer, so a null must end the test here.
    ASSERT_NE(config.client, nullptr);
    EXPECT_EQ(config.client->options().connect_timeout, std::chrono::seconds(10));
    EXPECT_EQ(config.client->options().idle_timeout, std::chrono::seconds(30));
    EXPECT_FALSE(config.bearer_access_token);
    EXPECT_FALSE(config.basic_auth);
    EXPECT_FALSE(config.oauth_access_token);
    EXPECT_FALSE(config.api_key);
    // Every snapshot shares the one client (and its connection pool).
    EXPECT_EQ(client.configuration().client, config.client);
}

TEST(ApiClientToken, SetTokenWritesExactBytesWithMode0600EvenOverA0644File) {
    TempDir dir;
    auto path = dir.path / "auth_token";
    // The old text is longer than the new token on purpose: overwriting without truncation would
    // leave "freshder, longer token text".
    write_file(path, "an older, longer token text\n");
    ::chmod(path.c_str(), 0644);
    ApiClient client("http://service.test", path);

    client.set_token("fresh");
    EXPECT_EQ(read_file(path), "fresh");
    // A mode given to open() applies only to files it creates, so this fails if the existing file
    // merely keeps its 0644.
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(client.configuration().bearer_access_token, "fresh");
    // The next start reads it back.
    EXPECT_EQ(ApiClient("http://service.test", path).configuration().bearer_access_token, "fresh");
}

TEST(ApiClientToken, SetTokenCreatesMissingDirectoriesPrivate) {
    TempDir dir;
    auto path = dir.path / "a" / "b" / "auth_token";
    ApiClient client("http://service.test", path);
    client.set_token("t");
    EXPECT_EQ(read_file(path), "t");
    // Both levels are checked, since making only the innermost directory private would leave its
    // parent open to listing.
    EXPECT_EQ(mode_of(dir.path / "a"), 0700u);
    EXPECT_EQ(mode_of(dir.path / "a" / "b"), 0700u);
}

TEST(ApiClientToken, TokenFileIsNotWrittenThroughASymlink) {
    TempDir dir;
    auto target = dir.path / "elsewhere";
    write_file(target, "keep");
    auto path = dir.path / "auth_token";
    fs::create_symlink(target, path);
    ApiClient client("http://service.test", path);
    // Capture starts after construction, so the text holds just what the save printed.
    testing::internal::CaptureStderr();
    client.set_token("secret-value");
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(target), "keep");
    EXPECT_NE(printed.find("Failed to persist auth token: Failed to open token file for writing: "),
              std::string::npos);
    // The report names the failure but must not leak the token into logs.
    EXPECT_EQ(printed.find("secret-value"), std::string::npos);
}

// An absent file already is the wanted state, so removing it counts as success. The parent
// directory is still created on this path.
TEST(ApiClientToken, ClearingWithoutAFileSucceedsSilentlyAndCreatesTheDirectory) {
    TempDir dir;
    auto path = dir.path / "sub" / "auth_token";
    ApiClient client("http://service.test", path);
    testing::internal::CaptureStderr();
    client.set_token(std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::is_directory(dir.path / "sub"));
    EXPECT_FALSE(fs::exists(path));
}

// Clearing has to remove the link itself, not follow it. If the link stayed, the next save would
// be refused as in the symlink test above.
TEST(ApiClientToken, ClearingRemovesABrokenLinkSoLaterSavesWork) {
    TempDir dir;
    auto path = dir.path / "auth_token";
    fs::create_symlink(dir.path / "missing", path);
    ApiClient client("http://service.test", path);
    testing::internal::CaptureStderr();
    client.set_token(std::nullopt);
    client.set_token("after");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read_file(path), "after");
    // The save made a plain file at the path and did not create the old link's target.
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

TEST(ApiClientToken, FailedRemovalIsReportedInLongFormAndMemoryIsClearedAnyway) {
    TempDir dir;
    auto path = dir.path / "auth_token";
    ApiClient client("http://service.test", path);
    client.set_token("tok");
    // A directory in the file's place cannot be unlinked, not even by root.
    fs::remove(path);
    fs::create_directory(path);
    testing::internal::CaptureStderr();
    client.set_token(std::nullopt);
    std::string printed = testing::internal::GetCapturedStderr();
    // Linux answers unlink() on a directory with EISDIR; the expected cause takes its wording from
    // strerror, so it matches in other locales as well.
    EXPECT_EQ(printed, "Failed to persist auth token: Failed to remove token file: " + path.string() +
                           "\n\nCaused by:\n    " + std::strerror(EISDIR) + "\n");
    EXPECT_FALSE(client.configuration().bearer_access_token);
}

// A failed save costs only persistence: the running client goes on with the new token.
TEST(ApiClientToken, FailedWriteIsReportedAndMemoryKeepsTheNewToken) {
    TempDir dir;
    // A directory where the file should be: opening it for writing fails even for root.
    auto path = dir.path / "auth_token";
    fs::create_directory(path);
    ApiClient client("http://service.test", path);
    testing::internal::CaptureStderr();
    client.set_token("new");
    std::string printed = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start, which makes this a prefix test; the
    // system's cause text after it is left open.
    EXPECT_EQ(printed.rfind("Failed to persist auth token: Failed to open token file for writing: " +
                                path.string() + "\n\nCaused by:\n    ",
                            0),
              0u);
    EXPECT_EQ(client.configuration().bearer_access_token, "new");
}

TEST(ApiClientToken, SnapshotsKeepTheirTokenAndPublicOnesCarryNone) {
    TempDir dir;
    ApiClient client("http://service.test", dir.path / "auth_token");
    client.set_token("old");
    // This snapshot owns its token, so the later change must not reach it.
    auto before = client.configuration();
    client.set_token("new");
    EXPECT_EQ(before.bearer_access_token, "old");
    EXPECT_EQ(client.configuration().bearer_access_token, "new");
    EXPECT_FALSE(client.public_configuration().bearer_access_token);
    EXPECT_EQ(client.public_configuration().base_path, "http://service.test");
}

TEST(ApiClientToken, ClearIfOnlyForgetsTheTokenThatWasRefused) {
    TempDir dir;
    auto path = dir.path / "auth_token";
    ApiClient client("http://service.test", path);
    client.set_token("refused");
    client.set_token("newer");  // e.g. a sign-in finished while the check was under way
    // The argument does not match the current token, so neither memory nor file changes and the
    // result is false.
    EXPECT_FALSE(client.clear_token_if("refused"));
    EXPECT_EQ(client.configuration().bearer_access_token, "newer");
    EXPECT_EQ(read_file(path), "newer");

    EXPECT_TRUE(client.clear_token_if("newer"));
    EXPECT_FALSE(client.configuration().bearer_access_token);
    EXPECT_FALSE(fs::exists(path));
}

TEST(ApiClientPaths, ConfigDirFollowsXdgThenHome) {
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    const char* old_home = std::getenv("HOME");
    // The values are copied because setenv may invalidate what getenv returned. From here on the
    // old pointers serve only to tell unset from empty.
    std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";

    ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    // The checks are EXPECT and not ASSERT: a failed ASSERT would return before the restoring
    // lines and leak the changed environment into later tests.
    EXPECT_EQ(ApiClient::default_token_path(), fs::path("/x/cfg/kestrumclient/auth_token"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    ::setenv("HOME", "/home/p", 1);
    EXPECT_EQ(ApiClient::default_token_path(), fs::path("/home/p/.config/kestrumclient/auth_token"));
    // A relative home is taken as it stands, as config.json's look-up does.
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "rel-home", 1);
    EXPECT_EQ(ApiClient::default_token_path(), fs::path("rel-home/.config/kestrumclient/auth_token"));

    // A variable that was unset is unset again, since setting it to an empty string would be a
    // different state.
    if (old_xdg) ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
    else ::unsetenv("HOME");
}

TEST(ApiClientStatic, NormalizeUrl) {
    struct Case {
        const char* base;
        std::optional<const char*> value;
        std::optional<const char*> expected;
    } cases[] = {
        {"http://s", std::nullopt, std::nullopt},
        {"http://s", "", std::nullopt},
        {"http://s///", "//media/c.png", "http://s/media/c.png"},
        {"http://s", "media/c.png", "http://s/media/c.png"},
        {"http://s/", "https://cdn/c.png", "https://cdn/c.png"},
        {"http://s/", "http://cdn/c.png", "http://cdn/c.png"},
        {"http://s", "HTTPS://cdn/c.png", "http://s/HTTPS://cdn/c.png"},
        {"http://s//", "///", "http://s/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + (c.value ? *c.value : "<none>"));
        // A missing value stays distinct from an empty string on the way in, though both give no
        // result.
        auto got = ApiClient::normalize_url(c.base, c.value ? std::optional<std::string_view>(*c.value)
                                                            : std::nullopt);
        if (c.expected) {
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, *c.expected);
        } else {
            EXPECT_FALSE(got);
        }
    }
    EXPECT_EQ(ApiClient::platform(), "linux-x86_64");
}

}  // namespace
