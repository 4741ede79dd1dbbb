// The page-side records of feedback, notifications, polls, news and roadmap: required fields in
// their check order, defaults, JSON key order, and date-times written in the offset sent.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "api_client/feedback/feedback.hpp"
#include "api_client/news/news.hpp"
#include "api_client/notifications/notifications.hpp"
#include "api_client/polls/polls.hpp"
#include "api_client/roadmap/roadmap.hpp"
#include "common/utf8.hpp"
#include "rest/json/read.hpp"

namespace {

namespace models = rest::models;

// Reads the service's JSON into its model, converts it, and gives the page JSON or "error: ...".
template <class Model, class Convert>
std::string converted(std::string_view service_json, Convert convert) {
    // Two prefixes keep the two ways to fail apart: "unreadable" comes from the JSON reader, as
    // for an unknown enum word, and "error" from the conversion, as for a required field that is
    // absent. A test that expects one of them also fixes which stage refuses the input.
    auto model = rest::json::from_str<Model>(service_json);
    if (!model) return "unreadable: " + model.error().to_string();
    // The model is moved into the conversion and must not be read after this line.
    auto record = convert(std::move(model).value());
    if (!record) return "error: " + record.error();
    using api_client::to_json;
    using api_client::news::to_json;
    using api_client::notifications::to_json;
    using api_client::polls::to_json;
    using api_client::roadmap::to_json;
    // The using declarations above put the overloads of several namespaces side by side, so this
    // one call picks the writer by the record's type. Comparing dumped text instead of parsed
    // values makes key order, explicit nulls and the spelling of times part of the expectation.
    return to_json(record.value()).dump();
}

// Holds plain pointers, so whoever builds a Case must keep its text alive while run_cases runs.
// String literals do so by themselves; text put together at run time needs care.
struct Case {
    const char* what;
    const char* service;
    const char* page;
};

// A mismatch does not stop the loop, because EXPECT_EQ records it and goes on; the trace then
// names the case it belongs to. Model cannot be deduced from the arguments, so callers spell it
// out.
template <class Model, class Convert>
void run_cases(const std::vector<Case>& cases, Convert convert) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(converted<Model>(c.service, convert), c.page);
    }
}

// The two times a feedback record requires, one in UTC and one at +02:00, so the feedback cases
// also show that Z is rewritten as +00:00 while another offset stays. A case about a missing time
// has to write its JSON without this tail.
constexpr const char* kFeedbackTail =
    R"("createdAt":"2024-05-01T10:00:00Z","lastMessageAt":"2024-05-02T08:00:00+02:00")";

// The comma is added only when there are fields, since an object that opens with a comma is not
// valid JSON.
std::string feedback_json(const std::string& fields) {
    return "{" + fields + (fields.empty() ? "" : ",") + kFeedbackTail + "}";
}

