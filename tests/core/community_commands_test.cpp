// The feedback, notification, poll, news and roadmap commands against the fake service: what
// each sends (method, path, query, body, headers), what the page receives, and the failures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "api_client/api_client.hpp"
#include "core/app_state.hpp"
#include "core/commands/registry.hpp"
#include "fake_service/fake_service.hpp"

namespace {

namespace fs = std::filesystem;

// What a 401 becomes on the signed-in commands. The public pages must not show it, since they are
// fetched without a token.
constexpr const char* kExpired = "Sitzung abgelaufen. Bitte melde dich erneut an.";
// The public pages' text for failures other than a 404, whether the status, the content type or
// the body is at fault.
constexpr const char* kPublicGeneral =
    "Konnte nicht geladen werden. Prüfe die Verbindung und versuch es später noch einmal.";
// The public pages' text for a 404.
constexpr const char* kPublicGone = "Das gibt es nicht mehr, vielleicht hat das Team es gerade ausgeblendet.";

// Runs commands by name through the real registry and an HTTP client against the fake service, so
// one call covers argument checks, the request and the conversion of the answer. A test sets up
// replies with answer() and installed versions with install(), then uses call() and inspects the
// result and service.requests().
class CommunityCommands : public testing::Test {
protected:
    void SetUp() override {
        service.start();
        // mkdtemp overwrites the XXXXXX in place, so the pattern has to be a writable, named
        // string.
        std::string pattern = (fs::temp_directory_path() / "kestrum-community-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        registry = core::build_command_registry().value();
        state = std::make_unique<core::AppState>();
        // The state and the client get the same address. Installed versions are matched against
        // it, which is why install() falls back to it too.
        state->base_url = service.base_url();
        state->api_client = std::make_shared<api_client::ApiClient>(service.base_url(), dir / "auth_token");
        // The client starts out signed in, so a missing Authorization header in a public request
        // is the command's doing and not for want of a token.
        state->api_client->set_token(std::string(fake::kPresetToken));
    }
    void TearDown() override { fs::remove_all(dir); }

    // Calls the handler directly on the test's thread, whatever its synchronous flag says. An
    // unknown name fails the test and also returns an error, so the null command is never
    // dereferenced.
    core::CommandResult call(const std::string& name, core::Json args = core::Json::object()) {
        core::Args a(name, std::move(args), nullptr);
        const core::Command* command = registry.find(name);
        EXPECT_NE(command, nullptr) << name;
        if (!command) return common::err(std::string("no such command"));
        return command->handler(*state, a);
    }
    // With times at -1 the reply stays in force for any number of requests, which the
    // installed-slug test needs for its repeated calls; the retry test passes 1 for a reply that
    // is used up by the first request.
    void answer(const std::string& method, const std::string& path, int status, std::string body, int times = -1,
                std::string content_type = "application/json") {
        fake::Override o;
        o.status = status;
        o.body = std::move(body);
        o.times = times;
        o.content_type = std::move(content_type);
        service.override(method, path, o);
    }
    // An empty server stands for the fake service's own address. Entries go to the back, so the
    // order of calls is the order in which a lookup meets them. The path is left unset because
    // finding a slug does not need the directory.
    void install(std::int64_t game_id, const std::string& slug, std::string server = "",
                 std::string platform = "linux-x86_64") {
        core::InstalledVersion v;
        v.server = server.empty() ? service.base_url() : server;
        v.game_id = game_id;
        v.platform = std::move(platform);
        v.version_slug = slug;
        v.version_name = slug;
        state->config.lock()->installs.push_back(v);
    }
    // Uses EXPECT because the ASSERT macros work only in functions returning void. With no request
    // recorded it returns an empty record, so the caller's comparisons fail instead of reading
    // from an empty list.
    fake::RecordedRequest only_request() {
        auto all = service.requests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? fake::RecordedRequest{} : all.back();
    }

    // Members are destroyed in reverse order, so the state and its client go before the service
    // they talk to.
    fake::FakeService service;
    core::CommandRegistry registry;
    fs::path dir;
    std::unique_ptr<core::AppState> state;
};

TEST(CommunityRegistration, FifteenCommandsInTableOrder) {
    const std::vector<std::string> expected = {
        "api_list_my_feedback",        "api_get_my_feedback",        "api_send_feedback",
        "api_answer_feedback",         "api_mark_feedback_read",     "api_get_notifications",
        "api_count_unread_notifications", "api_mark_notification_read", "api_mark_notifications_read",
        "api_get_polls",               "api_answer_poll",            "api_dismiss_poll",
        "api_get_game_news",           "api_get_news_post",          "api_get_roadmap"};
    // In the whole table they stand consecutively, in this order, and answer on a thread of their own.
    auto all = core::build_command_registry();
    ASSERT_TRUE(all) << all.error();
    std::vector<std::string> in_table;
    for (const auto& c : all->commands()) in_table.push_back(c.name);
    auto first = std::find(in_table.begin(), in_table.end(), expected.front());
    ASSERT_NE(first, in_table.end());
    // Keeps first + 15 within the table; without it a shortened table would be read past its end.
    ASSERT_GE(std::distance(first, in_table.end()), 15);
    EXPECT_EQ(std::vector<std::string>(first, first + 15), expected);
    for (const auto& name : expected) EXPECT_FALSE(all->find(name)->synchronous) << name;
}

// Every command once: the request it sends and the page's answer.
TEST_F(CommunityCommands, RequestsAndAnswers) {
    const std::string feedback =
        R"({"id":42,"gameId":1,"gameName":"Ember Trail","status":"NEW","createdAt":"2024-05-01T10:00:00Z","lastMessageAt":"2024-05-01T10:00:00Z","operatingSystem":"linux"})";
    // What the page gets for the short answer above. Absent texts become null, the counters 0,
    // hasBundle false and source "GAME"; "Z" is rewritten as "+00:00", and operatingSystem, which
    // the page has no use for, is dropped.
    const std::string feedback_page =
        R"({"id":42,"gameId":1,"gameName":"Ember Trail","versionName":null,"source":"GAME","status":"NEW","createdAt":"2024-05-01T10:00:00+00:00","lastMessageAt":"2024-05-01T10:00:00+00:00","comment":null,"hasBundle":false,"messageCount":0,"unreadReplies":0})";
    const std::string poll =
        R"({"key":"k","question":"Q","kind":"SINGLE","options":[],"open":true,"resultsVisibility":"HIDDEN"})";
    // The same for a poll: the absent description, dates, trigger and results come out as null and
    // the absent flags as false.
    const std::string poll_page =
        R"({"key":"k","question":"Q","description":null,"kind":"SINGLE","options":[],"allowComment":false,"opensAt":null,"closesAt":null,"open":true,"trigger":null,"answered":false,"dismissed":false,"results":null,"resultsVisibility":"HIDDEN"})";
    // One row is one command call: the arguments, the reply the service gives, the request
    // expected to reach it and the JSON expected by the page.
    struct Case {
        const char* command;
        core::Json args;
        const char* method;
        // Compared in its encoded form. A space becomes "+" and a slash "%2F", so the poll key "a
        // b/c" is sent as a+b%2Fc and cannot add a path segment.
        const char* path;
        std::string service_answer;
        // Repeated kinds become repeated parameters in the given order, duplicates included: POLL,
        // NEWS_POST, POLL gives three kind= entries. An empty kinds list together with an absent
        // or null gameId leaves the query empty.
        const char* query;
        // Compared as text, so key order counts. An empty string means that the request must have
        // no body.
        const char* body;
        std::string page;
        // Off for the public pages, which must go out without the token although the client holds
        // one.
        bool bearer = true;
    };
    // Values are passed on rather than corrected: the negative ids, a size of 0, the duplicate
    // options and the spaces around " gut " all arrive unchanged. A comment of blanks only is the
    // exception and is sent as null, like an absent one. Commands answering null ignore the
    // reply's body, so "<not json>" does no harm there. An empty notifications object still gives
    // a full page whose page and size come from the arguments, for instance 2 and 20, and an
    // unread count of null reads as 0.
    const std::vector<Case> cases = {
        {"api_list_my_feedback", core::Json::object(), "GET", "/api/users/me/feedback", "[" + feedback + "]", "", "",
         "[" + feedback_page + "]"},
        {"api_get_my_feedback", {{"feedbackId", 42}}, "GET", "/api/users/me/feedback/42",
         R"({"feedback":)" + feedback + "}", "", "", R"({"feedback":)" + feedback_page + R"(,"messages":[]})"},
        {"api_get_my_feedback", {{"feedbackId", -7}}, "GET", "/api/users/me/feedback/-7",
         R"({"feedback":)" + feedback + "}", "", "", R"({"feedback":)" + feedback_page + R"(,"messages":[]})"},
        {"api_send_feedback", {{"gameId", 1}, {"text", "  Hallo\n"}}, "POST", "/api/users/me/feedback", R"({"id":0})",
         "", R"({"gameId":1,"text":"  Hallo\n","source":"LAUNCHER"})", "0"},
        {"api_answer_feedback", {{"feedbackId", 42}, {"body", ""}}, "POST", "/api/users/me/feedback/42/messages",
         R"({"id":9,"body":"","createdAt":"2024-05-01T10:00:00Z"})", "", R"({"body":""})",
         R"({"id":9,"team":false,"authorName":null,"body":"","createdAt":"2024-05-01T10:00:00+00:00"})"},
        {"api_mark_feedback_read", {{"feedbackId", 42}}, "POST", "/api/users/me/feedback/42/read", "<not json>", "", "",
         "null"},
        {"api_get_notifications", {{"page", 2}, {"size", 20}}, "GET", "/api/users/me/notifications", "{}",
         "page=2&size=20", "", R"({"entries":[],"unread":0,"page":2,"size":20,"total":0})"},
        {"api_get_notifications", {{"page", -1}, {"size", 0}}, "GET", "/api/users/me/notifications", "{}",
         "page=-1&size=0", "", R"({"entries":[],"unread":0,"page":-1,"size":0,"total":0})"},
        {"api_count_unread_notifications", core::Json::object(), "GET", "/api/users/me/notifications/unread",
         R"({"unread":null})", "", "", "0"},
        {"api_count_unread_notifications", core::Json::object(), "GET", "/api/users/me/notifications/unread",
         R"({"unread":12})", "", "", "12"},
        {"api_mark_notification_read", {{"notificationId", 801}}, "POST", "/api/users/me/notifications/801/read", "",
         "", "", "null"},
        {"api_mark_notifications_read", {{"gameId", nullptr}, {"kinds", core::Json::array()}}, "POST",
         "/api/users/me/notifications/read", "", "", "", "null"},
        {"api_mark_notifications_read", {{"kinds", core::Json::array()}}, "POST", "/api/users/me/notifications/read",
         "", "", "", "null"},
        {"api_mark_notifications_read", {{"gameId", 7}, {"kinds", {"POLL", "NEWS_POST", "POLL"}}}, "POST",
         "/api/users/me/notifications/read", "", "gameId=7&kind=POLL&kind=NEWS_POST&kind=POLL", "", "null"},
        {"api_mark_notifications_read", {{"gameId", -5}, {"kinds", {"RELEASE"}}}, "POST",
         "/api/users/me/notifications/read", "", "gameId=-5&kind=RELEASE", "", "null"},
        {"api_get_polls", {{"gameId", 1}}, "GET", "/api/games/1/polls", "[" + poll + "]", "", "", "[" + poll_page + "]"},
        {"api_answer_poll", {{"gameId", 1}, {"pollKey", "a b/c"}, {"options", {"b", "a", "b"}}, {"comment", "   "}},
         "POST", "/api/games/1/polls/a+b%2Fc/answer", poll, "", R"({"options":["b","a","b"],"comment":null})",
         poll_page},
        {"api_answer_poll", {{"gameId", 1}, {"pollKey", "k"}, {"options", core::Json::array()}, {"comment", " gut "}},
         "POST", "/api/games/1/polls/k/answer", poll, "", R"({"options":[],"comment":" gut "})", poll_page},
        {"api_answer_poll", {{"gameId", 1}, {"pollKey", "k"}, {"options", {"a"}}}, "POST",
         "/api/games/1/polls/k/answer", poll, "", R"({"options":["a"],"comment":null})", poll_page},
        {"api_dismiss_poll", {{"gameId", 1}, {"pollKey", "k"}}, "POST", "/api/games/1/polls/k/dismiss", "whatever",
         "", "", "null"},
        {"api_get_game_news", {{"gameSlug", "mein spiel"}, {"page", 1}, {"size", 10}}, "GET",
         "/api/public/games/mein+spiel/news", "{}", "page=1&size=10", "",
         R"({"entries":[],"page":1,"size":10,"total":0})", false},
        {"api_get_news_post", {{"gameSlug", "ember-trail"}, {"postSlug", "a/b"}}, "GET",
         "/api/public/games/ember-trail/news/a%2Fb", R"({"slug":"a/b","title":"T","publishedAt":"2024-05-01T10:00:00Z"})",
         "", "",
         R"({"slug":"a/b","title":"T","summary":"","body":"","versionName":null,"platforms":[],"releaseNotes":null,"publishedAt":"2024-05-01T10:00:00+00:00","updatedAt":null})",
         false},
        {"api_get_roadmap", {{"gameSlug", "mein spiel"}}, "GET", "/api/public/games/mein+spiel/roadmap", "{}", "", "",
         R"({"milestones":[],"later":[],"updatedAt":null})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        // Some rows share a command and path, so an override or a request left from the row before
        // would falsify this one.
        service.clear_overrides();
        service.clear_requests();
        answer(c.method, c.path, 200, c.service_answer);
        auto result = call(c.command, c.args);
        // Has to be fatal, as the next check dereferences the result.
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->dump(), c.page);
        // Exactly one request per command: a hidden retry or an extra lookup would fail here.
        auto sent = only_request();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.path, c.path);
        EXPECT_EQ(sent.query, c.query);
        EXPECT_EQ(sent.body, c.body);
        if (*c.body) {
            EXPECT_EQ(sent.header("Content-Type"), "application/json");
        }
        EXPECT_EQ(sent.header("User-Agent"), api_client::kUserAgent);
        if (c.bearer) {
            EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + fake::kPresetToken);
        } else {
            EXPECT_FALSE(sent.has_header("Authorization"));
        }
    }
}

