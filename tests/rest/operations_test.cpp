// Every REST operation against the fake service: what goes on the wire and what comes back decoded.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_service/fake_service.hpp"
#include "rest/apis/authentication_api.hpp"
#include "rest/apis/community_forum_api.hpp"
#include "rest/apis/games_api.hpp"
#include "rest/apis/manifests_api.hpp"
#include "rest/apis/my_feedback_api.hpp"
#include "rest/apis/notifications_api.hpp"
#include "rest/apis/player_polls_api.hpp"
#include "rest/apis/playtime_api.hpp"
#include "rest/apis/public_api.hpp"
#include "rest/apis/public_forum_api.hpp"
#include "rest/apis/users_api.hpp"
#include "common/version.hpp"

namespace {

using rest::Configuration;
namespace models = rest::models;

// Drives each operation through a table: a row names the request that must reach the fake service,
// the canned answer it returns, and the text the decoded result must come to. The fixture starts
// one fake per test and builds configurations that point at it. The table test registers the row's
// answer, runs the row's call, then compares the recorded request byte for byte. The tests after
// it cover what a table row cannot hold: base path handling, default and copied configurations,
// and the streamed file download with its head and chunk callbacks.
constexpr const char* kAgent = "KestrumClient/" KESTRUM_VERSION;

// "ok <summary>" or "error <display text>", so one column of the table covers both.
template <class R, class F>
std::string outcome(const R& r, F summary) {
    // The error text becomes part of the compared string, so a failed call shows its reason in the
    // mismatch instead of only a false flag. The summary runs on success only and may dereference
    // the result freely.
    if (!r) return "error " + r.error().to_string();
    return "ok " + summary(*r);
}
// Overload for calls where success alone matters, such as the 204 operations. It does not touch
// the value, so it also fits results that carry none.
template <class R>
std::string outcome(const R& r) {
    if (!r) return "error " + r.error().to_string();
    return "ok";
}

// Summary helpers for optional fields: an absent field prints as "-", which keeps it apart from a
// decoded zero or an empty string.
std::string n(const std::optional<int64_t>& v) { return v ? std::to_string(*v) : "-"; }
std::string n32(const std::optional<int32_t>& v) { return v ? std::to_string(*v) : "-"; }
std::string s(const std::optional<std::string>& v) { return v ? *v : "-"; }

// One row of the table. The method and path serve twice: they select where the canned answer is
// registered, and they are what the recorded request must show. Rows are filled by position, so a
// new field or a changed order has to be carried through every row.
struct OpCase {
    const char* name;
    const char* method;
    // Kept in its percent-encoded form, because the comparison is meant to catch encoding changes
    // that a decoded path would hide.
    std::string path;   // raw, below the base
    std::string query;  // raw
    std::string body;   // request bytes
    // True for operations that must go out without the bearer even when the configuration holds
    // one.
    bool is_public;
    int status;          // what the fake answers
    std::string answer;  // JSON body; "" answers without content type
    // Takes the configuration as an argument so that the same row can run once with a token and
    // once without.
    std::function<std::string(const Configuration&)> call;
    std::string expected;
};

// Builds the rows afresh on each call. The lambdas capture nothing, so a row holds no state from
// an earlier run.
std::vector<OpCase> all_operations() {
    using namespace rest;
    std::vector<OpCase> cases = {
        {"available_games", "GET", "/api/games", "", "", false, 200, R"([{"id":1,"name":"Ember Trail"},{"id":2}])",
         [](const Configuration& c) {
             // The second game in the answer has no name, so the row also shows that a missing
             // field does not fail the decoding of the list.
             return outcome(games_api::available_games(c), [](auto& v) { return std::to_string(v.size()) + " " + s(v[0].name); });
         },
         "ok 2 Ember Trail"},
        {"available_versions os only", "GET", "/api/games/versions", "os=linux", "", false, 200, R"([{"id":7}])",
         [](const Configuration& c) {
             // Parameters passed as nullopt leave no trace in the query: no empty pair and no
             // trailing separator, just os=linux.
             return outcome(games_api::available_versions(c, "linux", std::nullopt, std::nullopt),
                            [](auto& v) { return n(v.at(0).id); });
         },
         "ok 7"},
        {"available_versions all pairs", "GET", "/api/games/versions", "os=linux&architecture=x86_64&channel=live",
         "", false, 200, "[]",
         [](const Configuration& c) {
             // With all three values given, the pairs must appear in the order os, architecture,
             // channel, since the query is compared as one string.
             return outcome(games_api::available_versions(c, "linux", std::string("x86_64"), std::string("live")),
                            [](auto& v) { return std::to_string(v.size()); });
         },
         "ok 0"},
        {"version_history", "GET", "/api/games/42/versions/history", "os=linux&channel=live", "", false, 200,
         R"([{"id":3,"gameId":42}])",
         [](const Configuration& c) {
             // Here the gap is in the middle: architecture is absent, and os and channel must
             // still be joined by a single separator.
             return outcome(games_api::version_history(c, 42, "linux", std::nullopt, "live"),
                            [](auto& v) { return n(v.at(0).game_id); });
         },
         "ok 42"},
        {"authorize_launch encodes the slug", "GET", "/api/games/versions/a+b%2F%C3%A9/authorize", "", "", false, 200,
         R"({"username":"mira"})",
         [](const Configuration& c) {
             // Each kind of character has its own outcome within one path segment: the blank
             // becomes +, the slash becomes %2F so that it does not start a new segment, and the
             // two UTF-8 bytes of the accented letter become %C3%A9.
             return outcome(games_api::authorize_launch(c, "a b/\xC3\xA9"), [](auto& r) { return s(r.username); });
         },
         "ok mira"},
        {"authorize_launch dot-only slug", "GET", "/api/games/versions/%2E%2E/authorize", "", "", false, 200,
         R"({"username":"mira"})",
         [](const Configuration& c) {
             // A literal ".." is a dot segment, which URL normalisation removes together with the
             // segment before it: /api/games/versions/../authorize would shrink to
             // /api/games/authorize. The dots therefore go out as %2E%2E.
             return outcome(games_api::authorize_launch(c, ".."), [](auto& r) { return s(r.username); });
         },
         "ok mira"},
        {"unlock_with_access_code", "POST", "/api/games/unlock", "", R"({"code":"EMBER-GIFT-2024"})", false, 200,
         R"({"game":{"id":3}})",
         [](const Configuration& c) {
             return outcome(games_api::unlock_with_access_code(c, models::UnlockGameRequest{"EMBER-GIFT-2024"}),
                            [](auto& r) { return n(r.game->id); });
         },
         "ok 3"},
        {"get_manifest", "GET", "/api/manifest", "version=ember-trail-1-2-0", "", false, 200,
         R"([{"fileName":"bin/run.sh","size":12}])",
         [](const Configuration& c) {
             return outcome(manifests_api::get_manifest(c, "ember-trail-1-2-0"),
                            [](auto& v) { return s(v.at(0).file_name) + " " + n(v.at(0).size); });
         },
         "ok bin/run.sh 12"},
        {"my_playtime", "GET", "/api/users/me/playtime", "", "", false, 200, R"({"games":[{"gameId":1}]})",
         [](const Configuration& c) {
             return outcome(playtime_api::my_playtime(c), [](auto& r) { return n(r.games->at(0).game_id); });
         },
         "ok 1"},
        {"start_session", "POST", "/api/playtime/start", "", R"({"gameVersionId":9})", false, 200,
         R"({"sessionId":55})",
         [](const Configuration& c) {
             // The JSON key is gameVersionId while the member is game_version_id; the row's
             // expected bytes pin that mapping.
             models::StartPlaySessionRequest body;
             body.game_version_id = 9;
             return outcome(playtime_api::start_session(c, body), [](auto& r) { return n(r.session_id); });
         },
         "ok 55"},
        {"heartbeat", "POST", "/api/playtime/heartbeat/55", "", "", false, 200, R"({"sessionId":55})",
         [](const Configuration& c) {
             // The id travels in the path and the POST has no body, so the checks below also
             // require that no Content-Type is sent.
             return outcome(playtime_api::heartbeat(c, 55), [](auto& r) { return n(r.session_id); });
         },
         "ok 55"},
        {"stop_session negative id", "POST", "/api/playtime/stop/-5", "", "", false, 200, R"({"sessionId":-5})",
         [](const Configuration& c) {
             // Ids are signed: the minus sign must pass unescaped into the path and survive
             // decoding of the answer.
             return outcome(playtime_api::stop_session(c, -5), [](auto& r) { return n(r.session_id); });
         },
         "ok -5"},
        {"me", "GET", "/api/users/me", "", "", false, 200, R"({"email":"mira@example.org","username":"mira"})",
         [](const Configuration& c) {
             return outcome(users_api::me(c), [](auto& r) { return s(r.email) + " " + s(r.username); });
         },
         "ok mira@example.org mira"},
        {"logout", "POST", "/api/auth/logout", "", "", false, 204, "",
         [](const Configuration& c) { return outcome(authentication_api::logout(c)); }, "ok"},
        {"list_my_feedback", "GET", "/api/users/me/feedback", "", "", false, 200, R"([{"id":4}])",
         [](const Configuration& c) {
             return outcome(my_feedback_api::list_my_feedback(c), [](auto& v) { return n(v.at(0).id); });
         },
         "ok 4"},
        {"get_my_feedback", "GET", "/api/users/me/feedback/4", "", "", false, 200, R"({"feedback":{"id":4}})",
         [](const Configuration& c) {
             return outcome(my_feedback_api::get_my_feedback(c, 4), [](auto& r) { return n(r.feedback->id); });
         },
         "ok 4"},
        {"send_feedback", "POST", "/api/users/me/feedback", "", R"({"gameId":1,"versionSlug":null,"text":"Hallo"})",
         false, 200, R"({"id":8})",
         [](const Configuration& c) {
             models::CreateFeedbackRequest body;
             body.game_id = 1;
             // Assigning nullptr produces an explicit null in the JSON, not a missing key: the
             // expected bytes hold "versionSlug":null between gameId and text.
             body.version_slug = nullptr;
             body.text = "Hallo";
             return outcome(my_feedback_api::send_feedback(c, body), [](auto& r) { return n(r.id); });
         },
         "ok 8"},
        {"answer_team", "POST", "/api/users/me/feedback/4/messages", "", R"({"body":"Danke \"euch\""})", false, 200,
         R"({"id":12})",
         [](const Configuration& c) {
             // The quotes inside the text must be escaped in the JSON, so Danke "euch" goes out
             // with a backslash before each inner quote.
             return outcome(my_feedback_api::answer_team(c, 4, models::PlayerMessageRequest{"Danke \"euch\""}),
                            [](auto& r) { return n(r.id); });
         },
         "ok 12"},
        {"mark_my_feedback_read", "POST", "/api/users/me/feedback/4/read", "", "", false, 204, "",
         [](const Configuration& c) { return outcome(my_feedback_api::mark_my_feedback_read(c, 4)); }, "ok"},
        {"list_notifications", "GET", "/api/users/me/notifications", "page=0&size=20", "", false, 200,
         R"({"unread":3})",
         [](const Configuration& c) {
             // Page 0 is still sent as page=0: whether a pair appears depends on the value being
             // given, not on its being non-zero.
             return outcome(notifications_api::list_notifications(c, 0, 20), [](auto& r) { return n(r.unread); });
         },
         "ok 3"},
        {"count_unread_notifications", "GET", "/api/users/me/notifications/unread", "", "", false, 200,
         R"({"unread":2})",
         [](const Configuration& c) {
             return outcome(notifications_api::count_unread_notifications(c), [](auto& r) { return n(r.unread); });
         },
         "ok 2"},
        {"mark_notification_read", "POST", "/api/users/me/notifications/77/read", "", "", false, 204, "",
         [](const Configuration& c) { return outcome(notifications_api::mark_notification_read(c, 77)); }, "ok"},
        {"mark_notifications_read with kinds", "POST", "/api/users/me/notifications/read",
         "gameId=7&kind=FEEDBACK_REPLY&kind=POLL", "", false, 204, "",
         [](const Configuration& c) {
             // A list becomes one kind pair per element, in the order of the vector, rather than
             // one pair with joined values.
             return outcome(notifications_api::mark_notifications_read(
                 c, 7, std::vector<std::string>{"FEEDBACK_REPLY", "POLL"}));
         },
         "ok"},
        {"mark_notifications_read kind only", "POST", "/api/users/me/notifications/read", "kind=NEWS_POST", "",
         false, 204, "",
         [](const Configuration& c) {
             // Without a game id the query must begin directly with kind, with no separator left
             // in front.
             return outcome(
                 notifications_api::mark_notifications_read(c, std::nullopt, std::vector<std::string>{"NEWS_POST"}));
         },
         "ok"},
        {"mark_notifications_read empty kinds", "POST", "/api/users/me/notifications/read", "gameId=7", "", false,
         204, "",
         [](const Configuration& c) {
             // An empty vector adds nothing to the query, not even a bare kind= pair, so only
             // gameId=7 remains.
             return outcome(notifications_api::mark_notifications_read(c, 7, std::vector<std::string>{}));
         },
         "ok"},
        {"list_player_polls", "GET", "/api/games/3/polls", "versionSlug=ember-trail-1-2-0", "", false, 200,
         R"([{"key":"map"}])",
         [](const Configuration& c) {
             return outcome(player_polls_api::list_player_polls(c, 3, std::string("ember-trail-1-2-0")),
                            [](auto& v) { return s(v.at(0).key); });
         },
         "ok map"},
        {"answer_player_poll", "POST", "/api/games/3/polls/best+map/answer", "", R"({"options":["a"]})", false, 200,
         R"({"key":"best map"})",
         [](const Configuration& c) {
             // The poll key holds a blank, which must turn into + in the path, while the key in
             // the JSON answer keeps its blank. The absent version slug leaves the query empty
             // although the call has a body.
             models::PollAnswerRequest body;
             body.options = std::vector<std::string>{"a"};
             return outcome(player_polls_api::answer_player_poll(c, 3, "best map", std::nullopt, body),
                            [](auto& r) { return s(r.key); });
         },
         "ok best map"},
        {"dismiss_player_poll", "POST", "/api/games/3/polls/map/dismiss", "versionSlug=v+1", "", false, 204, "",
         [](const Configuration& c) {
             // The same blank-to-plus rule applies to query values: "v 1" goes out as v+1.
             return outcome(player_polls_api::dismiss_player_poll(c, 3, "map", std::string("v 1")));
         },
         "ok"},
        {"get_game_news", "GET", "/api/public/games/ember-trail/news", "page=0&size=10", "", true, 200,
         R"({"page":0,"size":10})",
         [](const Configuration& c) {
             return outcome(public_api::get_game_news(c, "ember-trail", 0, 10),
                            [](auto& r) { return n32(r.page) + " " + n32(r.size); });
         },
         "ok 0 10"},
        {"get_game_news without paging", "GET", "/api/public/games/ember-trail/news", "", "", true, 200, "{}",
         [](const Configuration& c) {
             // An empty JSON object is a valid answer: the page stays unset and the summary prints
             // "-", whereas the row above gets a real 0.
             return outcome(public_api::get_game_news(c, "ember-trail", std::nullopt, std::nullopt),
                            [](auto& r) { return n32(r.page); });
         },
         "ok -"},
        {"get_news_post", "GET", "/api/public/games/ember-trail/news/patch+1.2", "", "", true, 200,
         R"({"slug":"patch 1.2"})",
         [](const Configuration& c) {
             return outcome(public_api::get_news_post(c, "ember-trail", "patch 1.2"), [](auto& r) { return s(r.slug); });
         },
         "ok patch 1.2"},
        {"get_roadmap", "GET", "/api/public/games/ember-trail/roadmap", "", "", true, 200, R"({"milestones":[]})",
         [](const Configuration& c) {
             // The summary reads through milestones, so an empty array has to decode to a list
             // that is present with size 0, not to an absent one.
             return outcome(public_api::get_roadmap(c, "ember-trail"),
                            [](auto& r) { return std::to_string(r.milestones->size()); });
         },
         "ok 0"},
        {"get_forum", "GET", "/api/public/games/ember-trail/forum", "", "", true, 200, R"({"categories":[{}]})",
         [](const Configuration& c) {
             // A category without any fields still counts as an element, hence 1.
             return outcome(public_forum_api::get_forum(c, "ember-trail"),
                            [](auto& r) { return std::to_string(r.categories->size()); });
         },
         "ok 1"},
        {"get_forum_category sort only", "GET", "/api/public/games/ember-trail/forum/categories/ideas", "sort=top",
         "", true, 200, R"({"sort":"top"})",
         [](const Configuration& c) {
             return outcome(public_forum_api::get_forum_category(c, "ember-trail", "ideas", std::string("top"),
                                                                 std::nullopt, std::nullopt),
                            [](auto& r) { return s(r.sort); });
         },
         "ok top"},
        {"get_forum_category all pairs", "GET", "/api/public/games/ember-trail/forum/categories/ideas",
         "sort=new&page=1&size=5", "", true, 200, R"({"sort":"new"})",
         [](const Configuration& c) {
             return outcome(
                 public_forum_api::get_forum_category(c, "ember-trail", "ideas", std::string("new"), 1, 5),
                 [](auto& r) { return s(r.sort); });
         },
         "ok new"},
        {"get_community_thread", "GET", "/api/community/games/ember-trail/forum/threads/5", "page=2", "", false,
         200, R"({"page":2})",
         [](const Configuration& c) {
             return outcome(community_forum_api::get_community_thread(c, "ember-trail", 5, 2),
                            [](auto& r) { return n32(r.page); });
         },
         "ok 2"},
        {"get_forum_me", "GET", "/api/community/games/ember-trail/forum/me", "", "", false, 200,
         R"({"username":"mira"})",
         [](const Configuration& c) {
             return outcome(community_forum_api::get_forum_me(c, "ember-trail"), [](auto& r) { return s(r.username); });
         },
         "ok mira"},
        {"create_forum_thread", "POST", "/api/community/games/ember-trail/forum/threads", "",
         R"({"category":"ideas","title":"Mehr Karten","body":"Bitte"})", false, 200, R"({"id":9})",
         [](const Configuration& c) {
             models::CreateThreadRequest body;
             body.category = "ideas";
             body.title = "Mehr Karten";
             body.body = "Bitte";
             return outcome(community_forum_api::create_forum_thread(c, "ember-trail", body),
                            [](auto& r) { return n(r.id); });
         },
         "ok 9"},
        {"update_forum_thread", "PATCH", "/api/community/games/ember-trail/forum/threads/9", "", R"({"title":"Neu"})",
         false, 200, R"({"id":9})",
         [](const Configuration& c) {
             // Only the title is assigned, and the expected bytes contain nothing else: a PATCH
             // body names just what is to change.
             models::UpdateThreadRequest body;
             body.title = std::string("Neu");
             return outcome(community_forum_api::update_forum_thread(c, "ember-trail", 9, body),
                            [](auto& r) { return n(r.id); });
         },
         "ok 9"},
        {"delete_forum_thread", "DELETE", "/api/community/games/ember-trail/forum/threads/9", "", "", false, 204, "",
         [](const Configuration& c) { return outcome(community_forum_api::delete_forum_thread(c, "ember-trail", 9)); },
         "ok"},
        {"reply_to_forum_thread", "POST", "/api/community/games/ember-trail/forum/threads/9/replies", "",
         R"({"body":"Ja"})", false, 200, R"({"id":31})",
         [](const Configuration& c) {
             return outcome(
                 community_forum_api::reply_to_forum_thread(c, "ember-trail", 9, models::ReplyRequest{"Ja"}),
                 [](auto& r) { return n(r.id); });
         },
         "ok 31"},
        {"update_forum_reply", "PATCH", "/api/community/games/ember-trail/forum/threads/9/replies/31", "",
         R"({"body":"Ja!"})", false, 200, R"({"id":31})",
         [](const Configuration& c) {
             return outcome(
                 community_forum_api::update_forum_reply(c, "ember-trail", 9, 31, models::ReplyRequest{"Ja!"}),
                 [](auto& r) { return n(r.id); });
         },
         "ok 31"},
        {"delete_forum_reply", "DELETE", "/api/community/games/ember-trail/forum/threads/9/replies/31", "", "", false,
         204, "",
         [](const Configuration& c) {
             return outcome(community_forum_api::delete_forum_reply(c, "ember-trail", 9, 31));
         },
         "ok"},
        {"vote_for_idea", "PUT", "/api/community/games/my+game/forum/threads/5/vote", "", "", false, 200,
         R"({"voteCount":4,"voted":true})",
         [](const Configuration& c) {
             // Voting is a PUT without a body. The row also checks that the game slug, which comes
             // early in the path, is encoded like the later segments.
             return outcome(community_forum_api::vote_for_idea(c, "my game", 5),
                            [](auto& r) { return n32(r.vote_count); });
         },
         "ok 4"},
        {"withdraw_vote", "DELETE", "/api/community/games/my+game/forum/threads/5/vote", "", "", false, 200,
         R"({"voteCount":3,"voted":false})",
         [](const Configuration& c) {
             return outcome(community_forum_api::withdraw_vote(c, "my game", 5),
                            [](auto& r) { return n32(r.vote_count); });
         },
         "ok 3"},
        {"report_forum_post", "POST", "/api/community/games/ember-trail/forum/reports", "",
         R"({"threadId":9,"reason":"SPAM"})", false, 204, "",
         [](const Configuration& c) {
             // The enumerator Spam must be written as the string "SPAM", and thread_id as a plain
             // number under threadId.
             models::ReportRequest body;
             body.thread_id = int64_t{9};
             body.reason = models::report_request::Reason::Spam;
             return outcome(community_forum_api::report_forum_post(c, "ember-trail", body));
         },
         "ok"},
    };
    return cases;
}

