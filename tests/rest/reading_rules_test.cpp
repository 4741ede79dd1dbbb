// The reading rules shared by every response record, one table per rule family.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "rest/json/read.hpp"
#include "rest/json/wire_value.hpp"
#include "rest/models/models.hpp"

namespace {

using namespace rest;
using namespace std::string_literals;
namespace m = rest::models;

// The failure text of reading `text` as T, or "" when it reads.
template <class T>
std::string failure(std::string_view text) {
    // The message carries no position; line and column are separate members of the error. A
    // failure whose message were empty would look like a successful read to the callers of this
    // helper.
    auto r = json::from_str<T>(text);
    return r ? std::string() : r.error().message;
}

// One row of a table. The reader is type-erased, so rows for different record types can stand in
// the same vector.
struct Case {
    const char* name;
    std::function<std::string(std::string_view)> read;
    // A std::string rather than a C string, because some rows hold raw NUL bytes. Those rows need
    // the s suffix on the literal; without it the text would end at the first NUL and the row
    // would test something shorter.
    std::string text;
    const char* failure;  // nullptr: reads; else a fragment of the failure message
};

// Gives a row its reader by naming the type alone: as<m::GameResponse>() wraps a pointer to
// failure<m::GameResponse>, and nothing is read until run_table calls it.
template <class T>
std::function<std::string(std::string_view)> as() { return &failure<T>; }

// Runs each row through its reader and compares the outcome. The checks are EXPECT, not ASSERT, so
// one bad row does not hide the rows after it.
void run_table(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // Rows share the same check lines, so the row name in the trace is what tells which one
        // failed.
        SCOPED_TRACE(c.name);
        std::string got = c.read(c.text);
        // Success has to be marked with nullptr. An empty fragment would be found in whatever text
        // comes back, so a row written with "" would pass whether the text reads or not.
        if (c.failure == nullptr) {
            EXPECT_EQ(got, "") << c.text;
        } else {
            // A text that reads by mistake gives "", which contains no non-empty fragment, so this
            // check also catches input that should have been refused. Matching a fragment leaves
            // the rest of the message free to change.
            EXPECT_NE(got.find(c.failure), std::string::npos) << "text: " << c.text << "\nfailure: " << got;
        }
    }
}

// Builds a valid value inside depth pairs of brackets: nested(2) is [[{"k":[1,{"x":null}]}]]. The
// core adds three levels of its own, so nested(200) is 203 levels deep. It mixes lists, objects, a
// number and null, so skipping it has to cope with each of them.
std::string nested(int depth) {
    return std::string(depth, '[') + "{\"k\":[1,{\"x\":null}]}" + std::string(depth, ']');
}