// Several inputs lack more than one field, and the answer then shows which check comes first:
// {"id":1,"gameId":1} has neither name nor status nor times, and the name is reported. Reordering
// the checks in to_my_feedback can therefore change these texts, and so can filling a gap in an
// input.
TEST(FeedbackRecords, MyFeedbackChecksInOrderAndFillsDefaults) {
    const std::string minimal = feedback_json(R"("id":7,"gameId":1,"gameName":"Ember Trail","status":"NEW")");
    // An explicit null has to act like an absent field: source becomes GAME and hasBundle false,
    // just as in the minimal record.
    const std::string nulls = feedback_json(
        R"("id":7,"gameId":1,"gameName":"Ember Trail","status":"READ","source":null,"versionName":null,"comment":null,"hasBundle":null)");
    // Required means present, not sensible: id -3, game id 0, an empty game name and -1 unread
    // replies go through unchanged. operatingSystem is sent but has no place in the page's record,
    // so the expected text leaves it out.
    const std::string full = feedback_json(
        R"("id":-3,"gameId":0,"gameName":"","versionName":"1.2.0","operatingSystem":"linux","source":"WEB","status":"DONE","comment":"Hallo","hasBundle":true,"messageCount":3,"unreadReplies":-1)");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {minimal,
         R"({"id":7,"gameId":1,"gameName":"Ember Trail","versionName":null,"source":"GAME","status":"NEW","createdAt":"2024-05-01T10:00:00+00:00","lastMessageAt":"2024-05-02T08:00:00+02:00","comment":null,"hasBundle":false,"messageCount":0,"unreadReplies":0})"},
        {nulls,
         R"({"id":7,"gameId":1,"gameName":"Ember Trail","versionName":null,"source":"GAME","status":"READ","createdAt":"2024-05-01T10:00:00+00:00","lastMessageAt":"2024-05-02T08:00:00+02:00","comment":null,"hasBundle":false,"messageCount":0,"unreadReplies":0})"},
        {full,
         R"({"id":-3,"gameId":0,"gameName":"","versionName":"1.2.0","source":"WEB","status":"DONE","createdAt":"2024-05-01T10:00:00+00:00","lastMessageAt":"2024-05-02T08:00:00+02:00","comment":"Hallo","hasBundle":true,"messageCount":3,"unreadReplies":-1})"},
        {R"({"gameId":1,"gameName":"x","status":"NEW"})", "error: Feedback response is missing an id"},
        {R"({"id":1,"gameName":"x","status":"NEW"})", "error: Feedback response is missing a game id"},
        {R"({"id":1,"gameId":1})", "error: Feedback response is missing a game name"},
        {R"({"id":1,"gameId":1,"gameName":"x"})", "error: Feedback response is missing a status"},
        {R"({"id":1,"gameId":1,"gameName":"x","status":"NEW","lastMessageAt":"2024-05-01T10:00:00Z"})",
         "error: Feedback response is missing a creation time"},
        {R"({"id":1,"gameId":1,"gameName":"x","status":"NEW","createdAt":"2024-05-01T10:00:00Z"})",
         "error: Feedback response is missing the time of the last message"},
    };
    for (const auto& [service, page] : cases) {
        SCOPED_TRACE(service);
        EXPECT_EQ(converted<models::MyFeedbackResponse>(service, api_client::feedback::to_my_feedback), page);
    }
}

TEST(FeedbackRecords, MessagesAndConversation) {
    // An empty body counts as present and is kept; only an absent one is refused. Without a team
    // flag the message is the player's, and the author's name is written as null rather than left
    // out. The input {"body":"x"} also lacks a time, so it shows the id being checked before the
    // time.
    run_cases<models::FeedbackMessageResponse>(
        {
            {"player's message by default", R"({"id":1,"body":"","createdAt":"2024-05-01T12:30:00.5+02:00"})",
             R"({"id":1,"team":false,"authorName":null,"body":"","createdAt":"2024-05-01T12:30:00.500+02:00"})"},
            {"team reply", R"({"id":2,"team":true,"authorName":"Mara","body":"Danke","createdAt":"2024-05-01T10:00:00Z"})",
             R"({"id":2,"team":true,"authorName":"Mara","body":"Danke","createdAt":"2024-05-01T10:00:00+00:00"})"},
            {"no id", R"({"body":"x"})", "error: Feedback message is missing an id"},
            {"no body", R"({"id":1,"createdAt":"2024-05-01T10:00:00Z"})", "error: Feedback message is missing a body"},
            {"no time", R"({"id":1,"body":"x"})", "error: Feedback message is missing a creation time"},
        },
        api_client::feedback::to_feedback_message);

    // A valid feedback and a valid message, so a refusal below can come only from the part that a
    // case leaves out or breaks.
    const std::string feedback = feedback_json(R"("id":7,"gameId":1,"gameName":"E","status":"NEW")");
    const std::string message = R"({"id":1,"body":"a","createdAt":"2024-05-01T10:00:00Z"})";
    // The service text here is a temporary string, and the Case keeps only its c_str(). The
    // pointer stays valid because the temporary lives until the end of the full expression, which
    // is the whole run_cases call. Moving the list into a named vector first would leave the
    // pointer dangling.
    run_cases<models::MyFeedbackDetailResponse>(
        {
            {"messages absent", ("{\"feedback\":" + feedback + "}").c_str(),
             R"({"feedback":{"id":7,"gameId":1,"gameName":"E","versionName":null,"source":"GAME","status":"NEW","createdAt":"2024-05-01T10:00:00+00:00","lastMessageAt":"2024-05-02T08:00:00+02:00","comment":null,"hasBundle":false,"messageCount":0,"unreadReplies":0},"messages":[]})"},
        },
        api_client::feedback::to_my_feedback_detail);
    // A null list gives the same empty array as an absent one. Only that fragment is searched for,
    // as the feedback part was compared in full above.
    EXPECT_EQ(converted<models::MyFeedbackDetailResponse>("{\"feedback\":" + feedback + ",\"messages\":null}",
                                                          api_client::feedback::to_my_feedback_detail)
                  .find(R"("messages":[])") != std::string::npos,
              true);
    // One bad message refuses the whole conversation: the first converts, the second has no body,
    // and its own error text comes out unchanged instead of a shortened list.
    EXPECT_EQ(converted<models::MyFeedbackDetailResponse>(
                  "{\"feedback\":" + feedback + ",\"messages\":[" + message + R"(,{"id":2,"createdAt":"2024-05-01T10:00:00Z"}]})",
                  api_client::feedback::to_my_feedback_detail),
              "error: Feedback message is missing a body");
    // The feedback has no fallback, even when the messages beside it are valid.
    EXPECT_EQ(converted<models::MyFeedbackDetailResponse>("{\"messages\":[" + message + "]}",
                                                          api_client::feedback::to_my_feedback_detail),
              "error: Feedback response is missing the feedback");
}