// Fixture with a fake service of its own for each test. GoogleTest constructs a new object per
// test, so canned answers and recorded requests do not leak from one test into the next.
class Operations : public ::testing::Test {
protected:
    void SetUp() override { fake.start(); }
    void TearDown() override { fake.stop(); }

    // Returns a new configuration each time, aimed at the running fake. Tests can alter their
    // copy, as the base path test does, without affecting later calls.
    Configuration config(bool with_token) {
        Configuration c;
        c.base_path = fake.base_url();
        c.user_agent = std::string(kAgent);
        if (with_token) c.bearer_access_token = std::string(fake::kPresetToken);
        return c;
    }

    // The member has the same name as the namespace. Before a double colon C++ looks up only
    // namespaces and types, so fake::Override still finds the namespace while fake.override() uses
    // this object.
    fake::FakeService fake;
};

// Runs the whole table twice, with and without a token, because the presence of the Authorization
// header depends on both the configuration and the operation.
TEST_F(Operations, EachSendsItsRequestAndDecodesItsAnswer) {
    for (bool with_token : {true, false}) {
        for (const auto& op : all_operations()) {
            SCOPED_TRACE(std::string(op.name) + (with_token ? " (token held)" : " (no token)"));
            // Clearing both lists isolates the rows. An answer left from an earlier row could
            // serve a request sent to the wrong path, and old requests would break the count of
            // one below.
            fake.clear_overrides();
            fake.clear_requests();
            fake::Override answer;
            answer.status = op.status;
            answer.body = op.answer;
            // Rows with an empty answer, such as the 204 ones, get no content type, so those
            // operations must succeed with nothing to decode.
            answer.content_type = op.answer.empty() ? "" : "application/json";
            fake.override(op.method, op.path, answer);

            // A mismatch here does not end the row: the wire checks still run and show whether the
            // request or the decoding was at fault.
            EXPECT_EQ(op.call(config(with_token)), op.expected);

            auto sent = fake.requests();
            // Exactly one request means no retry and no extra call. This is an ASSERT because the
            // lines below index sent[0]; a failure ends the test, leaving the remaining rows
            // unrun.
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].method, op.method);
            EXPECT_EQ(sent[0].path, op.path);
            EXPECT_EQ(sent[0].query, op.query);
            EXPECT_EQ(sent[0].body, op.body);
            EXPECT_EQ(sent[0].header("User-Agent"), kAgent);
            // Of the four combinations only a held token on a non-public operation sends the
            // bearer. For get_forum, which is public, the header must be absent in both passes.
            if (with_token && !op.is_public)
                EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + fake::kPresetToken);
            else
                EXPECT_FALSE(sent[0].has_header("Authorization"));
            // Content-Type follows the body: start_session sends JSON and must label it, heartbeat
            // sends nothing and must not.
            if (op.body.empty()) {
                EXPECT_FALSE(sent[0].has_header("Content-Type"));
            } else {
                EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
            }
            // An Expect header would ask the server for an interim answer before the body is sent,
            // which costs an extra wait.
            EXPECT_FALSE(sent[0].has_header("Expect"));
        }
    }
}

