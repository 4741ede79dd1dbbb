// The twelve forum commands against the fake service: what each one sends, how answers become
// page records and how failures become the page's one message.
#include <gtest/gtest.h>

#include <functional>

#include "common/version.hpp"
#include "core/commands/forum_commands.hpp"
#include "games_test_fixture.hpp"

namespace {

using namespace games_test;
using Reason = rest::models::report_request::Reason;
using Json = nlohmann::ordered_json;

// The constants here are compared with the command's error by whole string, so a change of wording
// in the commands has to be repeated here. This one is expected where a community request is
// answered with 401, or where the thread is read without a token.
constexpr const char* kExpired = "Sitzung abgelaufen. Bitte melde dich erneut an.";
// Stands for several causes at once: a 401 on a public page, an answer of the wrong content type,
// and an answer that lacks a required field such as the category, the thread id or the username.
constexpr const char* kConnection =
    "Konnte nicht geladen werden. Prüfe die Verbindung und versuch es später noch einmal.";
// Expected for a 404 on the public forum path only; a 404 below the community path gives kPostGone
// instead, even for the rights request, which names no post.
constexpr const char* kPublicGone = "Das gibt es nicht mehr, vielleicht hat das Team es gerade ausgeblendet.";
constexpr const char* kPostGone = "Diesen Beitrag gibt es nicht mehr.";

// Tests run against the fixture's `service`, which records requests and can be given canned
// answers, and its `state`, which the commands take as their first argument.
class ForumCommands : public GamesFixture {
protected:
    // The size check is non-fatal, so the test goes on after a wrong count. With nothing recorded
    // the caller gets an empty request and its comparisons fail instead of reading past the end;
    // with several it gets the last one. Requests left from earlier calls count too, so the
    // recording has to be cleared first.
    fake::RecordedRequest only_request() {
        auto all = service.requests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? fake::RecordedRequest{} : all.back();
    }
};

// Every command's method, raw path, query, body and authorization, with a slug that needs
// encoding and a negative id. The answers do not matter here.
TEST_F(ForumCommands, WhatEachCommandSends) {
    // The space has to arrive as `+` and the slash as `%2F`. An unescaped slash would split the
    // slug into two path segments and address a different route.
    const std::string slug = "ember trail/x";
    const std::string game = "/api/public/games/ember+trail%2Fx/forum";
    const std::string community = "/api/community/games/ember+trail%2Fx/forum";
    // The lambdas capture `slug` by reference, so it has to outlive the table. `body` is compared
    // as raw text, which pins the key order and the absence of optional keys: a report without a
    // comment, or with the blank " \n ", has no `comment` key at all, while " Grund " keeps its
    // spaces.
    struct Case {
        const char* what;
        std::function<void(core::AppState&)> run;
        const char* method;
        std::string path;
        const char* query;
        const char* body;
        bool bearer;
    } cases[] = {
        {"overview", [&](auto& s) { (void)core::api_get_forum(s, slug); }, "GET", game, "", "", false},
        {"category", [&](auto& s) { (void)core::api_get_forum_category(s, slug, "a b", "votes", 2, 20); }, "GET",
         game + "/categories/a+b", "sort=votes&page=2&size=20", "", false},
        {"category with an empty sort",
         [&](auto& s) { (void)core::api_get_forum_category(s, slug, "c", "", 0, 25); }, "GET", game + "/categories/c",
         "sort=&page=0&size=25", "", false},
        {"thread", [&](auto& s) { (void)core::api_get_forum_thread(s, slug, -3, 1); }, "GET",
         community + "/threads/-3", "page=1", "", true},
        {"rights", [&](auto& s) { (void)core::api_get_forum_me(s, slug); }, "GET", community + "/me", "", "", true},
        {"new thread: texts unchanged, the category in the body",
         [&](auto& s) { (void)core::api_create_forum_thread(s, slug, "a b/c", " T ", "\nB\n"); }, "POST",
         community + "/threads", "", R"({"category":"a b/c","title":" T ","body":"\nB\n"})", true},
        {"edit sends both keys", [&](auto& s) { (void)core::api_update_forum_thread(s, slug, -3, "", "B"); }, "PATCH",
         community + "/threads/-3", "", R"({"title":"","body":"B"})", true},
        {"delete thread", [&](auto& s) { (void)core::api_delete_forum_thread(s, slug, -3); }, "DELETE",
         community + "/threads/-3", "", "", true},
        {"reply", [&](auto& s) { (void)core::api_reply_to_forum_thread(s, slug, -3, " x "); }, "POST",
         community + "/threads/-3/replies", "", R"({"body":" x "})", true},
        {"edit reply", [&](auto& s) { (void)core::api_update_forum_reply(s, slug, -3, 9, ""); }, "PATCH",
         community + "/threads/-3/replies/9", "", R"({"body":""})", true},
        {"delete reply", [&](auto& s) { (void)core::api_delete_forum_reply(s, slug, -3, 9); }, "DELETE",
         community + "/threads/-3/replies/9", "", "", true},
        {"vote", [&](auto& s) { (void)core::api_vote_on_idea(s, slug, -3, true); }, "PUT",
         community + "/threads/-3/vote", "", "", true},
        {"withdraw", [&](auto& s) { (void)core::api_vote_on_idea(s, slug, -3, false); }, "DELETE",
         community + "/threads/-3/vote", "", "", true},
        {"report a thread, no comment",
         [&](auto& s) { (void)core::api_report_forum_post(s, slug, 7, std::nullopt, Reason::Spam, std::nullopt); },
         "POST", community + "/reports", "", R"({"threadId":7,"reason":"SPAM"})", true},
        {"report a reply with a comment",
         [&](auto& s) { (void)core::api_report_forum_post(s, slug, std::nullopt, 9, Reason::Other, " Grund "); },
         "POST", community + "/reports", "", R"({"replyId":9,"reason":"OTHER","comment":" Grund "})", true},
        {"report with a blank comment",
         [&](auto& s) { (void)core::api_report_forum_post(s, slug, 7, std::nullopt, Reason::Illegal, " \n "); },
         "POST", community + "/reports", "", R"({"threadId":7,"reason":"ILLEGAL"})", true},
    };
    // Clearing the recording at the start of each round lets only_request() demand exactly one
    // request per command, so a hidden retry or an extra lookup would fail the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.clear_requests();
        // The command's result is thrown away inside the lambda, so a case may name a thread such
        // as -3 whether or not the service can answer for it.
        c.run(*state);
        auto request = only_request();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.query, c.query);
        EXPECT_EQ(request.body, c.body);
        // Checked in both directions: the public overview and category must go out without the
        // header although the state holds a token, and the community requests must have it.
        EXPECT_EQ(request.has_header("Authorization"), c.bearer);
        if (c.bearer) {
            EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + fake::kPresetToken);
        }
        // The two literals are joined by the preprocessor's string concatenation, so
        // KESTRUM_VERSION has to expand to a string literal and not to a variable.
        EXPECT_EQ(request.header("User-Agent"), "KestrumClient/" KESTRUM_VERSION);
        // Covers the GET and DELETE cases and also the PUT that casts a vote, which sends neither
        // a body nor a content type.
        if (std::string_view(c.body).empty()) {
            EXPECT_EQ(request.header("Content-Type"), "");
        }
    }
}

