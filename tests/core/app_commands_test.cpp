/*
 * Checks the helpers and commands for the package kind, the website address, installed versions,
 * quitting and the download directory. The helper tests are plain calls, while the AppCommands
 * tests work on a fresh AppState whose config lies in a temporary directory and whose exit hook
 * only records codes. A chosen download directory has to agree in three places: the live value in
 * the state, the config in memory and the config file. The last tests break or strain that
 * agreement with a failing save and with overlapping calls.
 */
#include "core/commands/app_commands.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <thread>
#include <vector>

#include "api_client/api_client.hpp"
#include "core/app_state.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using core::InstalledVersion;
using core::Json;

namespace {

using test_support::TempDir;

constexpr const char* kServer = "https://api.example";

struct AppCommands : ::testing::Test {
    TempDir t;
    core::AppState state;
    std::vector<int> exits;

    // The conf directory does not exist yet, so the first save has to create it; the failed-save
    // test puts a plain file in its place.
    AppCommands() {
        state.base_url = kServer;
        state.config_path = t.path / "conf" / "config.json";
        *state.download_dir.lock() = t.path / "games";
        // Recording the code instead of ending the process lets app_quit return, so its answer and
        // the state it leaves can be checked.
        state.shell.exit = [this](int code) { exits.push_back(code); };
    }
    // Folds both outcomes into one string so a table column can hold either: a success without a
    // value reads "null", a failure starts with "error: ".
    std::string answer_text(const core::CommandResult& r) { return r ? r.value().dump() : "error: " + r.error(); }
};

}  // namespace

TEST(AppCommandHelpers, InstallKindFromMarker) {
    const std::string prefix = "KESTRUM_PACKAGE_KIND_V1:";
    ASSERT_EQ(prefix.size(), 24u);
    // The three-letter code must match whole and in upper case: "DE", "DEBX" and "app" all give
    // other, and so does a known code behind a V2 prefix.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {prefix + "DEB", "deb"},   {prefix + "APP", "appimage"}, {prefix + "NSS", "nsis"},
        {prefix + "RPM", "other"}, {prefix + "MSI", "other"},    {prefix + "XYZ", "other"},
        {prefix + "app", "other"}, {prefix + "DE", "other"},     {prefix + "DEBX", "other"},
        {"KESTRUM_PACKAGE_KIND_V2:DEB", "other"}, {"", "other"},
    };
    for (const auto& [marker, kind] : cases) EXPECT_EQ(rest::to_wire(core::install_kind(marker)), kind) << marker;
    EXPECT_EQ(core::install_kind(core::embedded_package_marker()), update::PackageKind::Other) << "a plain build is no package";
}

TEST(AppCommandHelpers, WebsiteUrlDropsEveryTrailingSlash) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://x.test/", "https://x.test"},
        {"https://x.test///", "https://x.test"},
        {"https://x.test/base/", "https://x.test/base"},
        {"https://x.test", "https://x.test"},
        {" https://x.test/ ", " https://x.test/ "},
        {"///", ""},
        {"", ""},
    };
    for (const auto& [base, expected] : cases) EXPECT_EQ(core::website_url(base), expected) << base;
}

TEST(AppCommandHelpers, InstalledVersionSlugPicksFirstMatch) {
    const std::string platform = api_client::ApiClient::platform();
    // Server, platform and game id must all match exactly, so the address with a trailing slash
    // counts as a different server. "first" wins over "second" by position, although its path does
    // not exist: this lookup ignores the disk.
    const std::vector<InstalledVersion> installs = {
        {std::string(kServer) + "/", 1, platform, "slash-server", "n", "/p"},
        {kServer, 1, "windows-x86_64", "other-platform", "n", "/p"},
        {kServer, 1, platform, "first", "n", "/does/not/exist"},
        {kServer, 1, platform, "second", "n", "/p"},
        {kServer, 2, platform, "game-two", "n", "/p"},
    };
    EXPECT_EQ(core::installed_version_slug(installs, kServer, 1), "first");
    EXPECT_EQ(core::installed_version_slug(installs, kServer, 2), "game-two");
    EXPECT_EQ(core::installed_version_slug(installs, kServer, 3), std::nullopt);
    EXPECT_EQ(core::installed_version_slug(installs, std::string(kServer) + "/", 1), "slash-server");
    EXPECT_EQ(core::installed_version_slug({installs[1]}, kServer, 1), std::nullopt);
}