// The base and the operation's path are simply joined: a base ending in a slash plus /api/games
// gives //api/games, with no slash trimmed or merged.
TEST_F(Operations, BasePathIsUsedExactlyAsStored) {
    // The answer is registered under the doubled slash, so a client that tidied the path would
    // miss it.
    fake.override("GET", "//api/games", {.status = 200, .body = "[]"});
    auto c = config(true);
    c.base_path += "/";
    EXPECT_EQ(outcome(rest::games_api::available_games(c)), "ok");
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].path, "//api/games");
}

TEST_F(Operations, DefaultConfigurationSendsAgentButNoToken) {
    fake.override("GET", "/api/games", {.status = 200, .body = "[]"});
    // Nothing but the base path is set, so the agent checked below comes from the configuration's
    // own default and the missing bearer from its unset token.
    Configuration c;  // the defaults, pointed at the fake
    c.base_path = fake.base_url();
    EXPECT_EQ(outcome(rest::games_api::available_games(c)), "ok");
    auto sent = fake.requests().at(0);
    EXPECT_FALSE(sent.has_header("Authorization"));
    EXPECT_EQ(sent.header("User-Agent"), rest::apis::configuration::kDefaultUserAgent);
}

// Copying a configuration shares the HTTP client, and with it the open connections, while the
// token belongs to each copy. Changing the token on one copy must not sign in the other.
TEST_F(Operations, CopiesShareOneClient) {
    Configuration a;
    Configuration b = a;
    EXPECT_EQ(a.client.get(), b.client.get());
    b.bearer_access_token = std::string("t");
    EXPECT_FALSE(a.bearer_access_token.has_value());
}