// Signed in first, then signed out: the public half runs while the fixture's token is still set,
// since a missing header proves nothing without a token to leak.
TEST_F(ForumCommands, PublicPagesNeverCarryTheTokenAndTheThreadOnlyWhenSignedIn) {
    ASSERT_TRUE(core::api_get_forum(*state, "ember-trail"));
    ASSERT_TRUE(core::api_get_forum_category(*state, "ember-trail", "ideas", "activity", 0, 25));
    for (const auto& r : service.requests()) EXPECT_FALSE(r.has_header("Authorization")) << r.path;

    // The token is taken away only now, and the recording is cleared afterwards so that
    // only_request() does not count the two public reads above.
    state->api_client->set_token(std::nullopt);
    service.clear_requests();
    auto thread = core::api_get_forum_thread(*state, "ember-trail", 11, 0);
    // Also shows that the command does not refuse on its own when signed out: the request is still
    // sent once, without the header, and the session message follows from the failed answer.
    EXPECT_FALSE(only_request().has_header("Authorization"));
    ASSERT_FALSE(thread);
    EXPECT_EQ(thread.error(), kExpired);
}

// Reads the service's own data without overrides. Each result is asserted before it is
// dereferenced, because a failed result holds an error and no record.
TEST_F(ForumCommands, ReadingAnswersBecomePageRecords) {
    auto overview = core::api_get_forum(*state, "ember-trail");
    ASSERT_TRUE(overview) << overview.error();
    ASSERT_FALSE((*overview)["categories"].empty());
    // The JSON keeps its keys in the order they were written, so the first key shows that the
    // record is laid out in the page's field order and not sorted by name.
    EXPECT_EQ((*overview)["categories"][0].begin().key(), "slug");

    auto page = core::api_get_forum_category(*state, "ember-trail", "ideas", "votes", 0, 25);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ((*page)["category"]["slug"], "ideas");

    auto thread = core::api_get_forum_thread(*state, "ember-trail", 11, 0);
    ASSERT_TRUE(thread) << thread.error();
    EXPECT_EQ((*thread)["thread"]["id"], 11);
    EXPECT_TRUE((*thread)["viewer"].is_object());

    auto me = core::api_get_forum_me(*state, "ember-trail");
    ASSERT_TRUE(me) << me.error();
    // Comparing the dump fixes key order and null handling together: `reason` and `blockedUntil`
    // have to be present as null, not left out.
    EXPECT_EQ(me->dump(), R"({"username":"tester","team":false,"canWrite":true,"reason":null,)"
                          R"("blockedUntil":null,"hasPosted":true})");
}

