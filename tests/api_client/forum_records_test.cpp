// The forum's page records: required fields in their order, defaults, key order and date-time text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "api_client/forum/records.hpp"
#include "rest/json/read.hpp"
#include "rest/json/write.hpp"

namespace {

namespace forum = api_client::forum;
namespace models = rest::models;

// The service's answer text, read like the REST layer reads it, converted, and written again.
template <class Model, class Convert>
common::Result<std::string, std::string> convert(std::string_view text, Convert convert) {
    // A reading error gets its own prefix, so a case that expects a missing field fails visibly
    // when the JSON itself could not be read.
    auto record = rest::json::from_str<Model>(text);
    if (!record) return common::err("unreadable: " + record.error().to_string());
    // Inside this body the parameter hides the template of the same name, so this calls the
    // converter that was passed in and does not recurse. The record is moved in and must not be
    // used afterwards.
    auto converted = convert(std::move(record).value());
    // The converter's message is passed on unchanged, which lets the tests compare the whole text.
    if (!converted) return common::err(std::move(converted).error());
    return forum::command_result_body(converted.value());
}

// Members without the outer braces, so that json() can join them with others. Both values reappear
// unchanged in the expected output.
constexpr const char* kAuthor = R"("author":{"name":"Mara","team":false})";
// The two times differ on purpose: the first is written back with +00:00 in place of Z, the second
// keeps its +02:00.
constexpr const char* kTimes = R"("createdAt":"2024-05-01T10:00:00Z","lastActivityAt":"2024-05-02T11:30:00+02:00")";

// Joins up to three member fragments with commas and puts braces around them. Empty fragments are
// skipped, so json(a, "", c) gives {a,c} without a doubled comma. One fragment may hold several
// members if it already has the commas between them.
std::string json(std::string_view a, std::string_view b = "", std::string_view c = "") {
    std::string out = "{";
    for (auto part : {a, b, c}) {
        if (part.empty()) continue;
        // A length of 1 means that only the opening brace is there, so the first fragment that is
        // not empty gets no comma before it.
        if (out.size() > 1) out += ',';
        out += part;
    }
    return out + "}";
}

// One input that must be refused. The text is an owning string because many cases are put together
// at run time, while the fragment is just the end of the message, after the prefix that
// expect_refusals adds.
struct Refusal {
    const char* what;
    std::string text;
    const char* fragment;
};

// Model has to be named by the caller, since it appears in no parameter; Convert is deduced. The
// same converter is used for each case, so it must not depend on state left by an earlier one.
template <class Model, class Convert>
void expect_refusals(Convert convert_fn, std::initializer_list<Refusal> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = convert<Model>(c.text, convert_fn);
        // An accepted input ends the helper here, because error() on the next line needs a failed
        // result. The return leaves only this helper: the calling test goes on with its own
        // checks.
        ASSERT_FALSE(result) << result.value();
        // The full message is compared, so a refusal for a different missing field also fails the
        // case.
        EXPECT_EQ(result.error(), std::string("Forum response is missing ") + c.fragment);
    }
}

TEST(ForumRecords, CategoryRequiredFieldsAndDefaults) {
    expect_refusals<models::ForumCategoryResponse>(
        forum::to_forum_category,
        {
            {"nothing: the slug first", "{}", "a category slug"},
            {"null slug counts as missing", R"({"slug":null,"name":"Ideen"})", "a category slug"},
            {"no name", R"({"slug":"ideen"})", "a category name"},
        });
    // The defaults differ by field: description becomes an empty string, kind becomes IDEAS and
    // threadCount 0, while lastActivityAt is written as null with its key kept.
    EXPECT_EQ(convert<models::ForumCategoryResponse>(R"({"slug":"ideen","name":"Ideen"})", forum::to_forum_category)
                  .value(),
              R"({"slug":"ideen","name":"Ideen","description":"","kind":"IDEAS","threadCount":0,"lastActivityAt":null})");
    // The keys come in exactly the reverse of the written order, which shows that the output order
    // belongs to the record and not to the input. Empty slug and name are accepted, since only
    // absent or null counts as missing, and a count of -3 passes without a range check.
    EXPECT_EQ(convert<models::ForumCategoryResponse>(
                  R"({"lastActivityAt":"2024-05-01T10:00:00.5+02:00","threadCount":-3,"kind":"DISCUSSION",)"
                  R"("description":"Alles","name":"","slug":""})",
                  forum::to_forum_category)
                  .value(),
              R"({"slug":"","name":"","description":"Alles","kind":"DISCUSSION","threadCount":-3,)"
              R"("lastActivityAt":"2024-05-01T10:00:00.500+02:00"})");
}