// The raw file: status and headers first, then the body in chunks, whatever the content type.
TEST_F(Operations, DownloadStreamsTheBodyToTheCaller) {
    std::string file(300 * 1024, '\0');
    // The pattern repeats every 251 bytes, a prime, so it does not line up with power-of-two
    // buffer sizes and a lost, repeated or swapped chunk changes the result. For example, byte 36
    // is 252 % 251 = 1. The values run from 0 to 250, so zero bytes and bytes above 127 are
    // covered as well.
    for (size_t i = 0; i < file.size(); ++i) file[i] = char(i * 7 % 251);
    // Labelled text/html on purpose: the bytes must arrive untouched, without decoding or
    // rejection based on the type.
    fake.override("GET", "/api/manifest/ember-trail-1-2-0/file", {.status = 200, .body = file, .content_type = "text/html"});

    std::vector<std::string> events;
    std::string received;
    auto r = rest::manifests_api::download_file_by_path(
        config(true), "ember-trail-1-2-0", "data/level 1.pak",
        [&](const rest::http::ResponseHead& head) {
            events.push_back("head " + std::to_string(head.status) + " " + head.header("content-type").value_or(""));
            return true;
        },
        [&](std::string_view chunk) {
            // Successive chunks fold into one entry because their number depends on how the data
            // arrives. The list compared below therefore tests order alone.
            if (events.back() != "body") events.push_back("body");
            received.append(chunk);
            return true;
        });
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(events, (std::vector<std::string>{"head 200 text/html", "body"}));
    // Compared inside EXPECT_TRUE so that a failure does not print two 300 KiB binary strings.
    EXPECT_TRUE(received == file);
    auto sent = fake.requests().at(0);
    // Within the query value the slash is escaped too, and the blank becomes +, so data/level
    // 1.pak arrives as a single path parameter.
    EXPECT_EQ(sent.query, "path=data%2Flevel+1.pak");
    EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + fake::kPresetToken);
}