// Two kinds of fallback are told apart here: the category page takes missing values from the
// request, the thread page takes fixed ones.
TEST_F(ForumCommands, AnswersLeftIncompleteFallBack) {
    const std::string category = "/api/public/games/ember-trail/forum/categories/ideas";
    // Only the category is sent. The record then repeats what was asked for, sort "votes", page 2
    // and size 20, and the total becomes 0.
    service.set_json("GET", category, Json::parse(R"({"category":{"slug":"ideas","name":"Ideen"}})"));
    auto page = core::api_get_forum_category(*state, "ember-trail", "ideas", "votes", 2, 20);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ((*page)["sort"], "votes");
    EXPECT_EQ((*page)["page"], 2);
    EXPECT_EQ((*page)["size"], 20);
    EXPECT_EQ((*page)["total"], 0);

    const std::string thread = "/api/community/games/ember-trail/forum/threads/11";
    service.set_json("GET", thread, Json::parse(R"({"thread":{"id":11,"category":{"slug":"c","name":"C"},)"
                                                R"("author":{},"createdAt":"2024-05-01T10:00:00Z",)"
                                                R"("lastActivityAt":"2024-05-01T10:00:00Z"}})"));
    // Page 3 is requested and the answer names no page, yet the record says 0 and 50. The
    // requested number is not echoed, unlike on the category page.
    auto answer = core::api_get_forum_thread(*state, "ember-trail", 11, 3);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["page"], 0);
    EXPECT_EQ((*answer)["size"], 50);

    // An empty object is a valid overview: both lists come out as empty arrays, so the page can
    // walk them without a check for null.
    service.set_json("GET", "/api/public/games/ember-trail/forum", Json::object());
    EXPECT_EQ(core::api_get_forum(*state, "ember-trail")->dump(), R"({"categories":[],"latest":[]})");
}

// The requested state only fills a gap. An answer of `{}` to a PUT gives `voted` true because a
// vote was asked for, with a count of 0; an answer that does state `voted` is believed, even when
// it says true after a withdrawal.
TEST_F(ForumCommands, VoteAnswerAndTheRequestedState) {
    const std::string vote = "/api/community/games/ember-trail/forum/threads/12/vote";
    service.override("PUT", vote, {.body = "{}"});
    EXPECT_EQ(core::api_vote_on_idea(*state, "ember-trail", 12, true)->dump(), R"({"voteCount":0,"voted":true})");
    service.override("DELETE", vote, {.body = R"({"voteCount":4,"voted":true})"});
    EXPECT_EQ(core::api_vote_on_idea(*state, "ember-trail", 12, false)->dump(), R"({"voteCount":4,"voted":true})");
    service.override("PUT", vote, {.body = "counted", .content_type = "text/plain"});
    // Capturing has to begin before the call, as the detailed cause goes to stderr while the
    // caller gets only the general message. The search is for a part of the text, so what
    // surrounds it may vary.
    testing::internal::CaptureStderr();
    EXPECT_EQ(core::api_vote_on_idea(*state, "ember-trail", 12, true).error(), kConnection);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be converted to `models::VoteResponse`"),
              std::string::npos);
}

