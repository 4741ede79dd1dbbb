/*
 * Checks how game, version and manifest records from the REST models become the client's own
 * records and JSON. The records are built directly in C++: game() and full_version() give a
 * starting point, and the tests then remove or add fields. A conversion gives either a record or a
 * message naming the first missing field, and the JSON shows which unset values become null and
 * which lose their key. Other tests cover joining cover paths to a base address, time offsets and
 * the list of channel names. The tests share no state.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "api_client/games.hpp"
#include "rest/datetime.hpp"

namespace {

using api_client::OrderedJson;
namespace models = rest::models;

// Takes optionals so that a case can leave out a required field with nullopt. Cover, tagline,
// description and public_page stay unset.
models::GameResponse game(std::optional<std::int64_t> id, std::optional<std::string> name,
                          std::optional<std::string> slug) {
    models::GameResponse g;
    g.id = id;
    g.name = std::move(name);
    g.slug = std::move(slug);
    return g;
}

// Returns a new record on each call with all required fields set, so a test can drop one without
// affecting the next.
models::GameVersionResponse full_version() {
    models::GameVersionResponse v;
    v.id = 102;
    v.game_id = 1;
    v.game_slug = "ember-trail";
    v.name = "1.2.0";
    v.slug = "ember-trail-1-2-0";
    // Set here although it appears in none of the expected JSON texts: the storage path is not
    // passed on.
    v.storage_path = "games/ember/1.2.0";
    v.launch_executable = "bin/ember-trail.sh";
    v.channel = "live";
    return v;
}

// Each case adds the field the one before lacked, so the checks run in the order id, name, slug.
TEST(GameRecords, GameRequiredFieldsInOrder) {
    struct Case {
        const char* what;
        models::GameResponse record;
        const char* message;
    } cases[] = {
        {"nothing", game(std::nullopt, std::nullopt, std::nullopt), "Game response is missing an id"},
        {"no name, no slug", game(1, std::nullopt, std::nullopt), "Game response is missing a name"},
        {"no slug", game(1, "Ember", std::nullopt), "Game response is missing a slug"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto converted = api_client::to_game_response(c.record);
        ASSERT_FALSE(converted);
        EXPECT_EQ(converted.error(), c.message);
    }
}

TEST(GameRecords, GameJsonKeysAndAbsentValues) {
    // Unset fields are treated differently: cover loses its key, tagline and description are
    // written as null, and publicPage becomes false.
    auto minimal = api_client::to_game_response(game(7, "Ember", "ember"));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(api_client::command_result_body(*minimal),
              R"({"id":7,"name":"Ember","slug":"ember","tagline":null,"description":null,"publicPage":false})");

    auto record = game(7, "Ember", "ember");
    record.cover = "/media/ember.png";
    // An explicit null, as opposed to a field never set; for a game both are written as null.
    record.tagline = rest::Nullable<std::string>::null();
    record.description = std::string("Lang");
    record.public_page = true;
    auto full = api_client::to_game_response(record);
    ASSERT_TRUE(full);
    EXPECT_EQ(api_client::to_json(*full).dump(),
              R"({"id":7,"name":"Ember","slug":"ember","cover":"/media/ember.png","tagline":null,)"
              R"("description":"Lang","publicPage":true})");
}

TEST(GameRecords, CoverResolution) {
    struct Case {
        std::optional<std::string> cover;
        const char* base;
        std::optional<std::string> expected;
    } cases[] = {
        {std::nullopt, "http://h/", std::nullopt},
        {"", "http://h/", std::nullopt},
        {"/media/a.png", "http://h/base//", "http://h/base/media/a.png"},
        {"media/a.png", "http://h/base", "http://h/base/media/a.png"},
        {"//media/a.png", "http://h/base/", "http://h/base/media/a.png"},
        {"https://cdn/a.png", "http://h", "https://cdn/a.png"},
        {"http://cdn/a.png", "http://h", "http://cdn/a.png"},
        {"HTTPS://cdn/a.png", "http://h", "http://h/HTTPS://cdn/a.png"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.cover.value_or("<absent>"));
        api_client::GameResponse g;
        g.cover = c.cover;
        // Changes the record in place. An empty cover becomes absent here, which is why its key is
        // also gone from the JSON below.
        api_client::resolve_cover(g, c.base);
        EXPECT_EQ(g.cover, c.expected);
        EXPECT_EQ(api_client::to_json(g).contains("cover"), c.expected.has_value());
    }
}

TEST(GameRecords, VersionRequiredFieldsInOrder) {
    using V = models::GameVersionResponse;
    // Lambdas without captures convert to this plain function pointer. The first case drops both
    // id and slug, and the message must name the id.
    struct Case {
        void (*drop)(V&);
        const char* message;
    } cases[] = {
        {[](V& v) { v.id.reset(); v.slug.reset(); }, "Game version response is missing an id"},
        {[](V& v) { v.game_id.reset(); }, "Game version response is missing a game id"},
        {[](V& v) { v.game_slug.reset(); }, "Game version response is missing a game slug"},
        {[](V& v) { v.name.reset(); }, "Game version response is missing a name"},
        {[](V& v) { v.slug.reset(); }, "Game version response is missing a slug"},
        {[](V& v) { v.launch_executable.reset(); }, "Game version response is missing a launch executable"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto v = full_version();
        c.drop(v);
        auto converted = api_client::to_game_version(v);
        ASSERT_FALSE(converted);
        EXPECT_EQ(converted.error(), c.message);
    }
}

TEST(GameRecords, VersionJsonLeavesAbsentKeysOut) {
    auto v = full_version();
    v.channel.reset();
    // Here an explicit null removes the key, unlike the game's tagline, which is written as null.
    // The reset channel is the exception among the absent values and comes back as "live".
    v.release_notes = rest::Nullable<std::string>::null();
    auto converted = api_client::to_game_version(v);
    ASSERT_TRUE(converted);
    EXPECT_EQ(api_client::to_json(*converted).dump(),
              R"({"id":102,"gameId":1,"gameSlug":"ember-trail","name":"1.2.0","slug":"ember-trail-1-2-0",)"
              R"("launchExecutable":"bin/ember-trail.sh","channel":"live"})");

    v = full_version();
    // An empty channel is a value and is kept; only an absent one is replaced by "live".
    v.channel = "";
    v.operating_system = "linux";
    v.architecture = "x86_64";
    v.release_notes = std::string("Neu");
    v.created_at = rest::DateTime::parse("2024-05-01T12:00:00+02:00").value();
    converted = api_client::to_game_version(v);
    ASSERT_TRUE(converted);
    EXPECT_EQ(api_client::to_json(*converted).dump(),
              R"({"id":102,"gameId":1,"gameSlug":"ember-trail","name":"1.2.0","slug":"ember-trail-1-2-0",)"
              R"("launchExecutable":"bin/ember-trail.sh","channel":"","operatingSystem":"linux",)"
              R"("architecture":"x86_64","releaseNotes":"Neu","createdAt":"2024-05-01T12:00:00+02:00"})");
}

// The time is not shifted to UTC. In the last case 23:30 at -01:00 is already 00:30 on 2 March in
// UTC, yet 1 March must stay.
TEST(GameRecords, ReleaseTimeKeepsItsOffset) {
    struct Case {
        const char* given;
        const char* written;
    } cases[] = {
        {"2024-03-01T10:00:00Z", "2024-03-01T10:00:00+00:00"},
        {"2024-03-01T10:00:00.5+02:00", "2024-03-01T10:00:00.500+02:00"},
        {"2024-03-01T10:00:00.123456-05:30", "2024-03-01T10:00:00.123456-05:30"},
        {"2024-03-01T23:30:00-01:00", "2024-03-01T23:30:00-01:00"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.given);
        auto v = full_version();
        v.created_at = rest::DateTime::parse(c.given).value();
        auto converted = api_client::to_game_version(v);
        ASSERT_TRUE(converted);
        EXPECT_EQ(converted->created_at, c.written);
    }
}

TEST(GameRecords, ManifestListFailsAsAWhole) {
    // All three entries start complete; a size of 0 counts as present.
    std::vector<models::ManifestEntry> entries(3);
    for (auto& e : entries) {
        e.file_name = "a.bin";
        e.hash = "00";
        e.size = 0;
    }
    entries[1].size.reset();
    entries[2].hash.reset();  // never looked at: the second entry decides
    // The target type is named explicitly. The first entry converts, the second fails, and its
    // message becomes the result for the whole list.
    auto list = api_client::convert_list<api_client::ManifestEntry>(entries, api_client::to_manifest_entry);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), "Manifest entry is missing a file size");

    // Sizes have no range check, so -5 reaches the JSON unchanged.
    models::ManifestEntry negative{"x", "h", -5};
    auto converted = api_client::to_manifest_entry(negative);
    ASSERT_TRUE(converted);
    EXPECT_EQ(api_client::to_json(*converted).dump(), R"({"fileName":"x","hash":"h","size":-5})");

    // Together with the list above, these show the order file name, hash, size: the second case
    // lacks both hash and size and is refused for the hash.
    struct Case {
        models::ManifestEntry entry;
        const char* message;
    } missing[] = {
        {{std::nullopt, std::nullopt, 1}, "Manifest entry is missing a file name"},
        {{"x", std::nullopt, std::nullopt}, "Manifest entry is missing a hash"},
    };
    for (auto& c : missing) {
        auto failed = api_client::to_manifest_entry(c.entry);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), c.message);
    }
}

TEST(GameRecords, ChannelSet) {
    // Only the channel is set, although a version without id would not convert: channel_names
    // reads the unconverted records.
    auto with_channel = [](std::optional<std::string> channel) {
        models::GameVersionResponse v;
        v.channel = std::move(channel);
        return v;
    };
    // The names come back sorted and without duplicates, and "live" stands in when there is no
    // usable name. Sorting goes by byte value: a space (0x20) comes before "B" (0x42) and "b"
    // (0x62), and the accented name starts with 0xC3 and so follows "zeta".
    struct Case {
        const char* what;
        std::vector<models::GameVersionResponse> versions;
        std::vector<std::string> expected;
    } cases[] = {
        {"live, beta, live, none",
         {with_channel("live"), with_channel("beta"), with_channel("live"), with_channel(std::nullopt)},
         {"beta", "live"}},
        {"no versions", {}, {"live"}},
        {"only empty or missing", {with_channel(""), with_channel(std::nullopt)}, {"live"}},
        {"case and blanks kept", {with_channel("beta"), with_channel("Beta"), with_channel(" live")},
         {" live", "Beta", "beta"}},
        {"bytes, not collation", {with_channel("\xC3\xA9t\xC3\xA9"), with_channel("zeta"), with_channel("alpha")},
         {"alpha", "zeta", "\xC3\xA9t\xC3\xA9"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(api_client::channel_names(c.versions), c.expected);
    }
}

}  // namespace