TEST_F(Operations, DownloadLeavesTheBodyUnreadWhenTheCallerDeclines) {
    fake.override("GET", "/api/manifest/v/file", {.status = 200, .body = std::string(100000, 'x')});
    bool chunk_seen = false;
    // Returning false from the head callback is a normal way to finish: the result is still a
    // success, and the chunk callback must not run. The assignment in that callback also yields
    // the true it has to return.
    auto r = rest::manifests_api::download_file_by_path(
        config(true), "v", "a", [](const rest::http::ResponseHead&) { return false; },
        [&](std::string_view) { return chunk_seen = true; });
    ASSERT_TRUE(r);
    EXPECT_FALSE(chunk_seen);
}

// Unlike declining the head, stopping in the middle of the body leaves an incomplete file, so the
// call must fail, with aborted() telling that the caller ended it.
TEST_F(Operations, DownloadAbortedByTheSinkIsATransportError) {
    fake.override("GET", "/api/manifest/v/file", {.status = 200, .body = std::string(200000, 'x')});
    auto r = rest::manifests_api::download_file_by_path(
        config(true), "v", "a", [](const rest::http::ResponseHead&) { return true; },
        [](std::string_view) { return false; });
    ASSERT_FALSE(r);
    // transport() gives a null pointer when the error is of another kind, so it is checked before
    // the next line reads through it.
    ASSERT_NE(r.error().transport(), nullptr);
    EXPECT_TRUE(r.error().transport()->aborted());
}