// Follows one thread through its life: the id from the creation is used for the reply, the edit
// and both deletes, so the order of the calls matters.
TEST_F(ForumCommands, WritesAnswerWithTheirRecordOrNull) {
    auto created = core::api_create_forum_thread(*state, "ember-trail", "general", "Neu", "Text");
    ASSERT_TRUE(created) << created.error();
    const auto id = (*created)["id"].get<std::int64_t>();
    EXPECT_EQ((*created)["category"]["slug"], "general");
    // The counterpart to checking the first key: the last one shows that the record is written
    // through to its end, with `moderationReason` present even on a fresh thread.
    EXPECT_EQ(std::prev(created->end()).key(), "moderationReason");

    auto reply = core::api_reply_to_forum_thread(*state, "ember-trail", id, "Antwort");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["body"], "Antwort");
    auto edited = core::api_update_forum_reply(*state, "ember-trail", id, (*reply)["id"], "Neu");
    ASSERT_TRUE(edited) << edited.error();
    EXPECT_EQ((*edited)["body"], "Neu");
    auto delete_reply = core::api_delete_forum_reply(*state, "ember-trail", id, (*reply)["id"]);
    ASSERT_TRUE(delete_reply) << delete_reply.error();
    EXPECT_TRUE(delete_reply->is_null());

    // A successful delete is never read, whatever it carries.
    const std::string path = "/api/community/games/ember-trail/forum/threads/" + std::to_string(id);
    // Plain text would fail any attempt to parse it, as the vote test shows for a PUT, so a null
    // result here means the body was ignored.
    service.override("DELETE", path, {.status = 200, .body = "not json", .content_type = "text/plain"});
    auto deleted = core::api_delete_forum_thread(*state, "ember-trail", id);
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_TRUE(deleted->is_null());
    // The same rule for reports: the body is a cut-off array that no JSON parser accepts, and the
    // status of 200 alone decides.
    service.override("POST", "/api/community/games/ember-trail/forum/reports", {.status = 200, .body = "[1,2"});
    auto reported = core::api_report_forum_post(*state, "ember-trail", 11, std::nullopt, Reason::Spam, std::nullopt);
    ASSERT_TRUE(reported) << reported.error();
    EXPECT_TRUE(reported->is_null());
}