TEST(DateTimeText, ReprintedInTheOffsetSent) {
    // Through a feedback message, which writes one time and nothing else that varies.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00+00:00"},
        {"2024-05-01T10:00:00z", "2024-05-01T10:00:00+00:00"},
        {"2024-05-01T10:00:00-00:00", "2024-05-01T10:00:00+00:00"},
        {"2024-05-01T12:30:00.250+02:00", "2024-05-01T12:30:00.250+02:00"},
        {"2024-05-01T12:30:00.000+02:00", "2024-05-01T12:30:00+02:00"},
        {"2024-05-01T12:30:00.5+02:00", "2024-05-01T12:30:00.500+02:00"},
        {"2024-05-01T12:30:00.000001+02:00", "2024-05-01T12:30:00.000001+02:00"},
        {"2024-05-01T12:30:00.123456+02:00", "2024-05-01T12:30:00.123456+02:00"},
        {"2024-05-01T12:30:00.1234567-09:30", "2024-05-01T12:30:00.123456700-09:30"},
        {"2024-05-01T12:30:00.000000001+05:45", "2024-05-01T12:30:00.000000001+05:45"},
        {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60+00:00"},
        {"2016-12-31T23:59:60.5+00:00", "2016-12-31T23:59:60.500+00:00"},
        {"2025-01-31T23:59:59-23:59", "2025-01-31T23:59:59-23:59"},
    };
    for (const auto& [sent, written] : cases) {
        SCOPED_TRACE(sent);
        // The time is spliced in without escaping, which works because a date-time holds neither
        // quotes nor backslashes. The sum has to start from a std::string, as two character
        // pointers cannot be added.
        const std::string json = std::string(R"({"id":1,"body":"b","createdAt":")") + sent + "\"}";
        EXPECT_EQ(converted<models::FeedbackMessageResponse>(json, api_client::feedback::to_feedback_message),
                  std::string(R"({"id":1,"team":false,"authorName":null,"body":"b","createdAt":")") + written + "\"}");
    }
}