// With a failure status neither callback may run, so error text cannot end up in the caller's
// file. The body is collected into the error instead, both as raw content and as a decoded entity.
TEST_F(Operations, DownloadFailureStatusReadsTheBodyIntoTheError) {
    fake.override("GET", "/api/manifest/v/file", {.status = 404, .body = "[]"});
    bool called = false;
    auto r = rest::manifests_api::download_file_by_path(
        config(true), "v", "a", [&](const rest::http::ResponseHead&) { return called = true; },
        [&](std::string_view) { return called = true; });
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().response(), nullptr);
    EXPECT_FALSE(called);
    EXPECT_EQ(r.error().response()->status, 404);
    EXPECT_EQ(r.error().response()->content, "[]");
    ASSERT_TRUE(r.error().response()->entity);
    // The 404 answer also decodes to the Status400 entity; the body "[]" is enough for that.
    EXPECT_TRUE(r.error().response()->entity->is<rest::apis::Status400>());
}

// A body cut off, even before its first byte, follows the head the caller already saw.
TEST_F(Operations, DownloadCutOffMidBodyFails) {
    // The two cuts cover a body that breaks off partway, 20000 of 50000 bytes, and one that ends
    // before any byte is delivered.
    for (size_t cut : {size_t{20000}, size_t{0}}) {
        SCOPED_TRACE(cut);
        fake.clear_overrides();
        fake.override("GET", "/api/manifest/v/file",
                      {.status = 200, .body = std::string(50000, 'x'), .truncate_body_at = cut});
        size_t got = 0;
        int heads = 0;
        auto r = rest::manifests_api::download_file_by_path(
            config(true), "v", "a", [&](const rest::http::ResponseHead&) { return ++heads, true; },
            [&](std::string_view chunk) {
                got += chunk.size();
                return true;
            });
        ASSERT_FALSE(r);
        ASSERT_NE(r.error().transport(), nullptr);
        // Distinguishes a connection that broke from a caller who stopped: both are transport
        // errors, but only the latter reports aborted().
        EXPECT_FALSE(r.error().transport()->aborted());
        EXPECT_EQ(heads, 1);
        // An upper bound, since the test does not demand that every byte sent before the cut is
        // handed over. With a cut of 0 it means that no byte may arrive.
        EXPECT_LE(got, cut);
    }
}

}  // namespace
