/*
 * Runs core::install_version against a fake service in a temporary tree and compares three places
 * that must agree: the version's directory, the registry in memory and config.json on disk. Files
 * are first collected below .staging and then put in place as a whole tree, so many tests plant
 * leftovers there or stop the run between two steps. A thrown Killed stands for the kill, and
 * restart() then builds a new state from config.json alone. Cleanup is judged by marker files
 * inside the trees, by the registry's identity and by play_sessions, which tells whether a game
 * runs. The tests share these through the fixture's state, so the order of seeding, installing and
 * checking matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "core/install/file_pipeline.hpp"
#include "core/install/installer.hpp"
#include "games_test_fixture.hpp"

namespace {

using namespace games_test;
using core::InstallProgress;
using core::InstallRequest;

class InstallPipeline : public GamesFixture {
protected:
    // The version name is built from the slug, and tests that compare whole registry records rely
    // on exactly that form. Without a channel the progress reports are dropped. The channel is
    // captured as a pointer, so it has to outlive the call.
    common::Result<void, std::string> install(const std::string& slug, std::int64_t game_id = fake::kEmberTrailId,
                                               RecordingChannel* channel = nullptr) {
        return core::install_version(*state, InstallRequest{game_id, slug, "Version " + slug},
                                     [channel](const InstallProgress& p) {
                                         if (channel) channel->send(core::to_json(p));
                                     });
    }
    // Walks the manifest, not the directory, so extra files such as the marker or a stale leftover
    // go unnoticed here. Tests that care about extra files check for them by name.
    void expect_tree(const fs::path& dir, const std::string& slug) {
        for (const auto& file : service.manifest(slug)) {
            SCOPED_TRACE(file.file_name);
            EXPECT_EQ(read_file(dir / file.file_name), *service.file_content(slug, file.file_name));
        }
    }
    // The route names the version but not the file, so one override meets whichever file of that
    // version is requested first.
    std::string file_route(const std::string& slug) const { return "/api/manifest/" + slug + "/file"; }
    std::string registry_id() const { return state->config.copy().registry_id; }
    // The error_code overload turns a missing .staging into an empty list instead of an exception,
    // so an empty result means "nothing left" in both cases. The names are sorted because
    // directory iteration has no fixed order and callers compare whole vectors.
    std::vector<std::string> staging_entries() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(downloads() / ".staging", ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(InstallPipeline, InstallsVerifiedTreeAndRegistersIt) {
    RecordingChannel channel;
    ASSERT_TRUE(install(fake::kEmberLiveSlug, fake::kEmberTrailId, &channel));
    const fs::path dir = downloads() / fake::kEmberLiveSlug;
    expect_tree(dir, fake::kEmberLiveSlug);
    EXPECT_TRUE(channel.messages().empty());  // under 1 MiB in all
    // The version's own staging directory was moved into place and is gone, while its parent stays
    // for the next install.
    EXPECT_FALSE(fs::exists(downloads() / ".staging" / fake::kEmberLiveSlug));
    EXPECT_TRUE(fs::is_directory(downloads() / ".staging"));

    const core::InstalledVersion expected{service.base_url(), fake::kEmberTrailId, "linux-x86_64",
                                          fake::kEmberLiveSlug, std::string("Version ") + fake::kEmberLiveSlug, dir};
    // Comparing with a one-element vector checks every compared field of the record and also that
    // no second entry was added. The same comparison on the reloaded file shows that memory and
    // disk agree.
    EXPECT_EQ(state->config.copy().installs, std::vector<core::InstalledVersion>{expected});
    auto saved = core::load_config(state->config_path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->installs, std::vector<core::InstalledVersion>{expected});
}

TEST_F(InstallPipeline, ReportsProgressOncePerMebibyte) {
    // A message after each further MiB written, counted across file borders, never at a file's end.
    struct Case {
        // The expected count is the total divided by 1 MiB, rounded down. Seven files of 512 KiB
        // make 3.5 MiB and give 3 messages; two of 1.75 MiB also make 3.5 MiB, with the 2 MiB
        // border falling 256 KiB into the second file; 900 KiB stays below the first border and
        // gives none.
        const char* slug;
        std::size_t files;
        std::uint64_t bytes_each;
        std::size_t messages;
    };
    for (const Case& c : std::vector<Case>{
             {"synthetic-3-5", 7, 512 * 1024, 3},
             {"synthetic-2x1-75", 2, 1792 * 1024, 3},  // each file ends inside a block
             {"synthetic-0-9", 1, 900 * 1024, 0},
         }) {
        SCOPED_TRACE(c.slug);
        service.add_synthetic_version(fake::kEmberTrailId, c.slug, c.files, c.bytes_each);
        std::int64_t total = 0;
        for (const auto& f : service.manifest(c.slug)) total += static_cast<std::int64_t>(f.size);
        RecordingChannel channel;
        ASSERT_TRUE(install(c.slug, fake::kEmberTrailId, &channel));
        auto messages = channel.messages();
        // This has to be an ASSERT: the loop below derives each expected border from the message's
        // index, so a missing or additional message would shift all later comparisons.
        ASSERT_EQ(messages.size(), c.messages);
        for (std::size_t i = 0; i < messages.size(); ++i) {
            // The ordered variant keeps the keys as they stand in the text, so begin() really is
            // the first key sent. A plain json object would sort them and hide the order.
            auto m = nlohmann::ordered_json::parse(messages[i]);
            ASSERT_EQ(m.size(), 2u);
            EXPECT_EQ(m.begin().key(), "downloadedBytes");
            const std::int64_t downloaded = m["downloadedBytes"];
            // Message 0 belongs to the border at 1 MiB (1048576), message 2 to the one at 3 MiB
            // (3145728). The count may lie past the border because progress advances by whole
            // slices.
            const std::int64_t step = std::int64_t(i + 1) << 20;
            EXPECT_GE(downloaded, step);
            EXPECT_LT(downloaded, step + std::int64_t(core::kWriteSlice));  // within one slice of the border
            EXPECT_EQ(m["totalBytes"], total);
        }
    }
}

TEST_F(InstallPipeline, ReinstallReplacesTreeAndRegistryEntry) {
    // Differs from the real entry in its server address but has the same game and platform, so it
    // survives only if the server takes part in deciding which entry an install replaces.
    core::InstalledVersion other{"http://elsewhere", fake::kEmberTrailId, "linux-x86_64", "x", "x", "/nowhere"};
    state->config.lock()->installs.push_back(other);
    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    const fs::path dir = downloads() / fake::kEmberLiveSlug;
    // A file the manifest does not know. Its disappearance shows that the directory is exchanged
    // as a whole and not overwritten file by file.
    write_text(dir / "saves" / "slot1.sav", "mine");

    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    EXPECT_FALSE(fs::exists(dir / "saves"));
    expect_tree(dir, fake::kEmberLiveSlug);
    EXPECT_FALSE(fs::exists(downloads() / ".staging" / (std::string(fake::kEmberLiveSlug) + ".old")));
    auto installs = state->config.copy().installs;
    ASSERT_EQ(installs.size(), 2u);
    EXPECT_EQ(installs[0], other);  // another server's entry is left alone
    EXPECT_EQ(installs[1].path, dir);
}

// Installing another version of the same game replaces the registry entry and deletes the old
// version's directory. A play session under the game's id holds back the deletion but not the
// registration, so in the second half the registry has one entry while two trees exist.
TEST_F(InstallPipeline, ReplacedVersionDirectoryGoesUnlessTheGameRuns) {
    ASSERT_TRUE(install(fake::kEmberOldSlug));
    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    EXPECT_FALSE(fs::exists(downloads() / fake::kEmberOldSlug));

    state->play_sessions.lock()->emplace(fake::kEmberTrailId, 77);
    ASSERT_TRUE(install(fake::kEmberBetaSlug));
    EXPECT_TRUE(fs::exists(downloads() / fake::kEmberLiveSlug));  // the running game's tree stays
    auto installs = state->config.copy().installs;
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(installs[0].version_slug, fake::kEmberBetaSlug);
}

TEST_F(InstallPipeline, ReplacedRecordNeverTakesTheNewTreeWithIt) {
    // The old entry names the download directory itself, or a directory above it.
    for (const fs::path& named : {downloads(), root}) {
        SCOPED_TRACE(named.string());
        // Clears the previous round's tree, so that each round installs into a free path and the
        // check afterwards can only be met by a new tree.
        fs::remove_all(downloads() / fake::kEmberLiveSlug);
        // Same server, game and platform as the coming install, hence the record it replaces.
        // Deleting the replaced record's path recursively would here take the freshly installed
        // tree along, since that tree lies below both named directories.
        state->config.lock()->installs = {
            core::InstalledVersion{service.base_url(), fake::kEmberTrailId, "linux-x86_64", "old", "old", named}};
        ASSERT_TRUE(install(fake::kEmberLiveSlug));
        expect_tree(downloads() / fake::kEmberLiveSlug, fake::kEmberLiveSlug);
        EXPECT_TRUE(fs::exists(state->config_path));
    }
}

TEST_F(InstallPipeline, LeftoversOfEarlierRunsAreRemovedFirst) {
    // Both names are fixed by the slug: the staging tree itself and the ".old" backup beside it. A
    // new run uses the same paths, so without the cleanup stale.part would be moved into place
    // together with the fresh files.
    const fs::path staging = downloads() / ".staging" / fake::kEmberLiveSlug;
    const fs::path backup = downloads() / ".staging" / (std::string(fake::kEmberLiveSlug) + ".old");
    write_text(staging / "stale.part", "half");
    write_text(backup / "stale.old", "old");
    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    expect_tree(downloads() / fake::kEmberLiveSlug, fake::kEmberLiveSlug);
    EXPECT_FALSE(fs::exists(downloads() / fake::kEmberLiveSlug / "stale.part"));
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(InstallPipeline, ReinstallOfRunningVersionKeepsItsTreeAsBackup) {
    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    const fs::path dir = downloads() / fake::kEmberLiveSlug;
    // Written after the first install, so it marks the old tree. Finding it in the backup and not
    // at the install path proves that the two trees changed places and that the old one was kept
    // for the running game.
    write_text(dir / "running.marker", "x");
    state->play_sessions.lock()->emplace(fake::kEmberTrailId, 77);
    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    const fs::path backup = downloads() / ".staging" / (std::string(fake::kEmberLiveSlug) + ".old");
    EXPECT_TRUE(fs::exists(backup / "running.marker"));
    EXPECT_FALSE(fs::exists(dir / "running.marker"));
}

// Each case spoils the response for the file requested first and expects the exact message.
// "corrupt" keeps the right length so that the checksum is what fails, while "short" and
// "over-long" are complete responses of the wrong length. The over-long message names the full
// received size, 10 bytes more than the manifest says.
TEST_F(InstallPipeline, RefusesBadFiles) {
    const std::string slug = fake::kEmberLiveSlug;
    const std::string first = fake::kTestGameExecutable;
    const auto script = *service.file_content(slug, first);
    const std::string size = std::to_string(script.size());
    struct Case {
        const char* what;
        fake::Override override;
        std::string message;
    } cases[] = {
        {"corrupt", {.body = std::string(script.size(), 'x'), .content_type = "application/octet-stream"},
         "Prüfsumme von " + first + " stimmt nicht mit dem Manifest überein"},
        {"short", {.body = script.substr(0, 10), .content_type = "application/octet-stream"},
         first + " hat eine unerwartete Größe (10 statt " + size + " Bytes)"},
        {"over-long", {.body = script + "0123456789", .content_type = "application/octet-stream"},
         first + " hat eine unerwartete Größe (" + std::to_string(script.size() + 10) + " statt " + size + " Bytes)"},
        {"status 404", {.status = 404, .body = "gone", .content_type = "text/plain"},
         "API request failed with status 404 Not Found: gone"},
        {"status 401", {.status = 401, .body = "", .content_type = ""},
         "Sitzung abgelaufen. Bitte melde dich erneut an."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Overrides stay in the service until cleared, so each case starts without the previous
        // one's response.
        service.clear_overrides();
        service.override("GET", file_route(slug), c.override);
        auto result = install(slug);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
        // A refused file must leave neither a tree at the install path nor a registry entry. What
        // remains in staging is not checked here.
        EXPECT_FALSE(fs::exists(downloads() / slug));
        EXPECT_TRUE(state->config.copy().installs.empty());
    }
}

TEST_F(InstallPipeline, BodyThatBreaksOffIsReportedWithTheFileName) {
    const std::string slug = fake::kEmberLiveSlug;
    // Passes the real response through but breaks it off after 20 bytes. This differs from a short
    // but complete body: the transfer itself fails, and the message must still name the file.
    service.override("GET", file_route(slug), {.truncate_body_at = 20, .passthrough = true});
    auto result = install(slug);
    ASSERT_FALSE(result);
    // rfind with position 0 is a "starts with" test. The rest of the message comes from the
    // transfer error and is left open.
    EXPECT_EQ(result.error().rfind(std::string("Download von ") + fake::kTestGameExecutable + " abgebrochen: ", 0), 0u)
        << result.error();
}

TEST_F(InstallPipeline, ManifestProblemsStopBeforeAnyFileChange) {
    const std::string readme = *service.file_content(fake::kEmberLiveSlug, "README.txt");
    // Takes the name as std::string so that an embedded NUL survives. The case below passes the
    // length 9 explicitly, because a plain literal would end at "evil" and the check would have
    // nothing to refuse.
    auto entry = [](std::string name, std::string hash, std::size_t size) {
        return nlohmann::ordered_json{{"fileName", name}, {"hash", hash}, {"size", size}};
    };
    struct Case {
        const char* what;
        nlohmann::ordered_json manifest;
        int status;
        const char* message;
        bool readme_staged;
    } cases[] = {
        {"empty", nlohmann::ordered_json::array(), 200, "Manifest ist leer", false},
        {"missing size",
         {entry("a", "b", 1), {{"fileName", "b"}, {"hash", "c"}}, entry("c", "d", 1)}, 200,
         "Manifest entry is missing a file size", false},
        {"401", nlohmann::ordered_json::array(), 401, "Sitzung abgelaufen. Bitte melde dich erneut an.", false},
        // The file would be written as "evil" and pass as the manifest's "evil\0.txt".
        {"NUL in a file name", {entry(std::string("evil\0.txt", 9), fake::sha256_hex(readme), readme.size())}, 200,
         "Manifest enthält einen ungültigen Dateipfad", false},
        // Last: nothing is cleaned up after a failure, so its staged file stays.
        {"escaping path", {entry("README.txt", fake::sha256_hex(readme), readme.size()), entry("../../escape", "00", 1)},
         200, "Manifest enthält einen ungültigen Dateipfad", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.set_json("GET", "/api/manifest", c.manifest, c.status);
        auto result = install(fake::kEmberLiveSlug);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
        const fs::path staged = downloads() / ".staging" / fake::kEmberLiveSlug / "README.txt";
        // Only the escaping-path case expects README.txt in staging: it is the first entry, and
        // its download is complete before the second entry's path is refused. In the other cases
        // the run stops before a file is staged.
        EXPECT_EQ(fs::exists(staged), c.readme_staged);
        EXPECT_FALSE(fs::exists(root / "escape"));
        EXPECT_FALSE(fs::exists(downloads() / fake::kEmberLiveSlug));
    }
}

// A trailing slash is part of the slug for the service and the registry, but not of the directory
// name. The request carries it encoded as %2F, the record keeps it, and the tree lands in the
// directory without it. A slash inside the name, as in "a/b", is refused.
TEST_F(InstallPipeline, VersionSlugBecomesOneDirectoryName) {
    const std::string readme = *service.file_content(fake::kEmberLiveSlug, "README.txt");
    service.set_json("GET", "/api/manifest",
                     nlohmann::ordered_json::array(
                         {{{"fileName", "README.txt"}, {"hash", fake::sha256_hex(readme)}, {"size", readme.size()}}}));
    // The service holds its content under the slug without the slash, so the file for the slug
    // with %2F has to be supplied here.
    service.override("GET", file_route(std::string(fake::kEmberLiveSlug) + "%2F"),
                     {.body = readme, .content_type = "application/octet-stream"});
    auto result = install(std::string(fake::kEmberLiveSlug) + "/");
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(fs::exists(downloads() / fake::kEmberLiveSlug / "README.txt"));
    EXPECT_EQ(state->config.copy().installs.at(0).version_slug, std::string(fake::kEmberLiveSlug) + "/");
    auto files = service.requests_to("GET", file_route(std::string(fake::kEmberLiveSlug) + "%2F"));
    EXPECT_FALSE(files.empty());

    // "..\0" would reach the system calls as "..": the download directory itself.
    using namespace std::string_literals;
    // The s suffix keeps embedded NULs: "..\0"s has three characters and "\0"s has one. As C
    // strings they would shrink to ".." and "", which the list already covers, and the NUL check
    // would go untested.
    for (const std::string& bad : {"../x"s, "a/b"s, "."s, ""s, "..\0"s, "\0"s}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        service.set_json("GET", "/api/manifest",
                         nlohmann::ordered_json::array({{{"fileName", "a"}, {"hash", "b"}, {"size", 1}}}));
        auto result = install(bad);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Manifest enthält einen ungültigen Versionsnamen");
        // Repeated for every bad name, because "." or "" joined to the download directory gives
        // that directory itself. The tree installed above must survive each attempt.
        EXPECT_TRUE(fs::exists(downloads() / fake::kEmberLiveSlug / "README.txt"));
    }
}

// A directory with content but no marker and no registry entry belongs to somebody else.
// Activation has to fail without touching it, and the failed install must not be registered.
TEST_F(InstallPipeline, ForeignDirectoryAtInstallPathIsNotReplaced) {
    const fs::path dir = downloads() / fake::kEmberLiveSlug;
    write_text(dir / "precious.txt", "not ours");
    auto result = install(fake::kEmberLiveSlug);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().rfind("Installation konnte nicht aktiviert werden: ", 0), 0u) << result.error();
    EXPECT_EQ(read_file(dir / "precious.txt"), "not ours");
    EXPECT_TRUE(state->config.copy().installs.empty());

    fs::remove_all(dir);
    fs::create_directories(dir);  // an empty directory may go
    EXPECT_TRUE(install(fake::kEmberLiveSlug));
}

TEST_F(InstallPipeline, FailedSaveKeepsTheChangeInMemory) {
    write_text(root / "blocker", "a file where the config directory should be");
    // The config path now leads through a regular file, so creating its parent directory fails.
    // That happens only at the save, after the tree has been put in place, which is why the call
    // returns an error although the files and the entry in memory are there.
    make_state(root / "blocker" / "config.json");
    auto result = install(fake::kEmberLiveSlug);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().rfind("Konfigurationsordner konnte nicht erstellt werden: ", 0), 0u) << result.error();
    EXPECT_TRUE(fs::exists(downloads() / fake::kEmberLiveSlug / "README.txt"));
    auto installs = state->config.copy().installs;
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(installs[0].version_slug, fake::kEmberLiveSlug);
}

TEST_F(InstallPipeline, TwoInstallsOfOneVersionDoNotShareStaging) {
    // Slow files make the two runs overlap if nothing holds them apart.
    service.override("GET", file_route(fake::kEmberLiveSlug),
                     {.delay = std::chrono::milliseconds(30), .passthrough = true});
    // Both start as errors, so a run that never stored its result would fail the checks. Each
    // thread writes its own variable, and they are read only after both joins.
    common::Result<void, std::string> a = common::err(std::string("not run"));
    common::Result<void, std::string> b = a;
    std::thread first([&] { a = install(fake::kEmberLiveSlug); });
    std::thread second([&] { b = install(fake::kEmberLiveSlug); });
    first.join();
    second.join();
    EXPECT_TRUE(a) << (a ? "" : a.error());
    EXPECT_TRUE(b) << (b ? "" : b.error());
    expect_tree(downloads() / fake::kEmberLiveSlug, fake::kEmberLiveSlug);
    // Both runs succeed, the later one as a reinstall of the earlier, so the registry still holds
    // a single entry for the version.
    EXPECT_EQ(state->config.copy().installs.size(), 1u);
}

// ---------------------------------------------------------------------------------------
// Interrupted installs: a kill can land between any two disk changes.

struct Killed {};

// Simulates a process that dies in the middle of an install and is started again. The usual order
// is kill_at(), an install expected to throw Killed, clearing the hook, then restart().
class InterruptedInstall : public InstallPipeline {
protected:
    // The next start: a new state that knows only what config.json says.
    void restart() {
        // Gives the old state's background tasks up to ten seconds to end before it is replaced. A
        // task still at work could otherwise change the same directories under the new state.
        state->tasks->wait_idle_for(std::chrono::seconds(10));
        make_state(root / "config" / "config.json");
        auto saved = core::load_config(state->config_path);
        // A failed ASSERT leaves only this helper, not the calling test, which would then continue
        // with the state as make_state left it.
        ASSERT_TRUE(saved) << saved.error();
        *state->config.lock() = std::move(saved).value();
    }
    // The hook outlives this call, so it captures the step by value. It stays armed until the seam
    // is cleared; an install that follows without clearing it would be killed at the same step.
    void kill_at(core::InstallStep step) {
        state->seams.install_step = [step](core::InstallStep reached) {
            if (reached == step) throw Killed{};
        };
    }
    // The game stays playable: every entry of the registry names a tree that is there.
    void expect_registry_trees_exist() {
        for (const auto& install : state->config.copy().installs) {
            SCOPED_TRACE(install.path.string());
            EXPECT_TRUE(fs::exists(install.path / fake::kTestGameExecutable));
        }
    }
};

TEST_F(InterruptedInstall, NextInstallFinishesWhatAKillLeft) {
    using Step = core::InstallStep;
    // `installed` decides the kind of run, since the killed install is always for the live slug:
    // the same slug makes it a reinstall, the old one an upgrade. no_exchange makes the installer
    // use two renames instead of exchanging the trees in one step, which is where MovedAside comes
    // in.
    struct Case {
        const char* what;
        const char* installed;  // before the interrupted run
        Step kill;
        bool no_exchange = false;
    } cases[] = {
        {"reinstall, all files staged", fake::kEmberLiveSlug, Step::Staged},
        {"reinstall, trees exchanged", fake::kEmberLiveSlug, Step::Exchanged},
        {"reinstall, activated", fake::kEmberLiveSlug, Step::Activated},
        {"reinstall, saved", fake::kEmberLiveSlug, Step::Saved},
        {"reinstall without exchange, old tree moved aside", fake::kEmberLiveSlug, Step::MovedAside, true},
        {"reinstall without exchange, activated", fake::kEmberLiveSlug, Step::Activated, true},
        {"upgrade, all files staged", fake::kEmberOldSlug, Step::Staged},
        {"upgrade, activated before the save", fake::kEmberOldSlug, Step::Activated},
        {"upgrade, replaced directory noted", fake::kEmberOldSlug, Step::Noted},
        {"upgrade, saved", fake::kEmberOldSlug, Step::Saved},
        {"upgrade, replaced directory moved", fake::kEmberOldSlug, Step::ReplacedMoved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The seams go first, so that the preparing install below runs undisturbed. Directory,
        // config.json and the entries in memory are then cleared together, because a remainder of
        // one case would change what the next one replaces.
        state->seams = {};
        fs::remove_all(downloads());
        fs::remove(state->config_path);
        state->config.lock()->installs.clear();
        ASSERT_TRUE(install(c.installed));

        state->seams.no_exchange = c.no_exchange;
        kill_at(c.kill);
        // Also proves that the step is reached: if the installer skipped it, nothing would be
        // thrown and the case would fail instead of testing an ordinary install.
        EXPECT_THROW((void)install(fake::kEmberLiveSlug), Killed);
        state->seams.install_step = nullptr;
        restart();
        if (c.kill == Step::MovedAside) {
            // Two renames leave a gap; any later install (even one that fails) closes it first.
            service.override("GET", file_route(fake::kEmberLiveSlug), {.status = 404, .body = "gone", .content_type = "text/plain"});
            EXPECT_FALSE(install(fake::kEmberLiveSlug));
            service.clear_overrides();
        }
        // Checked before the retry, because the player may start the game right after the restart.
        // Whatever the step of the kill, config.json must name a tree that is on disk.
        expect_registry_trees_exist();

        auto again = install(fake::kEmberLiveSlug);
        ASSERT_TRUE(again) << again.error();
        expect_tree(downloads() / fake::kEmberLiveSlug, fake::kEmberLiveSlug);
        auto installs = state->config.copy().installs;
        ASSERT_EQ(installs.size(), 1u);
        EXPECT_EQ(installs[0].version_slug, fake::kEmberLiveSlug);
        // The retry must bring memory and disk back together. After it, the old version's
        // directory is gone and staging is empty, so no backup, note or half-moved tree is left
        // over.
        EXPECT_EQ(core::load_config(state->config_path)->installs, installs);
        EXPECT_FALSE(fs::exists(downloads() / fake::kEmberOldSlug));
        EXPECT_EQ(staging_entries(), std::vector<std::string>{});
    }
}

TEST_F(InterruptedInstall, StartPutsBackATreeMovedAsideWithoutAnExchange) {
    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    state->seams.no_exchange = true;
    kill_at(core::InstallStep::MovedAside);
    EXPECT_THROW((void)install(fake::kEmberLiveSlug), Killed);
    state->seams = {};
    restart();
    // Confirms the gap first: the tree is at its backup path and not at its install path. Without
    // this the check after the recovery would pass even if the recovery did nothing.
    ASSERT_FALSE(fs::exists(downloads() / fake::kEmberLiveSlug));
    // Called directly, without an install, so the tree comes back from the backup and not from a
    // new download.
    core::finish_interrupted_installs(*state);
    expect_tree(downloads() / fake::kEmberLiveSlug, fake::kEmberLiveSlug);
    EXPECT_FALSE(fs::exists(downloads() / ".staging" / (std::string(fake::kEmberLiveSlug) + ".old")));

    // A backup whose version is no longer registered stays where it is.
    fs::create_directories(downloads() / ".staging" / "unregistered.old");
    core::finish_interrupted_installs(*state);
    EXPECT_FALSE(fs::exists(downloads() / "unregistered"));

    // Unless it is marked: another configuration sharing the folder may name it (or a registry
    // kept aside as unreadable). It goes back, and stays there as a tree of another registry.
    write_text(downloads() / ".staging" / "theirs.old" / core::kInstallMarker, "7\nanother-registry\n");
    core::finish_interrupted_installs(*state);
    EXPECT_TRUE(fs::exists(downloads() / "theirs" / core::kInstallMarker));
}

TEST_F(InterruptedInstall, OwnUnregisteredTreeIsReplacedForeignOneIsNot) {
    // A failed save leaves the new tree in place, known only to this run's memory.
    write_text(root / "blocker", "a file where the config directory should be");
    make_state(root / "blocker" / "config.json");
    // Activated but not saved: the tree is in place with its marker, while config.json could not
    // be written. The new state below therefore starts with an empty registry and can recognise
    // the tree by the marker alone.
    ASSERT_FALSE(install(fake::kEmberLiveSlug));
    make_state(root / "config" / "config.json");
    ASSERT_TRUE(fs::exists(downloads() / fake::kEmberLiveSlug / core::kInstallMarker));
    ASSERT_TRUE(state->config.copy().installs.empty());
    auto again = install(fake::kEmberLiveSlug);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(state->config.copy().installs.size(), 1u);

    // The marker is what makes a tree ours: without it the tree is refused as before.
    state->config.lock()->installs.clear();
    fs::remove(downloads() / fake::kEmberLiveSlug / core::kInstallMarker);
    auto foreign = install(fake::kEmberLiveSlug);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().rfind("Installation konnte nicht aktiviert werden: ", 0), 0u) << foreign.error();
}

TEST_F(InterruptedInstall, RunningGameKeepsItsTreeThroughAKilledRemoval) {
    // The note of the replaced directory is only acted on while its game is not running.
    ASSERT_TRUE(install(fake::kEmberOldSlug));
    // At Saved the registry already names the live version, but the old version's directory has
    // not been removed yet. With the game running after the restart, the next install must leave
    // this pending removal alone and also keep the live tree it replaces itself, so both older
    // trees remain.
    kill_at(core::InstallStep::Saved);
    EXPECT_THROW((void)install(fake::kEmberLiveSlug), Killed);
    state->seams = {};
    restart();
    state->play_sessions.lock()->emplace(fake::kEmberTrailId, 77);
    ASSERT_TRUE(install(fake::kEmberBetaSlug));
    EXPECT_TRUE(fs::exists(downloads() / fake::kEmberOldSlug / fake::kTestGameExecutable));
    EXPECT_TRUE(fs::exists(downloads() / fake::kEmberLiveSlug / fake::kTestGameExecutable));
}

TEST_F(InstallPipeline, EveryInstallSweepsWhatNoInstallWillFinish) {
    // The first install makes the registry whose identity the leftovers below carry.
    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    // A marker holds the game's id on its first line and the registry's identity on the second.
    // With "1" in front this gives game 1 of this registry; used alone it leaves the first line
    // empty, so the marker names no game.
    const std::string ours = "\n" + registry_id() + "\n";
    // Left by interrupted runs of other versions: a partial staging tree, a complete one moved
    // in place but never registered, a tree being deleted, a backup whose game has ended (its
    // install path is gone: it goes back there and then goes as the unregistered tree it is).
    write_text(downloads() / ".staging" / "other-version" / "part.bin", "half");
    write_text(downloads() / ".staging" / ".trash-3" / "x.bin", "being deleted");
    write_text(downloads() / ".staging" / "old-version.old" / core::kInstallMarker, "1" + ours);
    write_text(downloads() / "orphan" / core::kInstallMarker, "1" + ours);
    write_text(downloads() / "orphan" / "big.pak", "unregistered");
    write_text(downloads() / "players-own" / "notes.txt", "no marker: not ours");
    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    EXPECT_EQ(staging_entries(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(downloads() / "orphan"));
    EXPECT_FALSE(fs::exists(downloads() / "old-version"));
    EXPECT_EQ(read_file(downloads() / "players-own" / "notes.txt"), "no marker: not ours");

    // A tree or backup the running game may use stays until the game has ended.
    write_text(downloads() / "orphan" / core::kInstallMarker, std::to_string(fake::kEmberTrailId) + ours);
    // No game on the first line, so it cannot be ruled out that this tree belongs to the running
    // game. It is kept like the orphan above, whose marker names that game outright.
    write_text(downloads() / "old-version" / core::kInstallMarker, ours);
    write_text(downloads() / ".staging" / "old-version.old" / core::kInstallMarker, ours);
    state->play_sessions.lock()->emplace(fake::kEmberTrailId, 5);
    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    EXPECT_TRUE(fs::exists(downloads() / "orphan"));
    // Beside it the backup of the reinstalled version the game was started from.
    EXPECT_EQ(staging_entries(), (std::vector<std::string>{std::string(fake::kEmberLiveSlug) + ".old", "old-version.old"}));
    // Once the session is gone, the same leftovers are swept by the next install, including the
    // backup that the previous reinstall had to keep.
    state->play_sessions.lock()->clear();
    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    EXPECT_FALSE(fs::exists(downloads() / "orphan"));
    EXPECT_FALSE(fs::exists(downloads() / "old-version"));
    EXPECT_EQ(staging_entries(), std::vector<std::string>{});
}

TEST_F(InstallPipeline, TreesOfUnknownOriginStay) {
    // Only a tree this registry provably made and no longer names goes; a leftover costs disk
    // space, a deleted game a download.
    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    const std::string ours = registry_id();
    // `removed` is about the marked tree, `trusted` about the registry. The tree goes only if its
    // marker names a game and this registry alone, and config.json is readable and carries the
    // same identity. A doubtful marker protects just its own tree, while a doubtful registry also
    // stops the removal of the unmarked backup other.old.
    struct Case {
        const char* what;
        std::string marker;
        std::function<void()> before;  // the registry's state at the sweep
        bool removed;
        bool trusted = true;  // the registry may judge leftovers at all
    };
    const Case cases[] = {
        {"this registry's, unregistered", "7\n" + ours + "\n", [] {}, true},
        {"an older marker without an identity", "7\n", [] {}, false},
        {"a marker naming no game", "\n", [] {}, false},
        {"another configuration's on the same folder", "7\nanother-registry\n", [] {}, false},
        {"installed by this registry over another's tree", "7\n" + ours + "\nanother-registry\n", [] {}, false},
        {"config.json unreadable at the sweep", "7\n" + ours + "\n",
         [&] { write_text(state->config_path, "{ spoiled"); }, false, false},
        {"config.json gone at the sweep", "7\n" + ours + "\n", [&] { fs::remove(state->config_path); }, false,
         false},
        {"config.json holds another registry", "7\n" + ours + "\n",
         [&] { ASSERT_TRUE(core::persist_config(state->config_path, {downloads(), {}, "another-registry"})); }, false,
         false},
        {"config.json was unreadable at start", "7\n" + ours + "\n", [&] { state->registry_unreadable = true; },
         false, false},
    };
    // Several cases spoil, delete or replace config.json, so its good content is kept here and
    // written back at the start of each round, along with the reset of registry_unreadable.
    const std::string saved = read_file(state->config_path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(state->config_path, saved);
        state->registry_unreadable = false;
        const fs::path tree = downloads() / "unregistered";
        write_text(tree / core::kInstallMarker, c.marker);
        write_text(tree / "game.pak", "a game");
        // Backups whose install path holds a tree go only with a trusted registry as well.
        write_text(downloads() / "other" / "x", "x");
        write_text(downloads() / ".staging" / "other.old" / "x", "x");
        // Runs after the tree and the backup are laid out and directly before the sweep, so the
        // registry is in the described state when the leftovers are judged.
        c.before();
        core::finish_interrupted_installs(*state);
        EXPECT_EQ(fs::exists(tree), !c.removed);
        EXPECT_EQ(fs::exists(downloads() / ".staging" / "other.old"), !c.trusted);
        expect_tree(downloads() / fake::kEmberLiveSlug, fake::kEmberLiveSlug);
        // Kept leftovers are removed by hand, otherwise the next case could find a tree or backup
        // that it did not create.
        fs::remove_all(tree);
        fs::remove_all(downloads() / ".staging" / "other.old");
    }
}

TEST_F(InstallPipeline, UpgradeKeepsAReplacedTreeAnotherRegistryMade) {
    // Another configuration on the same folder reinstalled this version over the registered tree:
    // it is that configuration's game now.
    ASSERT_TRUE(install(fake::kEmberOldSlug));
    const fs::path dir = downloads() / fake::kEmberOldSlug;
    // Overwrites only the marker, so the registry still names the tree while the marker's second
    // line gives it to another registry. For the upgrade the marker decides: the entry is replaced
    // and the files stay.
    write_text(dir / core::kInstallMarker, std::to_string(fake::kEmberTrailId) + "\nanother-registry\n");
    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    expect_tree(dir, fake::kEmberOldSlug);
    EXPECT_EQ(state->config.copy().installs.at(0).version_slug, fake::kEmberLiveSlug);
    // Reinstalled here over that registry's tree, the version is still that registry's too.
    ASSERT_TRUE(install(fake::kEmberOldSlug));
    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    expect_tree(dir, fake::kEmberOldSlug);
    // A tree of this registry or of an older launcher goes as before.
    write_text(downloads() / fake::kEmberLiveSlug / core::kInstallMarker, std::to_string(fake::kEmberTrailId) + "\n");
    ASSERT_TRUE(install(fake::kEmberBetaSlug));
    EXPECT_FALSE(fs::exists(downloads() / fake::kEmberLiveSlug));
}

TEST_F(InstallPipeline, UpgradeOnAFullDiskStillRemovesTheReplacedVersion) {
    // The note of the pending removal cannot be written (as on a full disk); the rename into the
    // trash needs no space, so the old version goes all the same.
    ASSERT_TRUE(install(fake::kEmberOldSlug));
    // A directory with something in it at this path can neither be opened for writing nor replaced
    // by a file, so writing the note fails without a disk that is really full.
    const fs::path blocker = downloads() / ".staging" / ".replaced-version.tmp";
    bool noted = false;
    state->seams.install_step = [&](core::InstallStep step) {
        // Activated comes after the start of the run and before the note. Created earlier, the
        // blocker could be swept away as a leftover in .staging.
        if (step == core::InstallStep::Activated) fs::create_directories(blocker / "x");
        if (step == core::InstallStep::Noted) noted = true;
    };
    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    // Makes sure that the note really failed; otherwise the removal below would only repeat the
    // ordinary upgrade.
    EXPECT_FALSE(noted);
    EXPECT_FALSE(fs::exists(downloads() / fake::kEmberOldSlug));
    expect_tree(downloads() / fake::kEmberLiveSlug, fake::kEmberLiveSlug);
}

TEST_F(InstallPipeline, RegistrationsOfAnotherLauncherAreKept) {
    // Another launcher process saved an install of another game since this one read config.json.
    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    const core::InstalledVersion elsewhere{service.base_url(), 42, "linux-x86_64", "x", "x", root / "x"};
    // Changes config.json behind the back of this state, whose memory does not know the entry. The
    // next save has to merge with the file: writing out memory alone would lose the other game.
    auto disk = core::load_config(state->config_path);
    ASSERT_TRUE(disk);
    disk->installs.push_back(elsewhere);
    ASSERT_TRUE(core::persist_config(state->config_path, *disk));
    ASSERT_TRUE(install(fake::kEmberBetaSlug));
    auto saved = core::load_config(state->config_path);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->installs.size(), 2u);
    // The foreign entry comes first because the live version's entry was dropped and the beta's
    // appended. Memory takes over the merged list too, otherwise the following save would start
    // from outdated entries.
    EXPECT_EQ(saved->installs[0], elsewhere);
    EXPECT_EQ(saved->installs[1].version_slug, fake::kEmberBetaSlug);
    EXPECT_EQ(state->config.copy().installs, saved->installs);
}

TEST_F(InstallPipeline, LinkedStagingFolderIsRemovedAsALink) {
    const fs::path outside = root / "outside";
    write_text(outside / "keep.txt", "not the launcher's");
    // Lies where the stale staging tree would be if the link were followed. Cleaning up through
    // the link would delete it, so its survival shows that the link itself was removed.
    write_text(outside / fake::kEmberLiveSlug / "stale.part", "looks like a stale staging tree");
    fs::create_directories(downloads());
    fs::create_directory_symlink(outside, downloads() / ".staging");
    ASSERT_TRUE(install(fake::kEmberLiveSlug));
    EXPECT_EQ(read_file(outside / "keep.txt"), "not the launcher's");
    EXPECT_TRUE(fs::exists(outside / fake::kEmberLiveSlug / "stale.part"));
    // symlink_status does not follow links. With status the check would also pass for a link that
    // still points to a directory.
    EXPECT_EQ(fs::symlink_status(downloads() / ".staging").type(), fs::file_type::directory);
    expect_tree(downloads() / fake::kEmberLiveSlug, fake::kEmberLiveSlug);
}

// Sizes come from the service, and adding them plainly could overflow a signed integer, which is
// undefined. The sum stops at the limits instead: max + 1 stays max, and -max twice lies below the
// smallest value and gives min. In between, negative sizes are simply added, so 5 and -2 give 3.
TEST(InstallTotals, ManifestSumSaturates) {
    using E = api_client::ManifestEntry;
    const auto max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(core::manifest_total_size({E{"a", "", max}, E{"b", "", 1}}), max);
    EXPECT_EQ(core::manifest_total_size({E{"a", "", 5}, E{"b", "", -2}}), 3);
    EXPECT_EQ(core::manifest_total_size({E{"a", "", -max}, E{"b", "", -max}}), std::numeric_limits<std::int64_t>::min());
}

}  // namespace