// A missing game id and a missing slug share one text about the game. An unknown kind does not get
// as far as the conversion: the reader refuses it and reports where the word ends, so in
// {"id":1,"kind":"SOMETHING"} column 26 is the closing quote of the value.
TEST(NotificationRecords, EntryChecksInOrderAndFillsDefaults) {
    // Has neither braces nor a time: the lambda below adds the braces, and each case brings its
    // own time or shows what happens without one. The extra text must begin with a comma.
    const char* base = R"("id":5,"kind":"NEWS_POST","gameId":1,"gameSlug":"ember-trail","gameName":"Ember Trail","text":"Neu")";
    auto with = [&](const std::string& extra) { return "{" + std::string(base) + extra + "}"; };
    // Only updatedAt serves as the time: createdAt alone is refused, and where both are sent
    // createdAt leaves no trace in the result. subjectTitle, actorName and detail are dropped too.
    // count falls back to 1 when absent or null, yet a sent 0 stays 0, so the fallback has to test
    // for presence and not for zero.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {with(R"(,"updatedAt":"2024-05-01T10:00:00Z","createdAt":"2024-04-01T10:00:00Z","subjectTitle":"t","actorName":"a","detail":"d")"),
         R"({"id":5,"kind":"NEWS_POST","gameId":1,"gameSlug":"ember-trail","gameName":"Ember Trail","text":"Neu","subjectId":null,"subjectKey":null,"count":1,"path":null,"read":false,"updatedAt":"2024-05-01T10:00:00+00:00"})"},
        {with(R"(,"count":null,"read":true,"subjectId":12,"subjectKey":"k","path":"/p","updatedAt":"2024-05-01T10:00:00.5+02:00")"),
         R"({"id":5,"kind":"NEWS_POST","gameId":1,"gameSlug":"ember-trail","gameName":"Ember Trail","text":"Neu","subjectId":12,"subjectKey":"k","count":1,"path":"/p","read":true,"updatedAt":"2024-05-01T10:00:00.500+02:00"})"},
        {with(R"(,"count":0,"updatedAt":"2024-05-01T10:00:00Z")").replace(0, 1, "{"),
         R"({"id":5,"kind":"NEWS_POST","gameId":1,"gameSlug":"ember-trail","gameName":"Ember Trail","text":"Neu","subjectId":null,"subjectKey":null,"count":0,"path":null,"read":false,"updatedAt":"2024-05-01T10:00:00+00:00"})"},
        {R"({"kind":"POLL","gameId":1})", "error: Notification response is missing its id"},
        {R"({"id":1,"gameId":1,"text":"x"})", "error: Notification response is missing its kind"},
        {R"({"id":1,"kind":"POLL","gameId":1,"gameName":"E","text":"x","updatedAt":"2024-05-01T10:00:00Z"})",
         "error: Notification response is missing its game"},
        {R"({"id":1,"kind":"POLL","gameSlug":"e","gameName":"E","text":"x"})", "error: Notification response is missing its game"},
        {R"({"id":1,"kind":"POLL","gameId":1,"gameSlug":"e","gameName":"E","updatedAt":"2024-05-01T10:00:00Z"})",
         "error: Notification response is missing its text"},
        {with(R"(,"createdAt":"2024-05-01T10:00:00Z")"), "error: Notification response is missing its time"},
        {R"({"id":1,"kind":"SOMETHING"})",
         "unreadable: unknown variant `SOMETHING`, expected one of `FEEDBACK_REPLY`, `FEEDBACK_DONE`, `FORUM_REPLY`, "
         "`IDEA_STATUS`, `NEWS_POST`, `RELEASE`, `POLL` at line 1 column 26"},
    };
    for (const auto& [service, page] : cases) {
        SCOPED_TRACE(service);
        EXPECT_EQ(converted<models::NotificationResponse>(service, api_client::notifications::to_notification), page);
    }
}

TEST(NotificationRecords, PageFallsBackToTheRequest) {
    // Plays a request for page 2 with 20 entries. The inner lambda is needed because converted
    // hands over the model alone, while to_notification_page also takes the requested page and
    // size.
    auto page_of = [](std::string_view json) {
        return converted<models::NotificationPageResponse>(json, [](models::NotificationPageResponse r) {
            return api_client::notifications::to_notification_page(std::move(r), 2, 20);
        });
    };
    EXPECT_EQ(page_of("{}"), R"({"entries":[],"unread":0,"page":2,"size":20,"total":0})");
    // Page 0 is a value the service sent, so it wins over the requested 2; a fallback that tested
    // for zero would print 2 here.
    EXPECT_EQ(page_of(R"({"entries":null,"unread":4,"page":0,"size":5,"total":35})"),
              R"({"entries":[],"unread":4,"page":0,"size":5,"total":35})");
    // The first entry is complete; the second has only an id, and that refuses the page as a
    // whole.
    EXPECT_EQ(page_of(R"({"entries":[{"id":1,"kind":"POLL","gameId":1,"gameSlug":"e","gameName":"E","text":"t","updatedAt":"2024-05-01T10:00:00Z"},{"id":2}]})"),
              "error: Notification response is missing its kind");
}

// Complete up to the answers, but without open and resultsVisibility, two required settings that
// are checked later, so a case can add or omit them.
constexpr const char* kPollHead = R"("key":"k","question":"Q?","kind":"SINGLE","options":[{"key":"a","label":"A"}])";

std::string poll_json(const std::string& extra) { return "{" + std::string(kPollHead) + extra + "}"; }