TEST(ForumRecords, ThreadSummaryRequiredFieldsInOrder) {
    // Each case supplies what the one before it lacked, which fixes the order of the checks: id,
    // category, title, author, creation time, last activity. The case without a creation time also
    // has no last activity, yet the creation time is the one reported.
    expect_refusals<models::ForumThreadSummaryResponse>(
        forum::to_forum_thread_summary,
        {
            {"nothing: the id first", "{}", "a thread id"},
            {"no slug is fine, no category is not", R"({"id":1,"title":"T"})", "the thread's category"},
            {"no title", R"({"id":1,"categorySlug":"ideen"})", "a thread title"},
            {"no author", json(R"("id":1,"categorySlug":"c","title":"T")", kTimes), "an author"},
            {"no creation time", R"({"id":1,"categorySlug":"c","title":"T","author":{}})",
             "the thread's creation time"},
            {"no last activity",
             R"({"id":1,"categorySlug":"c","title":"T","author":{},"createdAt":"2024-05-01T10:00:00Z"})",
             "the thread's last activity"},
        });
    // An empty author object is enough: it is written with a null name and team false. An explicit
    // null ideaStatus gives the same output as an absent one, and the negative id is kept as sent.
    auto minimal = convert<models::ForumThreadSummaryResponse>(
        json(R"("id":-4,"categorySlug":"c","title":"T","author":{})", kTimes, R"("ideaStatus":null)"),
        forum::to_forum_thread_summary);
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_EQ(minimal.value(),
              R"({"id":-4,"slug":"","categorySlug":"c","title":"T","author":{"name":null,"team":false},)"
              R"("state":"VISIBLE","createdAt":"2024-05-01T10:00:00+00:00","lastActivityAt":"2024-05-02T11:30:00+02:00",)"
              R"("replyCount":0,"voteCount":0,"ideaStatus":null,"pinned":false,"locked":false})");
    // The members are shuffled again and each optional one is set, so a default written in place
    // of a sent value would show. The std::string around kAuthor is needed because two character
    // pointers cannot be added; the temporary lives until the call is over, so json() can view it.
    auto full = convert<models::ForumThreadSummaryResponse>(
        json(R"("locked":true,"pinned":true,"ideaStatus":"UNDER_REVIEW","voteCount":9,"replyCount":3,"state":"HIDDEN")",
             kTimes, std::string(kAuthor) + R"(,"title":"T","categorySlug":"c","slug":"t-1","id":1)"),
        forum::to_forum_thread_summary);
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full.value(),
              R"({"id":1,"slug":"t-1","categorySlug":"c","title":"T","author":{"name":"Mara","team":false},)"
              R"("state":"HIDDEN","createdAt":"2024-05-01T10:00:00+00:00","lastActivityAt":"2024-05-02T11:30:00+02:00",)"
              R"("replyCount":3,"voteCount":9,"ideaStatus":"UNDER_REVIEW","pinned":true,"locked":true})");
}