// Covers malformed text first, then well-formed text whose top-level or member value has the wrong
// type. The same kinds of fault are tried on records and on lists, because the message names what
// was being read when the text broke off.
TEST(ReadingRules, JsonSyntaxAndTopLevel) {
    using Games = std::vector<m::GameResponse>;
    // Mind the escapes when adding rows: \0 takes up to three octal digits and \x takes as many
    // hex digits as follow. "\0{}" works because a brace is not a digit, whereas a digit straight
    // after \0 would be absorbed into the escape and change the tested bytes.
    run_table({
        {"empty body", as<m::CurrentUserResponse>(), "", "EOF while parsing a value"},
        {"only white space", as<m::CurrentUserResponse>(), " \n\t", "EOF while parsing a value"},
        {"white space around", as<m::CurrentUserResponse>(), " \r\n{} \n\t", nullptr},
        {"byte-order mark before the value", as<m::CurrentUserResponse>(), "\xEF\xBB\xBF{}", "expected value"},
        {"form feed is no white space", as<m::CurrentUserResponse>(), "\f{}", "invalid literal"},
        {"second value", as<m::CurrentUserResponse>(), "{} {}", "trailing characters"},
        {"text after value", as<m::CurrentUserResponse>(), "{}x", "trailing characters"},
        // A raw NUL is never JSON; the parser alone would take it for the end of the input.
        {"raw NUL after the value", as<m::CurrentUserResponse>(), "{\"username\":\"mira\"}\0{\"x\":"s,
         "trailing characters"},
        {"raw NUL after a list", as<Games>(), "[]\0garbage"s, "trailing characters"},
        {"raw NUL before the value", as<m::CurrentUserResponse>(), "\0{}"s, "invalid literal; last read: '<U+0000>'"},
        {"raw NUL for a member value", as<m::CurrentUserResponse>(), "{\"username\":\0\"mira\"}"s, "syntax error"},
        {"raw NUL after a number", as<m::GameResponse>(), "{\"id\":1\0}"s, "syntax error"},
        {"raw NUL inside a string", as<m::GameResponse>(), "{\"name\":\"a\0b\"}"s, "U+0000"},
        {"cut inside object", as<m::CurrentUserResponse>(), "{\"email\":\"a\"", "EOF while parsing an object"},
        {"cut inside list", as<Games>(), "[{}", "EOF while parsing a list"},
        {"cut inside string", as<m::CurrentUserResponse>(), "{\"email\":\"ab", "EOF while parsing a string"},
        {"trailing comma in object", as<m::CurrentUserResponse>(), "{\"email\":\"a\",}", "trailing comma"},
        {"trailing comma in list", as<Games>(), "[{}, ]", "trailing comma"},
        {"trailing comma in array form", as<m::CurrentUserResponse>(), "[\"a\",\"b\",[],]", "trailing comma"},
        {"unknown word", as<m::GameResponse>(), "{\"publicPage\":ture}", "invalid literal"},
        {"misspelt null", as<m::GameResponse>(), "{\"tagline\":nul}", "invalid literal"},
        {"bad escape", as<m::GameResponse>(), "{\"name\":\"a\\q\"}", "invalid string"},
        {"control character in string", as<m::GameResponse>(), "{\"name\":\"a\x01\"}", "invalid string"},
        {"key not a string", as<m::GameResponse>(), "{id:1}", "syntax error"},
        {"missing colon", as<m::GameResponse>(), "{\"id\" 1}", "syntax error"},
        {"missing comma", as<m::GameResponse>(), "{\"id\":1 \"name\":\"a\"}", "syntax error"},
        {"leading zero", as<m::GameResponse>(), "{\"id\":01}", "syntax error"},
        {"null answer for a list", as<Games>(), "null", "invalid type: null, expected a sequence"},
        {"object answer for a list", as<Games>(), "{}", "invalid type: map, expected a sequence"},
        {"empty list", as<Games>(), "[]", nullptr},
        {"null element", as<Games>(), "[{}, null]", "invalid type: null, expected struct GameResponse"},
        {"null answer for a record", as<m::ForumOverviewResponse>(), "null",
         "invalid type: null, expected struct ForumOverviewResponse"},
        {"string answer for a record", as<m::ForumOverviewResponse>(), "\"x\"", "invalid type: string \"x\""},
        {"number answer for a record", as<m::ForumOverviewResponse>(), "3", "invalid type: integer `3`"},
        {"boolean answer for a record", as<m::ForumOverviewResponse>(), "true", "invalid type: boolean `true`"},
        {"role that is a number", as<m::CurrentUserResponse>(), "{\"roles\":[\"a\",1]}",
         "invalid type: integer `1`, expected a string"},
        {"null role", as<m::CurrentUserResponse>(), "{\"roles\":[null]}", "invalid type: null"},
        {"string for a list", as<m::CurrentUserResponse>(), "{\"roles\":\"a\"}", "expected a sequence"},
        {"number for a string", as<m::GameResponse>(), "{\"name\":5}", "invalid type: integer `5`, expected a string"},
        {"string for a boolean", as<m::GameResponse>(), "{\"publicPage\":\"true\"}", "expected a boolean"},
        {"number for a boolean", as<m::NotificationResponse>(), "{\"read\":1}", "expected a boolean"},
        {"string for a record", as<m::UnlockGameResponse>(), "{\"game\":\"x\"}", "expected struct GameResponse"},
        {"number for a date-time", as<m::HeartbeatResponse>(), "{\"timestamp\":5}",
         "expected an RFC 3339 date and time string"},
        {"bad date-time in a record", as<m::HeartbeatResponse>(), "{\"timestamp\":\"2024-01-01\"}",
         "premature end of input"},
    });
}