TEST_F(AppCommands, InstalledSlugReadsTheStateRegistry) {
    state.config.lock()->installs = {{kServer, 5, api_client::ApiClient::platform(), "v5", "n", "/gone"}};
    EXPECT_EQ(core::installed_slug(state, 5), "v5");
    EXPECT_EQ(core::installed_slug(state, 6), std::nullopt);
}

TEST_F(AppCommands, InstalledVersionsListsThisServerPlatformAndExistingDirectories) {
    const std::string platform = api_client::ApiClient::platform();
    fs::create_directories(t.path / "a");
    fs::create_directories(t.path / "c");
    fs::create_directory_symlink(t.path / "c", t.path / "link");
    std::ofstream(t.path / "file") << "x";
    // Only the first and last entries may be listed. The others fail on a directory that is gone,
    // a server differing by one slash, a foreign platform and a path that is a plain file. The
    // link counts because it leads to a directory, and the quote in its name has to be escaped in
    // the answer.
    const std::vector<InstalledVersion> installs = {
        {kServer, 1, platform, "a", "A", t.path / "a"},
        {kServer, 2, platform, "gone", "G", t.path / "gone"},
        {std::string(kServer) + "/", 3, platform, "slash", "S", t.path / "a"},
        {kServer, 4, "linux-aarch64", "arm", "R", t.path / "a"},
        {kServer, 5, platform, "file", "F", t.path / "file"},
        {kServer, 6, platform, "link", "L\"", t.path / "link"},
    };
    state.config.lock()->installs = installs;
    auto listed = core::api_get_installed_versions(state);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->dump(), "[" + core::to_json(installs[0]).dump() + "," + core::to_json(installs[5]).dump() + "]");
    // Pins key names and key order against a literal. The platform is spelled out here, so this
    // check expects an x86-64 Linux build.
    EXPECT_EQ(core::to_json(installs[0]).dump(),
              R"({"server":"https://api.example","gameId":1,"platform":"linux-x86_64","versionSlug":"a","versionName":"A","path":")" +
                  (t.path / "a").string() + "\"}");
    EXPECT_EQ(state.config.copy().installs, installs);  // the registry is not pruned
}

TEST_F(AppCommands, UpdateContextReportsRunningGames) {
    EXPECT_EQ(answer_text(core::app_update_context(state)), R"({"installKind":"other","gameRunning":false})");
    // One entry in play_sessions is enough to turn gameRunning to true.
    state.play_sessions.lock()->emplace(7, 70);
    state.shell.package_marker = "KESTRUM_PACKAGE_KIND_V1:DEB";
    EXPECT_EQ(answer_text(core::app_update_context(state)), R"({"installKind":"deb","gameRunning":true})");
    // An AppImage build that no AppImage runtime of ours started is no AppImage install.
    state.shell.package_marker = "KESTRUM_PACKAGE_KIND_V1:APP";
    EXPECT_EQ(answer_text(core::app_update_context(state)), R"({"installKind":"other","gameRunning":true})");
}

TEST_F(AppCommands, QuitExitsWithZeroAfterStoppingSessions) {
    // The stop cannot reach any service: it is only warned, and the exit still follows.
    state.api_client = std::make_shared<api_client::ApiClient>("http://127.0.0.1:1", t.path / "auth_token");
    state.play_sessions.lock()->emplace(7, 70);
    // The failed stop does not reach the caller: the answer is null, exit is called exactly once
    // and the session table ends up empty.
    EXPECT_EQ(answer_text(core::app_quit(state)), "null");
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_TRUE(state.play_sessions.lock()->empty());
}