// Inputs with two gaps pin the order of the late checks. With open absent and an answer label
// missing inside results, the missing open is reported; with open present, that label comes up
// before the absent results setting. An empty options list is accepted, while an absent one is
// refused.
TEST(PollRecords, ChecksInOrderAndFillsDefaults) {
    // Absent results stay null, whereas an empty results object becomes zero participants with an
    // empty list, so the page can tell the two apart. An answer sent without votes gets 0, as
    // option a does beside option b with 2.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {poll_json(R"(,"open":true,"resultsVisibility":"AFTER_ANSWER")"),
         R"({"key":"k","question":"Q?","description":null,"kind":"SINGLE","options":[{"key":"a","label":"A"}],"allowComment":false,"opensAt":null,"closesAt":null,"open":true,"trigger":null,"answered":false,"dismissed":false,"results":null,"resultsVisibility":"AFTER_ANSWER"})"},
        {R"({"key":"k","question":"Q?","description":"D","kind":"MULTIPLE","options":[],"allowComment":true,"opensAt":"2024-05-01T00:00:00+02:00","closesAt":"2024-06-01T00:00:00Z","open":false,"trigger":"LEVEL_END","answered":true,"dismissed":true,"results":{},"resultsVisibility":"HIDDEN"})",
         R"({"key":"k","question":"Q?","description":"D","kind":"MULTIPLE","options":[],"allowComment":true,"opensAt":"2024-05-01T00:00:00+02:00","closesAt":"2024-06-01T00:00:00+00:00","open":false,"trigger":"LEVEL_END","answered":true,"dismissed":true,"results":{"participants":0,"options":[]},"resultsVisibility":"HIDDEN"})"},
        {poll_json(R"(,"open":true,"results":{"participants":3,"options":[{"key":"a","label":"A"},{"key":"b","label":"B","votes":2}]},"resultsVisibility":"AFTER_CLOSE")"),
         R"({"key":"k","question":"Q?","description":null,"kind":"SINGLE","options":[{"key":"a","label":"A"}],"allowComment":false,"opensAt":null,"closesAt":null,"open":true,"trigger":null,"answered":false,"dismissed":false,"results":{"participants":3,"options":[{"key":"a","label":"A","votes":0},{"key":"b","label":"B","votes":2}]},"resultsVisibility":"AFTER_CLOSE"})"},
        {R"({"question":"Q?"})", "error: Poll response is missing its key"},
        {R"({"key":"k","kind":"SINGLE"})", "error: Poll response is missing its question"},
        {R"({"key":"k","question":"Q"})", "error: Poll response is missing its kind"},
        {R"({"key":"k","question":"Q","kind":"SINGLE","open":true})", "error: Poll response is missing its answers"},
        {R"({"key":"k","question":"Q","kind":"SINGLE","options":[{"label":"A"}]})", "error: Poll response is missing an answer key"},
        {R"({"key":"k","question":"Q","kind":"SINGLE","options":[{"key":"a"}]})", "error: Poll response is missing an answer label"},
        {poll_json(R"(,"resultsVisibility":"HIDDEN","results":{"options":[{"key":"a"}]})"),
         "error: Poll response is missing whether it is open"},
        {poll_json(R"(,"open":true,"results":{"options":[{"key":"a"}]})"), "error: Poll response is missing an answer label"},
        {poll_json(R"(,"open":true)"), "error: Poll response is missing its results setting"},
    };
    for (const auto& [service, page] : cases) {
        SCOPED_TRACE(service);
        EXPECT_EQ(converted<models::GamePollResponse>(service, api_client::polls::to_poll), page);
    }
}