// A known key may occur once, even if the first value was null or both values are equal. Unknown
// keys may repeat and their values are skipped, but skipping still checks syntax, so a missing
// colon deep inside an ignored value fails the whole read.
TEST(ReadingRules, KeysOfObjectForm) {
    run_table({
        {"duplicate key with equal values", as<m::ManifestEntry>(), R"({"hash":"ab","hash":"ab"})",
         "duplicate field `hash`"},
        {"duplicate key first null", as<m::ManifestEntry>(), R"({"size":null,"size":1})", "duplicate field `size`"},
        {"duplicate key nested", as<std::vector<m::ManifestEntry>>(), R"([{}, {"fileName":"a","fileName":"b"}])",
         "duplicate field `fileName`"},
        {"duplicate unknown key", as<m::ManifestEntry>(), R"({"x":1,"x":{"y":[1,2]}})", nullptr},
        {"key in other letter case", as<m::StartPlaySessionResponse>(), R"({"SessionID":"anything"})", nullptr},
        {"deeply nested unknown value", as<m::ManifestEntry>(), "{\"deep\":" + nested(200) + ",\"size\":1}", nullptr},
        {"malformed unknown value", as<m::ManifestEntry>(), R"({"deep":[1,{"a" 2}]})", "syntax error"},
        {"unknown value with trailing comma", as<m::ManifestEntry>(), R"({"deep":[1,2,]})", "trailing comma"},
    });

    // If letter case were ignored, these two keys would be the same field and the read would fail
    // as a duplicate. Success together with an absent session_id shows that both were passed over
    // as unknown keys.
    auto r = json::from_str<m::StartPlaySessionResponse>(R"({"SessionId":5,"sessionid":6})");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->session_id);

    // Escapes are resolved before keys are compared.
    auto e = json::from_str<m::ManifestEntry>(R"({"h\u0061sh":"x"})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->hash, "x");
}