TEST_F(AppCommands, SetDownloadDirCases) {
    fs::create_directories(t.path / "target");
    fs::create_directory_symlink(t.path / "target", t.path / "link");
    fs::create_directory_symlink("/etc", t.path / "etclink");
    std::ofstream(t.path / "file") << "x";
    struct Case {
        std::string path;
        std::string expected;  // "null" or the message prefix
        fs::path stored;       // the directory in force afterwards
    };
    const fs::path before = t.path / "games";
    // An existing link is stored as its target, and "new/deep/../x/." as new/x. In the refused
    // rows with "made", the first ".." cancels that missing directory and the rest climb from the
    // temporary one; surplus ".." at the root stay there, so the path ends in /etc whatever the
    // depth.
    const std::vector<Case> cases = {
        {"", "error: Download-Verzeichnis konnte nicht validiert werden: ", before},
        {"/", "error: Das ausgewählte Download-Verzeichnis ist kein gültiger Speicherort", before},
        // Refused before anything is created, also when a link or ".." leads there.
        {"/proc/kestrum-test", "error: Das ausgewählte Download-Verzeichnis ist kein gültiger Speicherort", before},
        {"/etc/kestrum-test/sub", "error: Das ausgewählte Download-Verzeichnis ist kein gültiger Speicherort", before},
        {(t.path / "etclink/kestrum-test").string(),
         "error: Das ausgewählte Download-Verzeichnis ist kein gültiger Speicherort", before},
        {(t.path / "made/../../../../../../../../etc/kestrum-test").string(),
         "error: Das ausgewählte Download-Verzeichnis ist kein gültiger Speicherort", before},
        {(t.path / "made/../etclink/kestrum-test").string(),
         "error: Das ausgewählte Download-Verzeichnis ist kein gültiger Speicherort", before},
        {(t.path / "file/sub").string(), "error: Download-Verzeichnis konnte nicht erstellt werden: ", before},
        {(t.path / "new/deep").string(), "null", t.path / "new/deep"},
        {(t.path / "target/").string(), "null", t.path / "target"},
        {(t.path / "link").string(), "null", t.path / "target"},
        {(t.path / "new/deep/../x/.").string(), "null", t.path / "new/x"},
    };
    // Every row starts from the same live directory, so a refused path shows up as that directory
    // still being in force.
    for (const auto& c : cases) {
        *state.download_dir.lock() = before;
        auto result = core::api_set_download_dir(state, c.path);
        const std::string text = answer_text(result);
        // rfind with position 0 can match only at the start, which makes this a prefix test; the
        // messages ending in a colon go on with a detail that is not pinned.
        EXPECT_EQ(text.rfind(c.expected, 0), 0u) << c.path << ": " << text;
        EXPECT_EQ(*state.download_dir.lock(), c.stored) << c.path;
        EXPECT_FALSE(fs::exists("/etc/kestrum-test")) << c.path;
        // The ".." rows pass through "made", so its presence would show that directories were
        // created before the path was resolved and judged.
        EXPECT_FALSE(fs::exists(t.path / "made")) << c.path;
        // After a success the command's answer, the saved file and the config in memory must all
        // name the resolved path, not the text passed in.
        if (result) {
            EXPECT_EQ(core::api_get_download_dir(state)->dump(), Json(c.stored.string()).dump());
            EXPECT_EQ(core::load_config(state.config_path)->download_dir, c.stored);
            EXPECT_EQ(state.config.copy().download_dir, c.stored);
        }
    }
}

TEST_F(AppCommands, FailedSaveKeepsTheNewDirectoryForThisRun) {
    // A plain file where the config directory belongs makes the save fail, while the download
    // directory itself can still be created.
    std::ofstream(t.path / "conf") << "not a directory";
    auto result = core::api_set_download_dir(state, (t.path / "other").string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().rfind("Konfigurationsordner konnte nicht erstellt werden: ", 0), 0u) << result.error();
    // There is no rollback: the command reports the error, yet both values in memory already hold
    // the new directory.
    EXPECT_EQ(*state.download_dir.lock(), t.path / "other");
    EXPECT_EQ(state.config.copy().download_dir, t.path / "other");
}

TEST_F(AppCommands, OverlappingSetDownloadDirCallsEndConsistent) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i)
        threads.emplace_back([&, i] { (void)core::api_set_download_dir(state, (t.path / ("d" + std::to_string(i))).string()); });
    for (auto& th : threads) th.join();
    // Which of the twelve calls comes last is open, so the test asks only that memory and file
    // name the same directory as the live value. A save outside the ordering of the updates could
    // leave an older choice on disk.
    const fs::path live = *state.download_dir.lock();
    EXPECT_EQ(state.config.copy().download_dir, live);
    EXPECT_EQ(core::load_config(state.config_path)->download_dir, live);
}

TEST_F(AppCommands, DownloadDirTextReplacesInvalidBytes) {
    *state.download_dir.lock() = fs::path("/games/\xff");
    // The byte FF never occurs in valid UTF-8, so the JSON text carries U+FFFD in its place, the
    // bytes EF BF BD.
    EXPECT_EQ(core::api_get_download_dir(state)->get<std::string>(), "/games/\xEF\xBF\xBD");
}