TEST(ForumRecords, ThreadDetailRequiredFieldsInOrder) {
    // Only slug and name are given, so the expected outputs that use this fragment show the
    // default kind IDEAS.
    const std::string category = R"("category":{"slug":"ideen","name":"Ideen"})";
    // Unlike the summary, the detail looks for the category before the id: an empty object is
    // refused for the category. A roadmap item may be absent, but once it is there it needs both a
    // key and a title, and its refusal fails the whole thread.
    expect_refusals<models::ForumThreadDetailResponse>(
        forum::to_forum_thread_detail,
        {
            {"no category and no id: the category first", "{}", "the thread's category"},
            {"no id", json(category), "a thread id"},
            {"category without slug", R"({"id":1,"category":{"name":"Ideen"}})", "a category slug"},
            {"category without name", R"({"id":1,"category":{"slug":"ideen"}})", "a category name"},
            {"no author", json(R"("id":1)", category, kTimes), "an author"},
            {"no creation time", json(R"("id":1,"author":{})", category), "the thread's creation time"},
            {"no last activity", json(R"("id":1,"author":{},"createdAt":"2024-05-01T10:00:00Z")", category),
             "the thread's last activity"},
            {"roadmap item without key", json(R"("id":1,"author":{},"roadmapItem":{"title":"R"})", category, kTimes),
             "a roadmap key"},
            {"roadmap item with a key but no title",
             json(R"("id":1,"author":{},"roadmapItem":{"key":"R-1"})", category, kTimes), "a roadmap title"},
        });
    // No title is sent and the record is still accepted, with title and body written as null; the
    // summary refuses the same gap. The nested category is written with slug, name and kind only,
    // without the description, count and activity of a full category.
    auto minimal = convert<models::ForumThreadDetailResponse>(json(R"("id":1,"author":{"name":null})", category, kTimes),
                                                             forum::to_forum_thread_detail);
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_EQ(minimal.value(),
              R"({"id":1,"slug":"","category":{"slug":"ideen","name":"Ideen","kind":"IDEAS"},"title":null,"body":null,)"
              R"("author":{"name":null,"team":false},"state":"VISIBLE","createdAt":"2024-05-01T10:00:00+00:00",)"
              R"("editedAt":null,"lastActivityAt":"2024-05-02T11:30:00+02:00","replyCount":0,"voteCount":0,)"
              R"("ideaStatus":null,"roadmapItem":null,"pinned":false,"locked":false,"mine":false,"moderationReason":null})");
    // The edit time has six fraction digits and an offset of -05:30, and both must come back
    // unchanged. Here kAuthor and kTimes are joined by hand because json() takes no more than
    // three fragments.
    auto full = convert<models::ForumThreadDetailResponse>(
        json(R"("id":2,"slug":"s","category":{"slug":"c","name":"C","kind":"DISCUSSION"},"title":"T","body":"B")",
             std::string(kAuthor) + "," + kTimes,
             R"("state":"REMOVED","editedAt":"2024-05-03T00:00:00.123456-05:30","replyCount":1,"voteCount":2,)"
             R"("ideaStatus":"DONE","roadmapItem":{"key":"R-1","title":"Karten"},"pinned":true,"locked":true,)"
             R"("mine":true,"moderationReason":"Spam")"),
        forum::to_forum_thread_detail);
    ASSERT_TRUE(full) << full.error();
    // The roadmap item was sent without a status, so PLANNED in the expected text is its default.
    EXPECT_EQ(full.value(),
              R"({"id":2,"slug":"s","category":{"slug":"c","name":"C","kind":"DISCUSSION"},"title":"T","body":"B",)"
              R"("author":{"name":"Mara","team":false},"state":"REMOVED","createdAt":"2024-05-01T10:00:00+00:00",)"
              R"("editedAt":"2024-05-03T00:00:00.123456-05:30","lastActivityAt":"2024-05-02T11:30:00+02:00",)"
              R"("replyCount":1,"voteCount":2,"ideaStatus":"DONE","roadmapItem":{"key":"R-1","title":"Karten",)"
              R"("status":"PLANNED"},"pinned":true,"locked":true,"mine":true,"moderationReason":"Spam"})");
}