// Two kinds of failure meet at the limits. 9223372036854775808 still fits an unsigned 64-bit
// integer, so it is an integer out of range, "invalid value". 18446744073709551616 and
// -9223372036854775809 fit no 64-bit integer, so they arrive as floating point, "invalid type".
// Numbers written as 3.0, 1e2 or -0 count as floating point too and are refused although their
// value is whole.
TEST(ReadingRules, IntegerWidths) {
    run_table({
        {"i64 max", as<m::ManifestEntry>(), R"({"size":9223372036854775807})", nullptr},
        {"i64 max + 1", as<m::ManifestEntry>(), R"({"size":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"i64 min", as<m::ManifestEntry>(), R"({"size":-9223372036854775808})", nullptr},
        {"i64 min - 1", as<m::ManifestEntry>(), R"({"size":-9223372036854775809})", "invalid type: floating point"},
        {"above 2^64 - 1", as<m::ManifestEntry>(), R"({"size":18446744073709551616})",
         "invalid type: floating point"},
        {"2^64 - 1", as<m::ManifestEntry>(), R"({"size":18446744073709551615})", "invalid value"},
        {"minus zero", as<m::ManifestEntry>(), R"({"size":-0})", "invalid type: floating point `-0`"},
        {"whole fraction", as<m::ManifestEntry>(), R"({"size":3.0})", "invalid type: floating point `3.0`"},
        {"whole exponent", as<m::ManifestEntry>(), R"({"size":1e2})", "invalid type: floating point"},
        {"string of digits", as<m::ManifestEntry>(), R"({"size":"12"})", "invalid type: string \"12\""},
        {"i64 total max", as<m::GamePlaytime>(), R"({"totalDurationInSeconds":9223372036854775807})", nullptr},
        {"i64 total max + 1", as<m::GamePlaytime>(), R"({"totalDurationInSeconds":9223372036854775808})",
         "expected i64"},
        {"i32 min", as<m::StopPlaySessionResponse>(), R"({"durationInSeconds":-2147483648})", nullptr},
        {"i32 max", as<m::StopPlaySessionResponse>(), R"({"durationInSeconds":2147483647})", nullptr},
        {"i32 max + 1", as<m::StopPlaySessionResponse>(), R"({"durationInSeconds":2147483648})",
         "invalid value: integer `2147483648`, expected i32"},
        {"i32 min - 1", as<m::StopPlaySessionResponse>(), R"({"durationInSeconds":-2147483649})",
         "invalid value: integer `-2147483649`, expected i32"},
        {"i32 fraction", as<m::HeartbeatResponse>(), R"({"durationInSeconds":1.5})", "invalid type: floating point"},
        {"64-bit field takes 2^31", as<m::ForumThreadPageResponse>(), R"({"total":2147483648})", nullptr},
        {"32-bit page beyond", as<m::ForumThreadPageResponse>(), R"({"page":2147483648})", "expected i32"},
        {"32-bit vote count in a nested summary", as<m::ForumOverviewResponse>(),
         R"({"latest":[{"voteCount":2147483648}]})", "expected i32"},
        {"unread count 3.0", as<m::UnreadNotificationsResponse>(), R"({"unread":3.0})", "floating point"},
        {"subjectId takes 2^31", as<m::NotificationResponse>(), R"({"subjectId":2147483648})", nullptr},
        {"count beyond i32", as<m::NotificationResponse>(), R"({"count":2147483648})", "expected i32"},
    });

    // The table shows only that the limits read, not what they read as. This value catches a
    // detour through double, which has 53 bits of precision and would round 9223372036854775807 up
    // to 9223372036854775808.
    auto big = json::from_str<m::ManifestEntry>(R"({"size":9223372036854775807})");
    ASSERT_TRUE(big);
    EXPECT_EQ(*big->size, INT64_MAX);
    // The lowest 32-bit value has no positive counterpart in its type, so it catches a reader that
    // parses the digits first and negates them in 32 bits afterwards.
    auto low = json::from_str<m::StopPlaySessionResponse>(R"({"durationInSeconds":-2147483648})");
    ASSERT_TRUE(low);
    EXPECT_EQ(*low->duration_in_seconds, INT32_MIN);
}

// A record may also be written as a list of its values by position. The number in "invalid length"
// is the zero-based position of the first value that was needed and missing, not always the count
// given, because some positions may be left out. Values beyond the last position are reported as
// "trailing characters" instead.
TEST(ReadingRules, ArrayFormLengths) {
    // Four values fill positions 0 to 3. Positions 4 and 5 may be missing, position 6 may not, so
    // the failure says length 6 rather than 4.
    const std::string game4 = R"([1,"n","s","c"])";
    const std::string game7 = R"([1,"n","s","c",null,"d",true])";
    // The seven values of game7 plus one more. The record is already complete after the seventh,
    // so the eighth is surplus and not a length error.
    const std::string game8 = R"([1,"n","s","c",null,"d",true,1])";
    // Eleven values for twelve positions. The last position is a required one here, so the
    // reported length equals the count given.
    const std::string version11 = R"([1,2,"g","n","s","p","e","live","linux","x86_64",null])";
    run_table({
        {"game of 4", as<m::GameResponse>(), game4, "invalid length 6, expected struct GameResponse with 7 elements"},
        {"game of 7", as<m::GameResponse>(), game7, nullptr},
        {"game of 8", as<m::GameResponse>(), game8, "trailing characters"},
        {"version of 11", as<m::GameVersionResponse>(), version11,
         "invalid length 11, expected struct GameVersionResponse with 12 elements"},
        {"empty heartbeat", as<m::HeartbeatResponse>(), "[]", "invalid length 0, expected struct HeartbeatResponse"},
        {"category of 5", as<m::ForumCategoryResponse>(), R"(["s","n","d","IDEAS",3])", nullptr},
        {"category of 4", as<m::ForumCategoryResponse>(), R"(["s","n","d","IDEAS"])",
         "invalid length 4, expected struct ForumCategoryResponse with 6 elements"},
        {"empty author", as<m::ForumAuthorResponse>(), "[]", "invalid length 1, expected struct ForumAuthorResponse"},
        {"category ref of 2", as<m::ForumCategoryRef>(), R"(["s","n"])", "invalid length 2"},
        {"summary of 10", as<m::ForumThreadSummaryResponse>(),
         R"([1,"s","c","t",{},"VISIBLE","2024-01-01T00:00:00Z","2024-01-01T00:00:00Z",0,0])", "invalid length 11"},
        {"forum rights of 3", as<m::ForumMeResponse>(), R"(["u",false,true])", "invalid length 5"},
        {"viewer of 1", as<m::ForumViewerResponse>(), "[true]", "invalid length 2"},
        {"poll of 6", as<m::GamePollResponse>(), R"(["k","q",null,"SINGLE",[],true])", "invalid length 8"},
        {"poll of 10", as<m::GamePollResponse>(), R"(["k","q",null,"SINGLE",[],true,null,null,true,null])",
         "invalid length 10"},
        {"option votes of 2", as<m::PollOptionVotes>(), R"(["k","l"])", "invalid length 2"},
        {"feedback of 12", as<m::MyFeedbackResponse>(),
         R"([1,2,"g",null,null,"GAME","NEW","2024-01-01T00:00:00Z","2024-01-01T00:00:00Z",null,false,1])",
         "invalid length 12, expected struct MyFeedbackResponse with 13 elements"},
        {"feedback detail of 1", as<m::MyFeedbackDetailResponse>(), "[{}]", "invalid length 1"},
        {"news entry of 7", as<m::NewsEntryResponse>(), R"(["POST","s","t","u","v",[],null])",
         "invalid length 7, expected struct NewsEntryResponse with 8 elements"},
        {"roadmap of 2", as<m::RoadmapResponse>(), "[[],[]]", nullptr},
        {"roadmap of 1", as<m::RoadmapResponse>(), "[[]]",
         "invalid length 1, expected struct RoadmapResponse with 3 elements"},
        {"thread detail of 16", as<m::ForumThreadDetailResponse>(),
         R"([1,"s",{},"t","b",{},"VISIBLE","2024-01-01T00:00:00Z",null,"2024-01-01T00:00:00Z",0,0,null,{},false,false])",
         "invalid length 16, expected struct ForumThreadDetailResponse with 18 elements"},
        {"thread detail of 17", as<m::ForumThreadDetailResponse>(),
         R"([1,"s",{},"t","b",{},"VISIBLE","2024-01-01T00:00:00Z",null,"2024-01-01T00:00:00Z",0,0,null,{},false,false,true])",
         nullptr},
        {"reply of 6", as<m::ForumReplyResponse>(), R"([1,{},"b","VISIBLE","2024-01-01T00:00:00Z",null])",
         "invalid length 6"},
        {"reply of 7", as<m::ForumReplyResponse>(), R"([1,{},"b","VISIBLE","2024-01-01T00:00:00Z",null,true])",
         nullptr},
        {"notification of 15", as<m::NotificationResponse>(),
         R"([1,"POLL",2,"g","G","t",null,null,null,null,null,1,null,false,"2024-01-01T00:00:00Z"])",
         "invalid length 15, expected struct NotificationResponse with 16 elements"},
        {"empty unread count", as<m::UnreadNotificationsResponse>(), "[]",
         "invalid length 0, expected struct UnreadNotificationsResponse with 1 element"},
        {"array form element of a list", as<std::vector<m::ManifestEntry>>(), R"([["a","h",1],["b","h"]])",
         "invalid length 2"},
    });
}

// The array form has no keys, so a value is tied to its field by position alone. Changing the
// order of a record's fields would change the meaning of such texts, and fields of equal type
// would swap without a failure.
TEST(ReadingRules, ArrayFormReadsValuesInDeclaredOrder) {
    // Email and username are both strings, so only comparing the values shows that they landed in
    // the right order.
    auto user = json::from_str<m::CurrentUserResponse>(R"(["a@b.c","neo",["admin"]])");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email, "a@b.c");
    EXPECT_EQ(user->username, "neo");
    EXPECT_EQ(user->roles, std::vector<std::string>{"admin"});

    // null in the array form: absent for an optional field, null for a nullable one.
    auto game = json::from_str<m::GameResponse>(R"([null,"n","s",null,null,"d",false])");
    ASSERT_TRUE(game);
    // The text gives null for id, cover and tagline alike. The first two come out absent, while
    // tagline keeps the null as a state of its own.
    EXPECT_FALSE(game->id);
    EXPECT_FALSE(game->cover);
    EXPECT_TRUE(game->tagline.is_null());
    EXPECT_EQ(game->description.value(), "d");

    auto category = json::from_str<m::ForumCategoryResponse>(R"(["s","n","d","IDEAS",3])");
    ASSERT_TRUE(category);
    // Five values were given for six positions. The sixth was never written, so the field is
    // absent rather than null, unlike the explicit nulls in the milestone below.
    EXPECT_TRUE(category->last_activity_at.is_absent());

    // The two nulls stand on either side of the status, and the empty list closes the record. A
    // shift by one position would put a value of the wrong type into a field or leave a null in
    // the wrong place.
    auto milestone =
        json::from_str<m::MilestoneResponse>(R"(["m1","Alpha","Q3",null,"PLANNED",null,[]])");
    ASSERT_TRUE(milestone);
    EXPECT_EQ(milestone->target.value(), "Q3");
    EXPECT_TRUE(milestone->description.is_null());
    EXPECT_TRUE(milestone->version_name.is_null());
    ASSERT_TRUE(milestone->items);
    EXPECT_TRUE(milestone->items->empty());

    // The four numbers differ from one another, so any swap among unread, page, size and total
    // shows up in the checks below.
    auto page = json::from_str<m::NotificationPageResponse>("[[],3,0,20,41]");
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->entries && page->entries->empty());
    EXPECT_EQ(*page->unread, 3);
    EXPECT_EQ(*page->page, 0);
    EXPECT_EQ(*page->size, 20);
    EXPECT_EQ(*page->total, 41);
}

