// Golden texts of the compact request bodies.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "rest/json/write.hpp"
#include "rest/models/requests.hpp"

namespace {

using namespace rest;
namespace m = rest::models;

// Pins the exact JSON text that the request records are written as. A table pairs each written
// record with its expected text, so key order, the lack of spaces and the split between absent and
// null fields are all checked byte for byte. Further tests cover string escaping, appending to a
// buffer that already holds text, and the mapping between enum values and wire names.
struct Golden {
    // Shown in failure output alone; it takes no part in the comparison.
    const char* name;
    // Filled while the table is built, so every record is written before the first comparison
    // runs.
    std::string written;
    std::string expected;
};

TEST(RequestWriters, Goldens) {
    using Reason = m::report_request::Reason;
    using Source = m::create_feedback_request::Source;
    // Has 19 digits and must be written in full; going through a double would lose the last ones.
    constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
    // Records are filled by position, so a change in member order breaks these rows. For an
    // optional field, {} means absent and drops the key, while nullptr writes null: slug {} gives
    // no versionSlug, slug nullptr gives "versionSlug":null.
    for (const Golden& g : std::vector<Golden>{
             {"unlock", json::to_string(m::UnlockGameRequest{"ABCD-1234"}), R"({"code":"ABCD-1234"})"},
             {"start session", json::to_string(m::StartPlaySessionRequest{42}), R"({"gameVersionId":42})"},
             {"negative id", json::to_string(m::StartPlaySessionRequest{-5}), R"({"gameVersionId":-5})"},
             {"largest id", json::to_string(m::StartPlaySessionRequest{i64_max}),
              R"({"gameVersionId":9223372036854775807})"},
             {"feedback without slug", json::to_string(m::CreateFeedbackRequest{3, {}, "Hallo", Source::Launcher}),
              R"({"gameId":3,"text":"Hallo","source":"LAUNCHER"})"},
             {"feedback with null slug", json::to_string(m::CreateFeedbackRequest{3, nullptr, "Hallo", Source::Launcher}),
              R"({"gameId":3,"versionSlug":null,"text":"Hallo","source":"LAUNCHER"})"},
             {"feedback with null source", json::to_string(m::CreateFeedbackRequest{3, "v1", "x", nullptr}),
              R"({"gameId":3,"versionSlug":"v1","text":"x","source":null})"},
             {"player message", json::to_string(m::PlayerMessageRequest{"Danke"}), R"({"body":"Danke"})"},
             {"poll answer all absent", json::to_string(m::PollAnswerRequest{}), "{}"},
             {"poll answer empty options, null comment",
              json::to_string(m::PollAnswerRequest{std::vector<std::string>{}, nullptr}),
              R"({"options":[],"comment":null})"},
             {"poll answer in caller's order",
              json::to_string(m::PollAnswerRequest{std::vector<std::string>{"b", "a"}, "gut"}),
              R"({"options":["b","a"],"comment":"gut"})"},
             {"create thread", json::to_string(m::CreateThreadRequest{"ideen", "Titel", "Text"}),
              R"({"category":"ideen","title":"Titel","body":"Text"})"},
             {"update thread all absent", json::to_string(m::UpdateThreadRequest{}), "{}"},
             {"update thread title only", json::to_string(m::UpdateThreadRequest{"T", {}}), R"({"title":"T"})"},
             {"update thread null title", json::to_string(m::UpdateThreadRequest{nullptr, "B"}),
              R"({"title":null,"body":"B"})"},
             {"reply", json::to_string(m::ReplyRequest{"Ja"}), R"({"body":"Ja"})"},
             {"report thread", json::to_string(m::ReportRequest{17, {}, Reason::Spam, {}}),
              R"({"threadId":17,"reason":"SPAM"})"},
             {"report null thread", json::to_string(m::ReportRequest{nullptr, 4, Reason::Offensive, "böse"}),
              R"({"threadId":null,"replyId":4,"reason":"OFFENSIVE","comment":"böse"})"},
         }) {
        // Adds the row's name to a failure, since all rows share one EXPECT line.
        SCOPED_TRACE(g.name);
        EXPECT_EQ(g.written, g.expected);
    }
}

TEST(RequestWriters, StringEscaping) {
    struct Case {
        // A std::string and not a char pointer, so that it can hold a zero byte.
        std::string text;
        std::string json;
    };
    for (const Case& c : std::vector<Case>{
             {"say \"hi\"\n", R"("say \"hi\"\n")"},
             {"a\\b", R"("a\\b")"},
             {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
             {"\x1b\x01\x1f", R"("\u001b\u0001\u001f")"},
             {std::string("nul\0x", 5), R"("nul\u0000x")"},
             {"a/b \x7f", "\"a/b \x7f\""},
             {"ä€😀", "\"ä€😀\""},
         }) {
        SCOPED_TRACE(c.json);
        std::string out;
        json::write_string(out, c.text);
        EXPECT_EQ(out, c.json);
    }
    // Checks the same escaping inside a whole record. The expected umlaut is spelled as its UTF-8
    // bytes C3 A4.
    EXPECT_EQ(json::to_string(m::CreateThreadRequest{"c", "Er sagte \"ä\"\nok/", "b"}),
              "{\"category\":\"c\",\"title\":\"Er sagte \\\"\xC3\xA4\\\"\\nok/\",\"body\":\"b\"}");
}

TEST(RequestWriters, AppendsToTheBuffer) {
    // The buffer starts non-empty to show that write_record appends: the x must still be in front
    // afterwards.
    std::string out = "x";
    json::write_record(out, m::ReplyRequest{"a"});
    EXPECT_EQ(out, R"(x{"body":"a"})");
}

TEST(RequestWriters, WireNames) {
    using Reason = m::report_request::Reason;
    EXPECT_EQ(to_wire(Reason::Offensive), "OFFENSIVE");
    EXPECT_EQ(from_wire<Reason>("ILLEGAL"), Reason::Illegal);
    // Matching is case-sensitive, and an unknown name gives nullopt instead of a default reason.
    EXPECT_EQ(from_wire<Reason>("spam"), std::nullopt);
    EXPECT_EQ(to_wire(m::create_feedback_request::Source::Web), "WEB");
}

}  // namespace