TEST(ForumRecords, ReplyRequiredFieldsAndKeyOrder) {
    // The order is id, author, creation time. A missing body is no reason to refuse a reply.
    expect_refusals<models::ForumReplyResponse>(
        forum::to_forum_reply, {
                                   {"nothing: the id first", "{}", "a reply id"},
                                   {"no author", R"({"id":1,"createdAt":"2024-05-01T10:00:00Z"})", "an author"},
                                   {"no creation time", R"({"id":1,"author":{}})", "the reply's creation time"},
                               });
    // Again the keys are sent in another order than they are written. The absent body, editedAt
    // and moderationReason appear as null instead of being left out.
    EXPECT_EQ(convert<models::ForumReplyResponse>(R"({"createdAt":"2024-05-01T10:00:00Z","author":{},"id":5})",
                                                  forum::to_forum_reply)
                  .value(),
              R"({"id":5,"author":{"name":null,"team":false},"body":null,"state":"VISIBLE",)"
              R"("createdAt":"2024-05-01T10:00:00+00:00","editedAt":null,"mine":false,"moderationReason":null})");
}

TEST(ForumRecords, ThreadWithRepliesAndViewer) {
    // This is a member with its key, while reply below is a complete object, so the cases add the
    // outer braces and the array brackets themselves.
    const std::string thread =
        R"("thread":{"id":1,"category":{"slug":"c","name":"C"},"author":{},)" + std::string(kTimes) + "}";
    const std::string reply = R"({"id":7,"author":{},"createdAt":"2024-05-01T10:00:00Z"})";
    // The second case has two faults, a thread without id and a reply without time. The message
    // names the thread id, so the thread is converted before the replies. In the third case the
    // first reply is fine and the second is not, and the whole answer is refused with no partial
    // list.
    expect_refusals<models::ForumThreadResponse>(
        forum::to_forum_thread,
        {
            {"no thread", R"({"replies":[]})", "the thread"},
            {"thread without id before a broken reply: the thread first",
             R"({"thread":{"category":{"slug":"c","name":"C"}},"replies":[)" + reply + R"(,{"id":8,"author":{}}]})",
             "a thread id"},
            {"second reply without creation time", "{" + thread + R"(,"replies":[)" + reply + R"(,{"id":8,"author":{}}]})",
             "the reply's creation time"},
        });
    auto minimal = convert<models::ForumThreadResponse>("{" + thread + "}", forum::to_forum_thread);
    ASSERT_TRUE(minimal) << minimal.error();
    // ordered_json keeps the keys in the order of the text, so the last element is the key that
    // was written last.
    auto written = nlohmann::ordered_json::parse(minimal.value());
    EXPECT_EQ(written["replies"], nlohmann::ordered_json::array());
    EXPECT_EQ(written["page"], 0);
    // Without paging data in the answer the page is 0, the size 50 and the total 0; this converter
    // takes no requested values to fall back on.
    EXPECT_EQ(written["size"], 50);
    EXPECT_EQ(written["total"], 0);
    EXPECT_TRUE(written["viewer"].is_null());
    EXPECT_EQ(std::prev(written.end()).key(), "viewer");

    auto full = convert<models::ForumThreadResponse>(
        "{" + thread + R"(,"replies":[)" + reply + R"(],"page":2,"size":10,"total":21,"viewer":{"canVote":true}})",
        forum::to_forum_thread);
    ASSERT_TRUE(full) << full.error();
    written = nlohmann::ordered_json::parse(full.value());
    EXPECT_EQ(written["replies"].size(), 1u);
    EXPECT_EQ(written["replies"][0]["id"], 7);
    EXPECT_EQ(written["page"], 2);
    EXPECT_EQ(written["size"], 10);
    EXPECT_EQ(written["total"], 21);
    // Only canVote was sent, so the other three members show the viewer's defaults. Comparing the
    // dumped text checks their order as well.
    EXPECT_EQ(written["viewer"].dump(), R"({"canReply":false,"cannotReplyReason":null,"canVote":true,"voted":false})");
}