TEST(ReadingRules, PresenceOfOptionalAndNullableFields) {
    // Expected outcome for one text. The nullable tagline has three states to tell apart, while
    // the optional cover can only say whether a value is there.
    struct P {
        const char* text;
        Nullable<std::string>::State tagline;
        bool cover;
    };
    using S = Nullable<std::string>::State;
    // The second row is the telling one: null gives State::Null for tagline, but for cover it
    // gives the same result as leaving the key out.
    for (const P& p : std::vector<P>{
             {R"({})", S::Absent, false},
             {R"({"tagline":null,"cover":null})", S::Null, false},
             {R"({"tagline":"t","cover":"c.png"})", S::Value, true},
         }) {
        SCOPED_TRACE(p.text);
        auto g = json::from_str<m::GameResponse>(p.text);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->tagline.state(), p.tagline);
        EXPECT_EQ(g->cover.has_value(), p.cover);
    }

    // An empty object reads with every field absent; an empty list differs from no list.
    auto none = json::from_str<m::UserPlaytimeResponse>("{}");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->games);
    auto empty = json::from_str<m::UserPlaytimeResponse>(R"({"games":[]})");
    ASSERT_TRUE(empty);
    // ASSERT, because the next line dereferences the list. The list has to be present and empty,
    // which the absent list read from {} above is not.
    ASSERT_TRUE(empty->games);
    EXPECT_TRUE(empty->games->empty());
    auto null_list = json::from_str<m::NewsEntryResponse>(R"({"platforms":null})");
    ASSERT_TRUE(null_list);
    // For an optional list, null means no list and does not turn into an empty one.
    EXPECT_FALSE(null_list->platforms);

    // Same key, different presence: nullable in a news entry, optional in a news post.
    auto entry = json::from_str<m::NewsEntryResponse>(R"({"title":null})");
    auto post = json::from_str<m::NewsPostResponse>(R"({"title":null})");
    // Both reads have to succeed before either result is looked at, since the two checks after it
    // dereference them.
    ASSERT_TRUE(entry && post);
    EXPECT_TRUE(entry->title.is_null());
    EXPECT_FALSE(post->title);

    // The same presence rules apply to other value types: null for an enumeration does not go
    // through the name lookup, and null for a boolean is not read as false.
    auto idea = json::from_str<m::ForumThreadSummaryResponse>(R"({"ideaStatus":null,"state":null,"pinned":null})");
    ASSERT_TRUE(idea);
    EXPECT_TRUE(idea->idea_status.is_null());
    EXPECT_FALSE(idea->state);
    EXPECT_FALSE(idea->pinned);
}