// White space is decided by code point, not by byte: in UTF-8, 0x85 and 0xA0 take two bytes each
// and 0x3000 takes three. Both loops test the predicate together with its effect on a
// one-character comment, so the two cannot drift apart.
TEST(PollComment, AllTwentyFiveWhiteSpaceCodePointsMakeNoComment) {
    const std::vector<std::uint32_t> white_space = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                                    0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                                    0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                                    0x2029, 0x202F, 0x205F, 0x3000};
    // Guards the table itself: a code point lost in an edit would otherwise shrink the test
    // unnoticed.
    ASSERT_EQ(white_space.size(), 25u);
    std::string all;
    for (auto cp : white_space) {
        SCOPED_TRACE(cp);
        EXPECT_TRUE(common::is_white_space(cp));
        std::string one;
        common::append_utf8(one, cp);
        EXPECT_EQ(api_client::polls::effective_comment(one), std::nullopt);
        // Collected for the check after the loop, where one comment mixes characters of one, two
        // and three bytes.
        all += one;
    }
    EXPECT_EQ(api_client::polls::effective_comment(all), std::nullopt);
    // Look-alikes that are not White_Space: zero-width space, word joiner, BOM, Mongolian vowel separator.
    for (std::uint32_t cp : {0x200Bu, 0x2060u, 0xFEFFu, 0x180Eu, 0x1Cu, 0x00u}) {
        // U+0000 becomes a string of one byte, not an empty one, so it has to come back as a
        // comment; code that stopped at the NUL would take it for empty.
        SCOPED_TRACE(cp);
        EXPECT_FALSE(common::is_white_space(cp));
        std::string one;
        common::append_utf8(one, cp);
        EXPECT_EQ(api_client::polls::effective_comment(one), one);
    }
    EXPECT_EQ(api_client::polls::effective_comment(std::nullopt), std::nullopt);
    EXPECT_EQ(api_client::polls::effective_comment(std::string()), std::nullopt);
    // Nothing is trimmed: the check only decides between the whole comment and none, so the spaces
    // around the word survive.
    EXPECT_EQ(api_client::polls::effective_comment(std::string(" gut ")), " gut ");
    // The bytes E3 80 80 are U+3000; one letter after them is enough to keep the comment, leading
    // space included.
    EXPECT_EQ(api_client::polls::effective_comment(std::string("\xE3\x80\x80x")), "\xE3\x80\x80x");
}

TEST(NewsRecords, EntriesPagesAndPosts) {
    // An empty text stays empty and an absent one becomes null, whereas platforms is an array in
    // either case, empty when the field is absent or null. VIDEO is refused by the reader, so the
    // date that is missing as well is not mentioned; column 15 is the closing quote of the word.
    run_cases<models::NewsEntryResponse>(
        {
            {"release without slug", R"({"type":"RELEASE","versionName":"1.4","releaseNotes":"- neu","date":"2024-05-01T10:00:00Z"})",
             R"({"type":"RELEASE","slug":null,"title":null,"summary":null,"versionName":"1.4","platforms":[],"releaseNotes":"- neu","date":"2024-05-01T10:00:00+00:00"})"},
            {"empty texts stay", R"({"type":"POST","slug":"","title":"","summary":"","platforms":null,"date":"2024-05-01T12:30:00.250+02:00"})",
             R"({"type":"POST","slug":"","title":"","summary":"","versionName":null,"platforms":[],"releaseNotes":null,"date":"2024-05-01T12:30:00.250+02:00"})"},
            {"platforms kept in order", R"({"type":"RELEASE","slug":null,"platforms":["windows","linux"],"date":"2024-05-01T10:00:00Z"})",
             R"({"type":"RELEASE","slug":null,"title":null,"summary":null,"versionName":null,"platforms":["windows","linux"],"releaseNotes":null,"date":"2024-05-01T10:00:00+00:00"})"},
            {"no type", R"({"date":"2024-05-01T10:00:00Z"})", "error: News entry is missing its type"},
            {"no date", R"({"type":"POST"})", "error: News entry is missing a date"},
            {"unknown type", R"({"type":"VIDEO"})", "unreadable: unknown variant `VIDEO`, expected `POST` or `RELEASE` at line 1 column 15"},
        },
        api_client::news::to_news_entry);

    // The same arrangement as for notifications, here with page 2 and size 10 as the request to
    // fall back on.
    auto page_of = [](std::string_view json) {
        return converted<models::NewsPageResponse>(json, [](models::NewsPageResponse r) {
            return api_client::news::to_news_page(std::move(r), 2, 10);
        });
    };
    EXPECT_EQ(page_of("{}"), R"({"entries":[],"page":2,"size":10,"total":0})");
    EXPECT_EQ(page_of(R"({"page":3,"size":4,"total":9})"), R"({"entries":[],"page":3,"size":4,"total":9})");
    // Two good entries do not save the page: the third has no date, and its error replaces the
    // whole result.
    EXPECT_EQ(page_of(R"({"entries":[{"type":"POST","date":"2024-05-01T10:00:00Z"},{"type":"POST","date":"2024-05-01T10:00:00Z"},{"type":"POST"}]})"),
              "error: News entry is missing a date");

    // The defaults differ within one post: an absent summary or body becomes an empty string, but
    // versionName, releaseNotes and updatedAt become null. Slug, title and publication time have
    // no fallback and are checked in that order: {} names the slug, {"slug":"s"} the title.
    run_cases<models::NewsPostResponse>(
        {
            {"defaults", R"({"slug":"s","title":"T","publishedAt":"2024-05-01T10:00:00Z"})",
             R"({"slug":"s","title":"T","summary":"","body":"","versionName":null,"platforms":[],"releaseNotes":null,"publishedAt":"2024-05-01T10:00:00+00:00","updatedAt":null})"},
            {"full", R"({"slug":"s","title":"T","summary":"S","body":"B","versionName":"1.2","platforms":["linux"],"releaseNotes":"R","publishedAt":"2024-05-01T10:00:00+01:00","updatedAt":"2024-05-02T10:00:00.123+01:00"})",
             R"({"slug":"s","title":"T","summary":"S","body":"B","versionName":"1.2","platforms":["linux"],"releaseNotes":"R","publishedAt":"2024-05-01T10:00:00+01:00","updatedAt":"2024-05-02T10:00:00.123+01:00"})"},
            {"slug first", "{}", "error: News post is missing a slug"},
            {"title", R"({"slug":"s"})", "error: News post is missing a title"},
            {"time", R"({"slug":"s","title":"T"})", "error: News post is missing its publication time"},
        },
        api_client::news::to_news_post);
}