TEST(ForumRecords, OverviewAndCategoryPage) {
    // Both lists may be absent and are then written as empty arrays, not as null.
    EXPECT_EQ(convert<models::ForumOverviewResponse>("{}", forum::to_forum_overview).value(),
              R"({"categories":[],"latest":[]})");
    // A broken category fails before the threads are looked at.
    auto broken = convert<models::ForumOverviewResponse>(
        R"({"categories":[{"slug":"a","name":"A"},{"slug":"b","name":"B"},{"slug":"c"}],"latest":[{}]})",
        forum::to_forum_overview);
    ASSERT_FALSE(broken);
    // The third category lacks its name. Had the empty thread in latest been converted first, the
    // message would name a thread id.
    EXPECT_EQ(broken.error(), "Forum response is missing a category name");

    // The wrapper gives the page converter the one-argument form that convert() calls. It fixes
    // the requested sort, page and size as "votes", 2 and 20, which fill in for what the answer
    // leaves out.
    auto page = [](std::string_view text) {
        return convert<models::ForumThreadPageResponse>(text, [](models::ForumThreadPageResponse r) {
            return forum::to_forum_thread_page(std::move(r), "votes", 2, 20);
        });
    };
    EXPECT_EQ(page(R"({"threads":[]})").error(), "Forum response is missing the category");
    EXPECT_EQ(page(R"({"category":{"name":"x"}})").error(), "Forum response is missing a category slug");
    // Sort, page and size come from the request here, while total has no requested value and
    // becomes 0.
    EXPECT_EQ(page(R"({"category":{"slug":"c","name":"C","kind":"DISCUSSION"}})").value(),
              R"({"category":{"slug":"c","name":"C","description":"","kind":"DISCUSSION","threadCount":0,)"
              R"("lastActivityAt":null},"threads":[],"sort":"votes","page":2,"size":20,"total":0})");
    // Values in the answer win over the requested ones. Page 0 matters most: it must not be taken
    // for absent and replaced by the requested 2.
    auto answered = nlohmann::ordered_json::parse(
        page(R"({"category":{"slug":"c","name":"C"},"sort":"new","page":0,"size":25,"total":99})").value());
    EXPECT_EQ(answered["sort"], "new");
    EXPECT_EQ(answered["page"], 0);
    EXPECT_EQ(answered["size"], 25);
    EXPECT_EQ(answered["total"], 99);
}

TEST(ForumRecords, ForumMe) {
    // Shared by the first two cases, so absent keys and keys set to null must lead to the very
    // same text.
    const char* only_name =
        R"({"username":"mara","team":false,"canWrite":false,"reason":null,"blockedUntil":null,"hasPosted":false})";
    struct Case {
        const char* what;
        const char* text;
        const char* written;  // nullptr: refused for the missing username
    } cases[] = {
        {"only a username", R"({"username":"mara"})", only_name},
        {"the other keys null", R"({"username":"mara","team":null,"canWrite":null,"reason":null,)"
                                R"("blockedUntil":null,"hasPosted":null})",
         only_name},
        {"an empty username is a username", R"({"username":""})",
         R"({"username":"","team":false,"canWrite":false,"reason":null,"blockedUntil":null,"hasPosted":false})"},
        {"reason passes through, offset kept",
         R"({"hasPosted":true,"blockedUntil":"2025-01-02T03:04:05+01:00","reason":"SOMETHING","canWrite":true,)"
         R"("team":true,"username":"mara"})",
         R"({"username":"mara","team":true,"canWrite":true,"reason":"SOMETHING",)"
         R"("blockedUntil":"2025-01-02T03:04:05+01:00","hasPosted":true})"},
        {"Z becomes +00:00, half a second three digits",
         R"({"username":"m","blockedUntil":"2025-01-02T03:04:05.5Z"})",
         R"({"username":"m","team":false,"canWrite":false,"reason":null,)"
         R"("blockedUntil":"2025-01-02T03:04:05.500+00:00","hasPosted":false})"},
        {"no username", R"({"canWrite":true,"reason":"BLOCKED"})", nullptr},
        {"null username", R"({"username":null})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = convert<models::ForumMeResponse>(c.text, forum::to_forum_me);
        // The asserts stop the test at the first wrong kind of result, so value() and error() are
        // only read from a result that holds them.
        if (c.written) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(result.value(), c.written);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "Forum response is missing the username");
        }
    }
}