// A name can be written as a string or as an object with that name as its single key and null as
// its value. Names match exactly, including letter case and blanks. A failure inside a list
// element fails the whole read, as the third notification shows. The message lists the accepted
// names: "`A` or `B`" for a set of two, "one of" for the longer sets.
TEST(ReadingRules, Enumerations) {
    using Roadmap = m::RoadmapResponse;
    run_table({
        {"string form", as<m::LinkedRoadmapItem>(), R"({"status":"PLANNED"})", nullptr},
        {"object form", as<m::LinkedRoadmapItem>(), R"({"status": { "PLANNED" : null } })", nullptr},
        {"object form with a number", as<m::LinkedRoadmapItem>(), R"({"status":{"PLANNED":0}})",
         "invalid type: integer `0`, expected unit"},
        {"object form with a string", as<m::LinkedRoadmapItem>(), R"({"status":{"PLANNED":"x"}})", "expected unit"},
        {"empty object", as<m::LinkedRoadmapItem>(), R"({"status":{}})", "expected value"},
        {"object of two members", as<m::LinkedRoadmapItem>(), R"({"status":{"PLANNED":null,"DONE":null}})",
         "expected value"},
        {"object form unknown key", as<m::LinkedRoadmapItem>(), R"({"status":{"NOPE":null}})",
         "unknown variant `NOPE`"},
        {"lower case", as<m::LinkedRoadmapItem>(), R"({"status":"done"})", "unknown variant `done`"},
        {"mixed case", as<m::LinkedRoadmapItem>(), R"({"status":"Done"})", "unknown variant"},
        {"blank inside", as<m::LinkedRoadmapItem>(), R"({"status":"DONE "})", "unknown variant"},
        {"number", as<m::LinkedRoadmapItem>(), R"({"status":0})", "expected value"},
        {"array", as<m::LinkedRoadmapItem>(), R"({"status":["DONE"]})", "expected value"},
        {"name of another set", as<m::ForumReplyResponse>(), R"({"state":"IDEAS"})",
         "unknown variant `IDEAS`, expected one of `VISIBLE`, `HIDDEN`, `DELETED`, `REMOVED`"},
        {"escaped underscore", as<m::ForumThreadDetailResponse>(), R"({"ideaStatus":"UNDER\u005fREVIEW"})", nullptr},
        {"two names", as<m::ForumCategoryRef>(), R"({"kind":"X"})", "expected `IDEAS` or `DISCUSSION`"},
        {"bad item in later", as<Roadmap>(), R"({"milestones":[],"later":[{},{"status":"SOON"}]})",
         "unknown variant `SOON`"},
        {"bad kind in third notification", as<m::NotificationPageResponse>(),
         R"({"entries":[{"kind":"POLL"},{"kind":"RELEASE"},{"kind":"PARTY"}]})",
         "unknown variant `PARTY`, expected one of `FEEDBACK_REPLY`, `FEEDBACK_DONE`, `FORUM_REPLY`, "
         "`IDEA_STATUS`, `NEWS_POST`, `RELEASE`, `POLL`"},
    });

    auto done = json::from_str<m::MyFeedbackResponse>(R"({"status":"DONE"})");
    ASSERT_TRUE(done);
    EXPECT_EQ(*done->status, m::my_feedback_response::Status::Done);
    auto review = json::from_str<m::ForumThreadDetailResponse>(R"({"ideaStatus":{"UNDER\u005fREVIEW":null}})");
    ASSERT_TRUE(review);
    EXPECT_EQ(review->idea_status.value(), m::forum_thread_detail_response::IdeaStatus::UnderReview);
    // An enumeration can also be read on its own, without a record around it.
    EXPECT_EQ(json::from_str<m::item_response::Status>("\"DONE\"").value(), m::item_response::Status::Done);
}