TEST(RoadmapRecords, MilestonesItemsAndIdeas) {
    // An empty object is a valid roadmap. Further down, an absent or null status becomes PLANNED,
    // an idea without slug or votes gets an empty slug and 0, and an empty target or description
    // is kept apart from an absent one, which is null. Milestones are converted before the later
    // list: where the second milestone lacks a key and a later item lacks a title, the key is
    // reported. Items in both places give the same error texts, without naming the place.
    run_cases<models::RoadmapResponse>(
        {
            {"empty", "{}", R"({"milestones":[],"later":[],"updatedAt":null})"},
            {"defaults", R"({"milestones":[{"key":"m","title":"M","target":"","items":[{"key":"i","title":"I","ideas":[{"threadId":4,"title":"Idee"}]}]}],"later":[{"key":"l","title":"L","status":null}],"updatedAt":"2025-01-31T23:59:59Z"})",
             R"({"milestones":[{"key":"m","title":"M","target":"","description":null,"status":"PLANNED","versionName":null,"items":[{"key":"i","title":"I","description":null,"status":"PLANNED","ideas":[{"threadId":4,"slug":"","title":"Idee","voteCount":0}]}]}],"later":[{"key":"l","title":"L","description":null,"status":"PLANNED","ideas":[]}],"updatedAt":"2025-01-31T23:59:59+00:00"})"},
            {"statuses kept", R"({"milestones":[{"key":"m","title":"M","status":"DROPPED","versionName":"1.2","description":"d","items":[{"key":"i","title":"I","status":"IN_PROGRESS","description":""}]}]})",
             R"({"milestones":[{"key":"m","title":"M","target":null,"description":"d","status":"DROPPED","versionName":"1.2","items":[{"key":"i","title":"I","description":"","status":"IN_PROGRESS","ideas":[]}]}],"later":[],"updatedAt":null})"},
            {"idea checks thread first", R"({"later":[{"key":"l","title":"L","ideas":[{}]}]})",
             "error: Linked idea is missing its thread"},
            {"second idea without title", R"({"later":[{"key":"l","title":"L","ideas":[{"threadId":1,"title":"a"},{"threadId":2}]}]})",
             "error: Linked idea is missing a title"},
            {"milestones before later", R"({"milestones":[{"key":"a","title":"A"},{"title":"B"}],"later":[{"key":"l"}]})",
             "error: Roadmap milestone is missing a key"},
            {"milestone title", R"({"milestones":[{"key":"a"}]})", "error: Roadmap milestone is missing a title"},
            {"item of a milestone", R"({"milestones":[{"key":"a","title":"A","items":[{"title":"x"}]}]})",
             "error: Roadmap item is missing a key"},
            {"later item title", R"({"later":[{"key":"l"}]})", "error: Roadmap item is missing a title"},
        },
        api_client::roadmap::to_roadmap);
}

}  // namespace