// Status alone does not pick the message. A 403 reads differently for "Only the author may delete"
// and "The author is blocked", and a 400 for "title" and "Own posts cannot be reported", so the
// body text of the answer is part of each case.
TEST_F(ForumCommands, FailuresBecomeOneMessage) {
    const std::string community = "/api/community/games/ember-trail/forum";
    // `answer` is served for `method` and `path`, which must match what `run` sends; otherwise the
    // override is not hit and the command gets the service's ordinary answer.
    struct Case {
        const char* what;
        const char* method;
        std::string path;
        fake::Override answer;
        std::function<core::CommandResult(core::AppState&)> run;
        const char* message;
    } cases[] = {
        {"public 404", "GET", "/api/public/games/ember-trail/forum", {.status = 404},
         [](auto& s) { return core::api_get_forum(s, "ember-trail"); }, kPublicGone},
        {"public 401 is no session text", "GET", "/api/public/games/ember-trail/forum", {.status = 401},
         [](auto& s) { return core::api_get_forum(s, "ember-trail"); }, kConnection},
        {"category without its category", "GET", "/api/public/games/ember-trail/forum/categories/ideas",
         {.body = R"({"threads":[]})"},
         [](auto& s) { return core::api_get_forum_category(s, "ember-trail", "ideas", "new", 0, 25); }, kConnection},
        {"thread 404", "GET", community + "/threads/11", {.status = 404},
         [](auto& s) { return core::api_get_forum_thread(s, "ember-trail", 11, 0); }, kPostGone},
        {"thread 401", "GET", community + "/threads/11", {.status = 401},
         [](auto& s) { return core::api_get_forum_thread(s, "ember-trail", 11, 0); }, kExpired},
        {"rights without a username", "GET", community + "/me", {.body = R"({"canWrite":true})"},
         [](auto& s) { return core::api_get_forum_me(s, "ember-trail"); }, kConnection},
        {"rights 404", "GET", community + "/me", {.status = 404},
         [](auto& s) { return core::api_get_forum_me(s, "ember-trail"); }, kPostGone},
        {"new thread as text/plain", "POST", community + "/threads", {.body = "{}", .content_type = "text/plain"},
         [](auto& s) { return core::api_create_forum_thread(s, "ember-trail", "general", "T", "B"); }, kConnection},
        {"new thread without an id", "POST", community + "/threads",
         {.body = R"({"category":{"slug":"c","name":"C"}})"},
         [](auto& s) { return core::api_create_forum_thread(s, "ember-trail", "general", "T", "B"); }, kConnection},
        {"new thread, empty title refused", "POST", community + "/threads", {.status = 400, .body = "title"},
         [](auto& s) { return core::api_create_forum_thread(s, "ember-trail", "general", "", "B"); },
         "Der Text ist leer oder zu lang."},
        {"edit of a locked thread", "PATCH", community + "/threads/11", {.status = 409, .body = "The thread is locked"},
         [](auto& s) { return core::api_update_forum_thread(s, "ember-trail", 11, "T", "B"); },
         "Das Thema ist geschlossen. Neue Antworten schreibt nur noch das Team."},
        {"delete of another's thread", "DELETE", community + "/threads/11",
         {.status = 403, .body = "Only the author may delete"},
         [](auto& s) { return core::api_delete_forum_thread(s, "ember-trail", 11); },
         "Das kann nur, wer den Beitrag geschrieben hat."},
        {"reply as text/plain", "POST", community + "/threads/11/replies", {.body = "ok", .content_type = "text/plain"},
         [](auto& s) { return core::api_reply_to_forum_thread(s, "ember-trail", 11, "x"); }, kConnection},
        {"reply over the daily limit", "POST", community + "/threads/11/replies", {.status = 429},
         [](auto& s) { return core::api_reply_to_forum_thread(s, "ember-trail", 11, "x"); },
         "Für heute ist das Limit erreicht. Morgen kannst du wieder schreiben."},
        {"edited reply without its id", "PATCH", community + "/threads/11/replies/1101",
         {.body = R"({"author":{},"createdAt":"2024-05-01T10:00:00Z"})"},
         [](auto& s) { return core::api_update_forum_reply(s, "ember-trail", 11, 1101, "x"); }, kConnection},
        {"delete reply 401", "DELETE", community + "/threads/11/replies/1101", {.status = 401},
         [](auto& s) { return core::api_delete_forum_reply(s, "ember-trail", 11, 1101); }, kExpired},
        {"vote of a blocked player", "PUT", community + "/threads/11/vote",
         {.status = 403, .body = "The author is blocked"},
         [](auto& s) { return core::api_vote_on_idea(s, "ember-trail", 11, true); },
         "Dein Konto ist im Forum gesperrt. Lesen kannst du weiter."},
        {"report of an own post", "POST", community + "/reports",
         {.status = 400, .body = "Own posts cannot be reported"},
         [](auto& s) { return core::api_report_forum_post(s, "ember-trail", 12, std::nullopt, Reason::Spam,
                                                          std::nullopt); },
         "Eigene Beiträge kannst du nicht melden."},
        {"report over the limit", "POST", community + "/reports", {.status = 429},
         [](auto& s) { return core::api_report_forum_post(s, "ember-trail", 11, std::nullopt, Reason::Spam,
                                                          std::nullopt); },
         "Für heute ist das Limit erreicht. Morgen kannst du wieder schreiben."},
        {"report 401", "POST", community + "/reports", {.status = 401},
         [](auto& s) { return core::api_report_forum_post(s, "ember-trail", 11, std::nullopt, Reason::Spam,
                                                          std::nullopt); },
         kExpired},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the answer of one case could reach the next: the thread's 404 and 401 cases
        // share the same method and path.
        service.clear_overrides();
        service.override(c.method, c.path, c.answer);
        // Keeps the expected diagnostics out of the test log. Googletest allows one stderr capture
        // at a time, so it is closed right after the call and before any assertion can leave the
        // loop.
        testing::internal::CaptureStderr();
        auto result = c.run(*state);
        testing::internal::GetCapturedStderr();
        // The dump is evaluated only when the assertion fails, which is when the result holds a
        // record. A fatal failure ends the whole test, so later cases do not run.
        ASSERT_FALSE(result) << result->dump();
        EXPECT_EQ(result.error(), c.message);
    }
}

// The page shows only the general message, so stderr is where the missing field can be found.
TEST_F(ForumCommands, AFailedPublicPageNamesTheMissingFieldOnStderr) {
    // No status is given, so the failure has to come from the content: the answer is readable JSON
    // with its `threads`, but without the required category.
    service.override("GET", "/api/public/games/ember-trail/forum/categories/ideas", {.body = R"({"threads":[]})"});
    testing::internal::CaptureStderr();
    auto page = core::api_get_forum_category(*state, "ember-trail", "ideas", "new", 0, 25);
    // Fetched before the assertions so that the capture is over even if the first of them leaves
    // the test.
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(page);
    // Full equality, line break included: the cause is printed once and nothing else goes to
    // stderr.
    EXPECT_EQ(printed, "Public page request failed: Forum response is missing the category\n");
}

}  // namespace