TEST(ReadingRules, FailurePosition) {
    struct P {
        std::string text;
        std::size_t line, column;
    };
    for (const P& p : std::vector<P>{
             {"", 1, 0},
             {"{\"hash\":\"a\",\n  \"hash\":\"b\"}", 2, 8},
             {"[\n{},\n{\"size\": 1.5}]", 3, 12},
             {"{\"size\":1}\n x", 2, 2},
         }) {
        SCOPED_TRACE(p.text);
        // Each text is first read as a list, but for texts that start with an object this result
        // goes unused: they would fail for being no list, at a position that says nothing about
        // the fault being tested.
        auto r = json::from_str<std::vector<m::ManifestEntry>>(p.text);
        if (p.text.starts_with("{")) {
            auto one = json::from_str<m::ManifestEntry>(p.text);
            ASSERT_FALSE(one);
            EXPECT_EQ(one.error().line, p.line);
            EXPECT_EQ(one.error().column, p.column);
            // Skips the list checks below, whose expected positions do not apply to a text meant
            // for a single record.
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().line, p.line);
        EXPECT_EQ(r.error().column, p.column);
    }

    auto e = json::from_str<m::ManifestEntry>(R"({"size":"x"})");
    ASSERT_FALSE(e);
    // to_string joins the message and the position. Column 11 is the closing quote of "x" in
    // {"size":"x"}, as the string has to be complete before its type can be refused.
    EXPECT_EQ(e.error().to_string(), "invalid type: string \"x\", expected i64 at line 1 column 11");
    // With line and column both 0 there is no position to report, and the message stands alone.
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into further macro arguments.
    EXPECT_EQ((json::DecodeError{"refused", 0, 0}.to_string()), "refused");
}