TEST_F(CommunityCommands, ArgumentsAreCheckedBeforeAnythingIsSent) {
    // Each row has a single argument at fault, so the name in the error is unambiguous: it is
    // missing, has the wrong type, is a fraction like size 2.5, or holds an unknown kind next to a
    // valid one.
    struct Case {
        const char* command;
        core::Json args;
        const char* key;
    } cases[] = {
        {"api_get_notifications", {{"page", 0}}, "size"},
        {"api_get_notifications", {{"page", "0"}, {"size", 20}}, "page"},
        {"api_mark_notifications_read", {{"gameId", 1}}, "kinds"},
        {"api_mark_notifications_read", {{"kinds", {"POLL", "EVERYTHING"}}}, "kinds"},
        {"api_answer_poll", {{"gameId", 1}, {"pollKey", "k"}, {"options", {"a"}}, {"comment", 5}}, "comment"},
        {"api_answer_poll", {{"gameId", 1}, {"pollKey", "k"}}, "options"},
        {"api_send_feedback", {{"gameId", 1}}, "text"},
        {"api_get_game_news", {{"gameSlug", "e"}, {"page", 0}, {"size", 2.5}}, "size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto result = call(c.command, c.args);
        ASSERT_FALSE(result);
        // The name is searched with its backticks, so that a mere mention of the word elsewhere in
        // the message does not count.
        EXPECT_NE(result.error().find(std::string("`") + c.key + "`"), std::string::npos) << result.error();
        EXPECT_NE(result.error().find(c.command), std::string::npos) << result.error();
    }
    // Pins one message in full, including the seven accepted kinds and their order.
    auto unknown = call("api_mark_notifications_read", {{"kinds", {"EVERYTHING"}}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "invalid args `kinds` for command `api_mark_notifications_read`: unknown variant "
                               "`EVERYTHING`, expected one of `FEEDBACK_REPLY`, `FEEDBACK_DONE`, `FORUM_REPLY`, "
                               "`IDEA_STATUS`, `NEWS_POST`, `RELEASE`, `POLL`");
    // Counts over all nine calls above, none of which may have reached the service.
    EXPECT_TRUE(service.requests().empty());
}

// One retry, only on 400, only when the first request carried the installed version's slug.
TEST_F(CommunityCommands, SendFeedbackRetriesOnceWithoutTheSlug) {
    // Both bodies are compared as text. The retry has to leave versionSlug out entirely; sending
    // it as null would not match the second form.
    const char* with_slug = R"({"gameId":1,"versionSlug":"ember-trail-1-2-0","text":"t","source":"LAUNCHER"})";
    const char* without = R"({"gameId":1,"text":"t","source":"LAUNCHER"})";
    struct Case {
        const char* what;
        bool installed;
        // Status for the first request only; the next field applies to whatever follows it.
        int first;
        int second;
        std::vector<std::string> bodies;
        std::string result;  // the id, or the page's message
    };
    // Where the first status is final, the second is 200. A retry made there by mistake would
    // therefore succeed and show up twice, as the id 77 in place of the message and as an extra
    // body. When the retry itself is refused, the message follows the second status: 400 and then
    // 429 gives the daily limit text.
    const std::vector<Case> cases = {
        {"no slug, accepted", false, 200, 200, {without}, "77"},
        {"slug accepted", true, 200, 200, {with_slug}, "77"},
        {"slug refused, retry accepted", true, 400, 200, {with_slug, without}, "77"},
        {"slug refused, retry refused", true, 400, 400, {with_slug, without}, "Der Text ist leer oder zu lang."},
        {"slug refused, retry 429", true, 400, 429, {with_slug, without},
         "Für heute ist das Limit erreicht. Morgen kannst du wieder schreiben."},
        {"no slug, 400 is final", false, 400, 200, {without}, "Der Text ist leer oder zu lang."},
        {"slug, 403 is final", true, 403, 200, {with_slug}, "Du hast keinen Zugriff auf dieses Spiel."},
        {"slug, 404 is final", true, 404, 200, {with_slug}, "Dieses Feedback wurde nicht gefunden."},
        {"slug, 429 is final", true, 429, 200, {with_slug},
         "Für heute ist das Limit erreicht. Morgen kannst du wieder schreiben."},
        {"slug, 401 is final", true, 401, 200, {with_slug}, kExpired},
        {"slug, 500 is final", true, 500, 200, {with_slug}, "API request failed with status 500 Internal Server Error: x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.clear_overrides();
        service.clear_requests();
        // The state outlives the loop's rows, so a version left installed would put a slug into
        // the rows that expect none.
        state->config.lock()->installs.clear();
        if (c.installed) install(1, "ember-trail-1-2-0");
        // The lasting reply is set first and the single-use one after it. With 400 and 200, the
        // request with the slug uses up the 400 and the one without it gets the id 77.
        answer("POST", "/api/users/me/feedback", c.second, c.second == 200 ? R"({"id":77})" : "x");
        answer("POST", "/api/users/me/feedback", c.first, c.first == 200 ? R"({"id":77})" : "x", 1);
        auto result = call("api_send_feedback", {{"gameId", 1}, {"text", "t"}});
        // One column serves both outcomes: the id dumps as plain digits, a failure gives its
        // message.
        EXPECT_EQ(result ? result->dump() : result.error(), c.result);
        std::vector<std::string> bodies;
        // Comparing the whole list checks the number of requests, their order and their content at
        // once.
        for (const auto& r : service.requests()) bodies.push_back(r.body);
        EXPECT_EQ(bodies, c.bodies);
    }
}

TEST_F(CommunityCommands, InstalledSlugMatchesServerPlatformAndGame) {
    struct Case {
        const char* what;
        // An empty server means this service, and "/" means its address with a slash added, which
        // must count as another server.
        std::vector<std::tuple<std::int64_t, std::string, std::string, std::string>> installs;  // game, slug, server, platform
        const char* query;
    };
    const std::string other = "https://elsewhere.example";
    // In the last row the first entry is passed over for its server, the second matches and is
    // sent as a+b, and the third is never used. Where no entry matches, the parameter is left out,
    // not sent empty.
    const std::vector<Case> cases = {
        {"none", {}, ""},
        {"this one", {{1, "1.4.0", "", "linux-x86_64"}}, "versionSlug=1.4.0"},
        {"other game", {{2, "x", "", "linux-x86_64"}}, ""},
        {"other server", {{1, "x", other, "linux-x86_64"}}, ""},
        {"server with a trailing slash", {{1, "x", "/", "linux-x86_64"}}, ""},
        {"other platform", {{1, "x", "", "windows-x86_64"}}, ""},
        {"first match wins", {{1, "other", other, "linux-x86_64"}, {1, "a b", "", "linux-x86_64"}, {1, "c", "", "linux-x86_64"}},
         "versionSlug=a+b"},
    };
    const std::string poll =
        R"({"key":"k","question":"Q","kind":"SINGLE","options":[],"open":true,"resultsVisibility":"HIDDEN"})";
    // These replies have no limit on their use, so one setup before the loop serves all seven
    // rows.
    answer("GET", "/api/games/1/polls", 200, "[]");
    answer("POST", "/api/games/1/polls/k/answer", 200, poll);
    // A dismissal must also succeed on a 204 without a body.
    answer("POST", "/api/games/1/polls/k/dismiss", 204, "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state->config.lock()->installs.clear();
        for (const auto& [game, slug, server, platform] : c.installs)
            install(game, slug, server == "/" ? service.base_url() + "/" : server, platform);
        service.clear_requests();
        ASSERT_TRUE(call("api_get_polls", {{"gameId", 1}}));
        ASSERT_TRUE(call("api_answer_poll", {{"gameId", 1}, {"pollKey", "k"}, {"options", {"a"}}}));
        ASSERT_TRUE(call("api_dismiss_poll", {{"gameId", 1}, {"pollKey", "k"}}));
        auto sent = service.requests();
        // Fatal, so that a missing request is reported as such. All three poll commands, the GET
        // as well as the POSTs, carry the slug in the query, unlike feedback, which has it in the
        // body.
        ASSERT_EQ(sent.size(), 3u);
        for (const auto& r : sent) EXPECT_EQ(r.query, c.query) << r.path;
    }
}

TEST_F(CommunityCommands, FailuresBecomeThePagesTexts) {
    // One row is one failing reply and the exact text the page must show for it. A status of 200
    // marks the rows where the reply's content is at fault.
    struct Case {
        const char* what;
        const char* command;
        core::Json args;
        const char* method;
        const char* path;
        int status;
        // For statuses without a text of their own the body follows the status after a colon, as
        // in "400 Bad Request: bad size"; an empty body leaves no colon behind.
        std::string body;
        std::string message;
        // The type is checked before the body is parsed, so the rows with text/html and text/plain
        // fail although their status is 200.
        std::string content_type = "application/json";
    };
    const core::Json answer_args = {{"gameId", 1}, {"pollKey", "k"}, {"options", {"a"}}};
    // The same status reads differently by command: 429 is plain status text for the feedback list
    // but the daily limit when answering, and a 401 means an expired session except on the public
    // pages. For polls the service's wording decides, case included: "Unknown answer x" asks to
    // choose again, while "unknown answer x" falls back to the general text for a 400. One bad
    // element fails the whole list, as with the third feedback entry without a status.
    const std::vector<Case> cases = {
        // feedback_error; the list uses command_error
        {"list 429 is the status text", "api_list_my_feedback", core::Json::object(), "GET", "/api/users/me/feedback",
         429, "", "API request failed with status 429 Too Many Requests"},
        {"list 401", "api_list_my_feedback", core::Json::object(), "GET", "/api/users/me/feedback", 401, "", kExpired},
        {"list of three, third without status", "api_list_my_feedback", core::Json::object(), "GET",
         "/api/users/me/feedback", 200,
         R"([{"id":1,"gameId":1,"gameName":"E","status":"NEW","createdAt":"2024-05-01T10:00:00Z","lastMessageAt":"2024-05-01T10:00:00Z"},{"id":2,"gameId":1,"gameName":"E","status":"NEW","createdAt":"2024-05-01T10:00:00Z","lastMessageAt":"2024-05-01T10:00:00Z"},{"id":3,"gameId":1,"gameName":"E"}])",
         "Feedback response is missing a status"},
        {"list as text/html", "api_list_my_feedback", core::Json::object(), "GET", "/api/users/me/feedback", 200,
         "<p>", "error in json: Received `text/html` content type response that cannot be converted to `list&lt;models::MyFeedbackResponse&gt;`",
         "text/html"},
        {"open 400", "api_get_my_feedback", {{"feedbackId", 1}}, "GET", "/api/users/me/feedback/1", 400, "",
         "Der Text ist leer oder zu lang."},
        {"open 404", "api_get_my_feedback", {{"feedbackId", 1}}, "GET", "/api/users/me/feedback/1", 404, "",
         "Dieses Feedback wurde nicht gefunden."},
        {"answer 429", "api_answer_feedback", {{"feedbackId", 1}, {"body", "b"}}, "POST",
         "/api/users/me/feedback/1/messages", 429, "", "Für heute ist das Limit erreicht. Morgen kannst du wieder schreiben."},
        {"mark 401", "api_mark_feedback_read", {{"feedbackId", 1}}, "POST", "/api/users/me/feedback/1/read", 401, "",
         kExpired},
        {"send without id", "api_send_feedback", {{"gameId", 1}, {"text", "t"}}, "POST", "/api/users/me/feedback", 200,
         R"({"id":null})", "Feedback response did not include an id"},
        {"send empty object", "api_send_feedback", {{"gameId", 1}, {"text", "t"}}, "POST", "/api/users/me/feedback", 200,
         "{}", "Feedback response did not include an id"},
        // notifications: command_error
        {"notifications 400 with body", "api_get_notifications", {{"page", 0}, {"size", 20}}, "GET",
         "/api/users/me/notifications", 400, "bad size", "API request failed with status 400 Bad Request: bad size"},
        {"count 401", "api_count_unread_notifications", core::Json::object(), "GET", "/api/users/me/notifications/unread",
         401, "", kExpired},
        {"mark one 404", "api_mark_notification_read", {{"notificationId", 5}}, "POST",
         "/api/users/me/notifications/5/read", 404, "", "API request failed with status 404 Not Found"},
        {"entry without game slug", "api_get_notifications", {{"page", 0}, {"size", 20}}, "GET",
         "/api/users/me/notifications", 200,
         R"({"entries":[{"id":1,"kind":"POLL","gameId":1,"gameName":"E","text":"t","updatedAt":"2024-05-01T10:00:00Z"}]})",
         "Notification response is missing its game"},
        // poll_error by status and substring
        {"400 comment too long", "api_answer_poll", answer_args, "POST", "/api/games/1/polls/k/answer", 400,
         "Comment must not exceed 500 characters", "Der Text ist zu lang, höchstens 500 Zeichen."},
        {"400 no comment", "api_answer_poll", answer_args, "POST", "/api/games/1/polls/k/answer", 400,
         "This poll takes no comment", "Diese Umfrage nimmt keinen Text mehr an."},
        {"400 unknown answer", "api_answer_poll", answer_args, "POST", "/api/games/1/polls/k/answer", 400,
         "Unknown answer x", "Die Antworten haben sich gerade geändert. Wähle bitte noch einmal."},
        {"400 case-sensitive", "api_answer_poll", answer_args, "POST", "/api/games/1/polls/k/answer", 400,
         "unknown answer x", "Wähle eine Antwort."},
        {"400 empty", "api_answer_poll", answer_args, "POST", "/api/games/1/polls/k/answer", 400, "",
         "Wähle eine Antwort."},
        {"403", "api_get_polls", {{"gameId", 1}}, "GET", "/api/games/1/polls", 403, "",
         "Du hast keinen Zugriff auf dieses Spiel."},
        {"404", "api_dismiss_poll", {{"gameId", 1}, {"pollKey", "k"}}, "POST", "/api/games/1/polls/k/dismiss", 404, "",
         "Diese Umfrage gibt es nicht mehr."},
        {"409 answered", "api_answer_poll", answer_args, "POST", "/api/games/1/polls/k/answer", 409,
         "Poll already answered", "Du hast schon geantwortet, vielleicht im Spiel."},
        {"409 empty", "api_answer_poll", answer_args, "POST", "/api/games/1/polls/k/answer", 409, "",
         "Die Umfrage ist gerade zu Ende gegangen."},
        {"500", "api_get_polls", {{"gameId", 1}}, "GET", "/api/games/1/polls", 500, "",
         "API request failed with status 500 Internal Server Error"},
        {"401", "api_get_polls", {{"gameId", 1}}, "GET", "/api/games/1/polls", 401, "", kExpired},
        {"second poll without question", "api_get_polls", {{"gameId", 1}}, "GET", "/api/games/1/polls", 200,
         R"([{"key":"a","question":"Q","kind":"SINGLE","options":[],"open":true,"resultsVisibility":"HIDDEN"},{"key":"b"}])",
         "Poll response is missing its question"},
        // public pages
        {"news 404", "api_get_game_news", {{"gameSlug", "e"}, {"page", 0}, {"size", 10}}, "GET",
         "/api/public/games/e/news", 404, "", kPublicGone},
        {"news 401 is not a sign-out", "api_get_game_news", {{"gameSlug", "e"}, {"page", 0}, {"size", 10}}, "GET",
         "/api/public/games/e/news", 401, "", kPublicGeneral},
        {"news entry without date", "api_get_game_news", {{"gameSlug", "e"}, {"page", 0}, {"size", 10}}, "GET",
         "/api/public/games/e/news", 200, R"({"entries":[{"type":"POST"}]})", kPublicGeneral},
        {"post as text", "api_get_news_post", {{"gameSlug", "e"}, {"postSlug", "p"}}, "GET",
         "/api/public/games/e/news/p", 200, "hi", kPublicGeneral, "text/plain"},
        {"roadmap 404", "api_get_roadmap", {{"gameSlug", "e"}}, "GET", "/api/public/games/e/roadmap", 404, "",
         kPublicGone},
        {"roadmap unknown status", "api_get_roadmap", {{"gameSlug", "e"}}, "GET", "/api/public/games/e/roadmap", 200,
         R"({"milestones":[{"key":"m","title":"M","status":"SOON"}]})", kPublicGeneral},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.clear_overrides();
        // The -1 only repeats the default, in order to reach the content type after it.
        answer(c.method, c.path, c.status, c.body, -1, c.content_type);
        auto result = call(c.command, c.args);
        ASSERT_FALSE(result) << result->dump();
        // Compared in full, so a detail added to a message breaks the row.
        EXPECT_EQ(result.error(), c.message);
    }
    // The 401 rows must not have signed the client out: it still holds the preset token after the
    // whole table.
    EXPECT_EQ(state->api_client->configuration().bearer_access_token, fake::kPresetToken);
}

TEST_F(CommunityCommands, PublicFailuresWriteOneDiagnosticLine) {
    // The status is 200, so the failure comes from converting the body: the second milestone has
    // no key.
    answer("GET", "/api/public/games/e/roadmap", 200,
           R"({"milestones":[{"key":"m","title":"M"},{"title":"x"}],"later":[{"key":"l"}]})");
    // Capturing has to begin before the call. Reading the captured text also ends the capture, so
    // a failed check below prints normally again.
    testing::internal::CaptureStderr();
    auto result = call("api_get_roadmap", {{"gameSlug", "e"}});
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result);
    // The page gets only a general text, so the cause has to be written here. Comparing all of
    // stderr also rules out a second line.
    EXPECT_EQ(err, "Public page request failed: Roadmap milestone is missing a key\n");
}

}  // namespace

namespace {

// The fake service's own sample data reaches every state the page shows, and converts cleanly.
TEST_F(CommunityCommands, SampleDataReachesEveryState) {
    auto list = call("api_list_my_feedback");
    ASSERT_TRUE(list) << list.error();
    // Collected as a set because only the presence of each status matters, not how many entries
    // have it or in which order they come.
    std::set<std::string> statuses;
    bool unread_team_reply = false;
    for (const auto& f : *list) {
        statuses.insert(f["status"].get<std::string>());
        // The |= keeps a hit from any entry, so one unread reply in the whole list is enough.
        unread_team_reply |= f["unreadReplies"].get<int64_t>() > 0;
    }
    EXPECT_EQ(statuses, (std::set<std::string>{"NEW", "READ", "DONE"}));
    EXPECT_TRUE(unread_team_reply);
    auto detail = call("api_get_my_feedback", {{"feedbackId", 504}});
    ASSERT_TRUE(detail) << detail.error();
    EXPECT_EQ((*detail)["messages"].size(), 3u);
    // A time with an offset and a fraction passes through unchanged; it is not converted to UTC,
    // and the .250 keeps its final zero.
    EXPECT_EQ((*detail)["messages"][2]["createdAt"], "2024-04-12T11:05:30.250+02:00");

    auto page = call("api_get_notifications", {{"page", 0}, {"size", 20}});
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ((*page)["entries"].size(), 20u);
    // A full first page and a total above 20 ensure that the second page requested below has
    // entries.
    EXPECT_GT((*page)["total"].get<int64_t>(), 20);
    auto rest = call("api_get_notifications", {{"page", 1}, {"size", 20}});
    ASSERT_TRUE(rest) << rest.error();
    // Gathered over both pages, since the first alone need not hold every kind. Seven is also the
    // number of kinds listed in the error for an unknown one.
    std::set<std::string> kinds;
    for (const auto* p : {&*page, &*rest})
        for (const auto& n : (*p)["entries"]) kinds.insert(n["kind"].get<std::string>());
    EXPECT_EQ(kinds.size(), 7u);
    auto unread = call("api_count_unread_notifications");
    ASSERT_TRUE(unread);
    // The count command and the list's own unread field must agree. This has to be read before the
    // marking below, which changes the service's data.
    EXPECT_EQ(*unread, (*page)["unread"]);
    ASSERT_TRUE(call("api_mark_notifications_read", {{"gameId", 1}, {"kinds", {"NEWS_POST", "RELEASE"}}}));
    ASSERT_TRUE(call("api_mark_notification_read", {{"notificationId", 801}}));
    // Both marks together lower the count by exactly one, so the call for game 1 must not sweep up
    // unread entries of other games or kinds.
    EXPECT_EQ(call("api_count_unread_notifications")->get<int64_t>(), unread->get<int64_t>() - 1);

    auto polls = call("api_get_polls", {{"gameId", 1}});
    ASSERT_TRUE(polls) << polls.error();
    // Each flag stands for one state the page has to draw, and a single matching poll in the list
    // sets it.
    bool single = false, multiple = false, with_results = false, hidden = false;
    for (const auto& p : *polls) {
        // Open and not yet answered, so it is a poll that can still take an answer.
        single |= p["kind"] == "SINGLE" && p["open"] == true && p["answered"] == false;
        multiple |= p["kind"] == "MULTIPLE";
        with_results |= p["answered"] == true && !p["results"].is_null();
        // Dismissed while still open: putting a poll aside does not close it.
        hidden |= p["dismissed"] == true && p["open"] == true;
    }
    EXPECT_TRUE(single && multiple && with_results && hidden);
    // The comment is a single ideographic space, U+3000, and must not keep the answer from being
    // accepted.
    auto answered = call("api_answer_poll", {{"gameId", 1}, {"pollKey", "difficulty-1-2"}, {"options", {"right"}},
                                             {"comment", "\u3000"}});
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ((*answered)["answered"], true);
    EXPECT_EQ((*answered)["results"]["participants"], 18);
    // Sends the same answer once more. The service has recorded the first one and now refuses, so
    // this call only works as a check after it.
    auto again = call("api_answer_poll", {{"gameId", 1}, {"pollKey", "difficulty-1-2"}, {"options", {"right"}}});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Du hast schon geantwortet, vielleicht im Spiel.");

    // Pages count from 0: with 12 entries and a size of 10, page 0 holds ten and page 1 the
    // remaining two.
    auto news = call("api_get_game_news", {{"gameSlug", "ember-trail"}, {"page", 1}, {"size", 10}});
    ASSERT_TRUE(news) << news.error();
    EXPECT_EQ((*news)["total"], 12);
    EXPECT_EQ((*news)["entries"].size(), 2u);
    // An entry without a slug is valid and reaches the page as null, so code using these entries
    // cannot count on one.
    EXPECT_TRUE((*news)["entries"][0]["slug"].is_null());
    // The fraction and the +01:00 offset are kept here as well, while a time in UTC, like the
    // post's below, is written with +00:00.
    EXPECT_EQ((*news)["entries"][0]["date"], "2024-02-02T09:00:00.500+01:00");
    auto post = call("api_get_news_post", {{"gameSlug", "ember-trail"}, {"postSlug", "fruehlings-update"}});
    ASSERT_TRUE(post) << post.error();
    EXPECT_EQ((*post)["publishedAt"], "2024-04-15T12:00:00+00:00");

    auto roadmap = call("api_get_roadmap", {{"gameSlug", "ember-trail"}});
    ASSERT_TRUE(roadmap) << roadmap.error();
    // The sample roadmap has to show each of the four milestone statuses at least once.
    std::set<std::string> milestone_statuses;
    for (const auto& m : (*roadmap)["milestones"]) milestone_statuses.insert(m["status"].get<std::string>());
    EXPECT_EQ(milestone_statuses, (std::set<std::string>{"DONE", "IN_PROGRESS", "PLANNED", "DROPPED"}));
    // The requests were not cleared during this test, so this goes through all the public ones,
    // sent by a client that was signed in throughout.
    for (const auto& r : service.requests())
        if (r.path.starts_with("/api/public/")) {
            EXPECT_FALSE(r.has_header("Authorization")) << r.path;
        }
}

}  // namespace
