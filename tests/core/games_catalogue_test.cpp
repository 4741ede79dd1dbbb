/*
 * Runs the catalogue commands for games, versions, channels, manifests and unlocking against the
 * fake service and checks both sides: the requests it recorded and the JSON or error the command
 * returned. Tests start from the service's built-in games and replace single answers where they
 * need odd or failing ones. Replaced answers and overrides stay in force until they are replaced
 * or cleared, so the order of steps inside a test matters. Several results are compared as dumped
 * text, which makes key order part of what is checked.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/commands/game_commands.hpp"
#include "games_test_fixture.hpp"

namespace {

using namespace games_test;

class GamesCatalogue : public GamesFixture {};

// The two commands treat a missing channel differently: the version list leaves the parameter out,
// the history asks for `live`. An empty string counts as given and is sent as `channel=`.
TEST_F(GamesCatalogue, VersionQueriesCarryTheChannelOnlyWhenGiven) {
    struct Case {
        std::optional<std::string> channel;
        const char* versions_query;
        const char* history_query;
    } cases[] = {
        {std::nullopt, "os=linux&architecture=x86_64", "os=linux&architecture=x86_64&channel=live"},
        {"beta", "os=linux&architecture=x86_64&channel=beta", "os=linux&architecture=x86_64&channel=beta"},
        {"", "os=linux&architecture=x86_64&channel=", "os=linux&architecture=x86_64&channel="},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.channel.value_or("<none>"));
        service.clear_requests();
        ASSERT_TRUE(core::api_get_game_versions(*state, c.channel));
        ASSERT_TRUE(core::api_get_version_history(*state, fake::kEmberTrailId, c.channel));
        auto requests = service.requests();
        // Fatal on purpose, since the lines below index both entries. They also rely on the
        // recording keeping the order of the calls.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].path, "/api/games/versions");
        EXPECT_EQ(requests[0].query, c.versions_query);
        EXPECT_EQ(requests[1].path, "/api/games/1/versions/history");
        EXPECT_EQ(requests[1].query, c.history_query);
    }
}

TEST_F(GamesCatalogue, GamesComeWithAbsoluteCovers) {
    auto games = core::api_get_games(*state);
    ASSERT_TRUE(games) << games.error();
    ASSERT_TRUE(games->is_array());
    ASSERT_FALSE(games->empty());
    for (const auto& game : *games) {
        // A cover is optional and its key may be missing, but one that is there must be a full
        // URL. The tagline key is required in each game, even if its value is null.
        if (game.contains("cover")) {
            const std::string cover = game["cover"];
            EXPECT_TRUE(cover.rfind("http://", 0) == 0 || cover.rfind("https://", 0) == 0) << cover;
        }
        EXPECT_TRUE(game.contains("tagline"));
    }
}

TEST_F(GamesCatalogue, AGeneratedLibraryOfHundredsReadsWithItsCoversAndVersions) {
    // The service already has two games of its own, so 498 more make the 500 expected below.
    service.add_generated_games(498);
    auto games = core::api_get_games(*state);
    ASSERT_TRUE(games) << games.error();
    ASSERT_EQ(games->size(), 500u);
    // A set drops duplicates, so two games sharing an id would leave it smaller than 500.
    std::set<int64_t> ids;
    for (const auto& game : *games) ids.insert(game["id"].get<int64_t>());
    EXPECT_EQ(ids.size(), 500u) << "generated ids collide";
    const auto& last = games->back();
    EXPECT_EQ(last["name"], "Testspiel 498");
    EXPECT_EQ(last["cover"], service.base_url() + "/media/covers/testspiel-498.svg");
    auto versions = core::api_get_game_versions(*state, std::string("live"));
    ASSERT_TRUE(versions) << versions.error();
    EXPECT_EQ(versions->size(), 500u) << "every game has its live version";
}

TEST_F(GamesCatalogue, ChannelsAreSortedAndDistinct) {
    auto channels = core::api_get_available_channels(*state);
    ASSERT_TRUE(channels);
    EXPECT_EQ(channels->dump(), R"(["beta","live"])");
    // With no versions at all the list is not empty but falls back to `live`, so there is still a
    // channel to choose.
    service.set_json("GET", "/api/games/versions", nlohmann::ordered_json::array());
    EXPECT_EQ(core::api_get_available_channels(*state)->dump(), R"(["live"])");
}

TEST_F(GamesCatalogue, ManifestAndUnlock) {
    auto manifest = core::api_get_manifest(*state, fake::kEmberLiveSlug);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->size(), service.manifest(fake::kEmberLiveSlug).size());
    EXPECT_EQ((*manifest)[0].begin().key(), "fileName");

    auto unlocked = core::api_unlock_game(*state, fake::kValidUnlockCode);
    ASSERT_TRUE(unlocked) << unlocked.error();
    EXPECT_EQ((*unlocked)["id"], fake::kNightOrchardId);
    EXPECT_EQ((*unlocked)["cover"], service.base_url() + "/media/covers/night-orchard.svg");
    // The body is compared as raw text and taken from the last matching request, because the test
    // unlocks twice.
    EXPECT_EQ(service.requests_to("POST", "/api/games/unlock").back().body,
              std::string(R"({"code":")") + fake::kValidUnlockCode + "\"}");

    // The answer succeeds and carries a version but no game, which the command has to treat as an
    // error. The code " spaced " shows along the way that the input is sent without trimming.
    service.set_json("POST", "/api/games/unlock", {{"version", *service.version(fake::kNightLiveSlug)}});
    auto no_game = core::api_unlock_game(*state, " spaced ");
    ASSERT_FALSE(no_game);
    EXPECT_EQ(no_game.error(), "Unlock response did not include a game");
    EXPECT_EQ(service.requests_to("POST", "/api/games/unlock").back().body, R"({"code":" spaced "})");
}

TEST_F(GamesCatalogue, NullCountsAsAbsent) {
    // Each field has its own rule: the empty cover vanishes with its key, the null tagline and the
    // absent description both become null, and a null `publicPage` becomes false.
    service.set_json("GET", "/api/games", nlohmann::ordered_json::parse(
        R"([{"id":1,"name":"A","slug":"a","cover":"","tagline":null,"publicPage":null}])"));
    auto games = core::api_get_games(*state);
    ASSERT_TRUE(games) << games.error();
    EXPECT_EQ(games->dump(), R"([{"id":1,"name":"A","slug":"a","tagline":null,"description":null,"publicPage":false}])");

    // For a required field null is as bad as a missing key, so the id is reported as missing.
    service.set_json("GET", "/api/games", nlohmann::ordered_json::parse(R"([{"id":null,"name":"A","slug":"a"}])"));
    EXPECT_EQ(core::api_get_games(*state).error(), "Game response is missing an id");
}

TEST_F(GamesCatalogue, FailuresBecomeOneMessage) {
    // One pattern answers for all the commands below, so each of them has to turn a 401 into the
    // same session text.
    service.override_regex("GET", "/api/.*", {.status = 401, .body = "expired"});
    const char* expired = "Sitzung abgelaufen. Bitte melde dich erneut an.";
    EXPECT_EQ(core::api_get_games(*state).error(), expired);
    EXPECT_EQ(core::api_get_game_versions(*state, std::nullopt).error(), expired);
    EXPECT_EQ(core::api_get_version_history(*state, 1, std::nullopt).error(), expired);
    EXPECT_EQ(core::api_get_available_channels(*state).error(), expired);
    EXPECT_EQ(core::api_get_manifest(*state, "x").error(), expired);

    service.clear_overrides();
    // The first game is complete and only the second lacks its slug, yet the whole call fails; no
    // partial list is returned.
    service.set_json("GET", "/api/games", nlohmann::ordered_json::parse(R"([{"id":1,"name":"A","slug":"a"},{"id":2,"name":"B"}])"));
    EXPECT_EQ(core::api_get_games(*state).error(), "Game response is missing a slug");
    // Other statuses are passed on with their number, reason phrase and body.
    service.override("GET", "/api/manifest", {.status = 403, .body = "nope", .content_type = "text/plain"});
    EXPECT_EQ(core::api_get_manifest(*state, "x").error(), "API request failed with status 403 Forbidden: nope");
}

}  // namespace