// The fallback applies to null as well as to an absent key, but not to a sent false: the last case
// requests true, receives false and writes false.
TEST(ForumRecords, VoteKeepsTheRequestedStateWhenTheServiceOmitsIt) {
    struct Case {
        const char* text;
        bool requested;
        const char* written;
    } cases[] = {
        {"{}", true, R"({"voteCount":0,"voted":true})"},
        {"{}", false, R"({"voteCount":0,"voted":false})"},
        {R"({"voteCount":null,"voted":null})", true, R"({"voteCount":0,"voted":true})"},
        {R"({"voteCount":12,"voted":false})", true, R"({"voteCount":12,"voted":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The vote converter needs the requested state as a second argument and its result goes
        // straight to the writer, so this test reads the record itself instead of using convert().
        auto record = rest::json::from_str<models::VoteResponse>(c.text);
        ASSERT_TRUE(record);
        EXPECT_EQ(forum::command_result_body(forum::to_forum_vote(record.value(), c.requested)), c.written);
    }
}

// The blank check decides only whether a comment is sent and does not trim it: "  rude  " keeps
// its spaces, while an empty or blank comment loses its key. The ids are not checked against each
// other. The zero-width case uses an ordinary literal for its body, since a raw one would keep the
// escape as plain characters.
TEST(ForumRecords, ReportRequestLeavesAbsentKeysOut) {
    using Reason = models::report_request::Reason;
    struct Case {
        const char* what;
        std::optional<std::int64_t> thread_id, reply_id;
        Reason reason;
        std::optional<std::string> comment;
        const char* body;
    } cases[] = {
        {"thread, no comment", 7, std::nullopt, Reason::Spam, std::nullopt, R"({"threadId":7,"reason":"SPAM"})"},
        {"reply with comment", std::nullopt, 9, Reason::Offensive, "  rude  ",
         R"({"replyId":9,"reason":"OFFENSIVE","comment":"  rude  "})"},
        {"both ids and neither are sent as given", 1, 2, Reason::Illegal, "",
         R"({"threadId":1,"replyId":2,"reason":"ILLEGAL"})"},
        {"neither id", std::nullopt, std::nullopt, Reason::Other, std::nullopt, R"({"reason":"OTHER"})"},
        {"white space only is left out", 7, std::nullopt, Reason::Other, " \n\t\r ", R"({"threadId":7,"reason":"OTHER"})"},
        {"Unicode white space only is left out", 7, std::nullopt, Reason::Other, "\u00a0\u3000\u2028",
         R"({"threadId":7,"reason":"OTHER"})"},
        {"a zero-width space is no white space", 7, std::nullopt, Reason::Other, "\u200b",
         "{\"threadId\":7,\"reason\":\"OTHER\",\"comment\":\"\u200b\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rest::json::to_string(forum::report_request(c.thread_id, c.reply_id, c.reason, c.comment)), c.body);
    }
}

// In these cases a zero fraction is dropped, whole milliseconds take three digits and anything
// finer takes six: .000 disappears, .5 becomes .500 and .000001 stays. The offset is kept, with Z
// written as +00:00.
TEST(ForumRecords, DateTimeText) {
    struct Case {
        const char* sent;
        const char* written;
    } cases[] = {
        {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00+00:00"},
        {"2024-05-01T10:00:00.5+02:00", "2024-05-01T10:00:00.500+02:00"},
        {"2024-05-01T10:00:00.000+02:00", "2024-05-01T10:00:00+02:00"},
        {"2024-05-01T10:00:00.000001-01:00", "2024-05-01T10:00:00.000001-01:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        // A category is a small carrier for a time: slug and name are all it needs besides.
        auto text = std::string(R"({"slug":"s","name":"n","lastActivityAt":")") + c.sent + "\"}";
        auto written = convert<models::ForumCategoryResponse>(text, forum::to_forum_category);
        ASSERT_TRUE(written) << written.error();
        // Only the time is compared, so a change to other category fields does not disturb this
        // test.
        EXPECT_EQ(nlohmann::ordered_json::parse(written.value())["lastActivityAt"], c.written);
    }
}

}  // namespace