TEST(ReadingRules, ScalarsAtTopLevel) {
    EXPECT_EQ(json::from_str<std::string>(R"( "a\"b\u00e4" )").value(), "a\"b\xC3\xA4");
    EXPECT_EQ(json::from_str<std::int64_t>("-5").value(), -5);
    EXPECT_EQ(json::from_str<bool>("false").value(), false);
    // 4294967296 is 2^32, whose low 32 bits are all zero. A reader that cut the number down
    // instead of checking its range would return 0 here and succeed.
    EXPECT_FALSE(json::from_str<std::int32_t>("4294967296"));
    // The offset is kept in seconds: +02:00 is 2 * 3600 = 7200.
    EXPECT_EQ(json::from_str<DateTime>("\"2024-01-02T03:04:05+02:00\"").value().offset_seconds(), 7200);
}

// The same two spellings of a name, this time taken from a JSON value that is already parsed. The
// error is a plain string here, without a position, and some messages differ: {} gives "expected
// map with a single key", where reading from text gives "expected value".
TEST(ReadingRules, EnumerationsFromParsedArguments) {
    using Reason = m::report_request::Reason;
    // Hides the table row type of the same name within this test. A row sets either reason or
    // failure: an empty reason means that the value must be refused, and only then is failure
    // used.
    struct Case {
        const char* json;
        std::optional<Reason> reason;
        const char* failure;
    };
    for (const Case& c : std::vector<Case>{
             {R"("SPAM")", Reason::Spam, nullptr},
             {R"({"OTHER":null})", Reason::Other, nullptr},
             {R"("spam")", std::nullopt, "unknown variant `spam`, expected one of `SPAM`, `OFFENSIVE`"},
             {"null", std::nullopt, "invalid type: null, expected string or map"},
             {"3", std::nullopt, "invalid type: integer `3`"},
             {"{}", std::nullopt, "expected map with a single key"},
             {R"({"SPAM":null,"OTHER":null})", std::nullopt, "expected map with a single key"},
             {R"({"SPAM":1})", std::nullopt, "expected unit"},
         }) {
        SCOPED_TRACE(c.json);
        // By default parse throws on malformed text, so each row has to be valid JSON. Faults of
        // syntax belong in the tables that read from text.
        auto r = json::enum_from_value<Reason>(nlohmann::json::parse(c.json));
        if (c.reason) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, *c.reason);
        } else {
            // ASSERT, since the next line asks for the error, which exists only if the value was
            // refused.
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().find(c.failure), std::string::npos) << r.error();
        }
    }
}

}  // namespace
