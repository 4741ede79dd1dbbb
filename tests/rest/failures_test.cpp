// How operations fail: the status test, error bodies and their records, refused content types, broken
// connections, and the display texts that reach the page.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake_service/fake_service.hpp"
#include "rest/apis/authentication_api.hpp"
#include "rest/apis/community_forum_api.hpp"
#include "rest/apis/games_api.hpp"
#include "rest/apis/manifests_api.hpp"
#include "rest/apis/my_feedback_api.hpp"
#include "rest/apis/notifications_api.hpp"
#include "rest/apis/player_polls_api.hpp"
#include "rest/apis/users_api.hpp"

namespace {

using rest::Configuration;
using rest::apis::ContentType;
using Kind = rest::apis::ContentType::Kind;

// Runs each test against its own fake service. A test sets what the service answers, calls an
// operation with config() and looks at the result or error that comes back. GoogleTest builds a
// new fixture object for each test, so answers set in one do not reach the next.
class Failures : public ::testing::Test {
protected:
    // Comes before the test body, so the service is running by the time config() asks for its base
    // URL.
    void SetUp() override { fake.start(); }
    void TearDown() override { fake.stop(); }

    // Built anew on each call and returned by value, so a change to one copy does not reach later
    // calls.
    Configuration config() {
        Configuration c;
        c.base_path = fake.base_url();
        c.bearer_access_token = std::string(fake::kPresetToken);
        return c;
    }
    // Makes the service give one fixed answer for a method and path. Cut or dropped answers need
    // fields that are not set here, so the tests for those fill in an Override themselves.
    void answer(const std::string& method, const std::string& path, int status, std::string body,
                std::string content_type = "application/json") {
        // Drops the answers of earlier steps, so the one set below is the only override in force.
        fake.clear_overrides();
        fake::Override o;
        o.status = status;
        o.body = std::move(body);
        o.content_type = std::move(content_type);
        fake.override(method, path, o);
    }

    fake::FakeService fake;
};

// The class follows from plain byte comparison, not from parsing a media type. The rows fit two
// rules: text that starts with application and has json somewhere after it is Json, and text that
// starts with text/plain is Text. That is why applicationjson and text/plainx are accepted, while
// Application/JSON and text/json are not.
TEST(ContentTypeClass, ByteExactAndCaseSensitive) {
    struct Case {
        std::string text;
        Kind kind;
    } cases[] = {
        {"application/json", Kind::Json},
        {"application/json; charset=utf-8", Kind::Json},
        {"application/problem+json", Kind::Json},
        {"application/x-ndjson", Kind::Json},
        {"applicationjson", Kind::Json},
        {"application", Kind::Unsupported},
        {"Application/JSON", Kind::Unsupported},
        {"text/json", Kind::Unsupported},
        {"text/plain", Kind::Text},
        {"text/plain; charset=utf-8", Kind::Text},
        {"text/plainx", Kind::Text},
        {"Text/Plain", Kind::Unsupported},
        {"text/html", Kind::Unsupported},
        {"", Kind::Unsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = ContentType::from(c.text);
        EXPECT_EQ(t.kind, c.kind);
        // An unsupported type keeps its exact text, because the error display quotes it back,
        // parameters included.
        if (c.kind == Kind::Unsupported) {
            EXPECT_EQ(t.text, c.text);
        }
    }
}

// An absent header and one with non-ASCII bytes are both replaced by application/octet-stream. An
// empty header is present, so it keeps its empty text and is not replaced.
TEST(ContentTypeClass, MissingOrNonAsciiHeaderCountsAsOctetStream) {
    rest::http::ResponseHead none{200, {}};
    rest::http::ResponseHead high{200, {{"Content-Type", "application/json\xC3\xA9"}}};
    // Two things are checked at once: the header name matches in lower case, and a tab inside the
    // value does not make it unreadable.
    rest::http::ResponseHead tab{200, {{"content-type", "application/json;\tcharset=utf-8"}}};
    rest::http::ResponseHead empty{200, {{"Content-Type", ""}}};
    EXPECT_EQ(ContentType::of(none), (ContentType{Kind::Unsupported, "application/octet-stream"}));
    EXPECT_EQ(ContentType::of(high), (ContentType{Kind::Unsupported, "application/octet-stream"}));
    EXPECT_EQ(ContentType::of(tab).kind, Kind::Json);
    EXPECT_EQ(ContentType::of(empty), (ContentType{Kind::Unsupported, ""}));
}

// 400..599 fail, everything else (399 and 600 included) is a success.
TEST_F(Failures, StatusBoundaries) {
    // The rows sit on both sides of each limit: 399 and 400, then 599 and 600. 599 has no standard
    // reason phrase, so its display falls back to a fixed text.
    struct Case {
        int status;
        std::string expected;
    } cases[] = {
        {200, "ok mira"},
        {399, "ok mira"},
        {400, "error in response: status code 400 Bad Request"},
        {404, "error in response: status code 404 Not Found"},
        {503, "error in response: status code 503 Service Unavailable"},
        {599, "error in response: status code 599 <unknown status code>"},
        {600, "ok mira"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The body is the same valid user for each status, so the status alone decides between a
        // result and an error.
        answer("GET", "/api/users/me", c.status, R"({"username":"mira"})");
        auto r = rest::users_api::me(config());
        EXPECT_EQ(r ? "ok " + r->username.value_or("-") : r.error().to_string(), c.expected);
        if (!r) {
            // The lines below read through this pointer, so a null must end the test here.
            ASSERT_NE(r.error().response(), nullptr);
            EXPECT_EQ(r.error().response()->status, c.status);
            EXPECT_EQ(r.error().response()->content, R"({"username":"mira"})");
            // An error response is a complete answer with no deeper cause, unlike a transport
            // error, whose source is the transport's message.
            EXPECT_FALSE(r.error().source().has_value());
        }
    }
}

// Reads records straight from body text, without a service. A body that is exactly one JSON
// document gives a record: an empty array becomes the first status variant of the error type, or
// UnknownValue if it has none, and other JSON becomes UnknownValue. A body that is not one whole
// document gives no record at all.
TEST(ErrorRecords, EmptyArrayPicksTheFirstStatusVariantElseUnknownValue) {
    using rest::apis::read_error_record;
    struct Case {
        // A std::string built with an explicit length, where needed, carries NUL bytes that a C
        // string would stop at: the ten bytes of the garbage row include the NUL and the text
        // after it.
        std::string body;
        std::string version_history;  // Status403, Status404
        std::string me;               // UnknownValue only
    } cases[] = {
        {"[]", "Status403", "UnknownValue []"},
        {" [ \n ] \n\r\t", "Status403", "UnknownValue []"},
        {"[1]", "UnknownValue [1]", "UnknownValue [1]"},
        {R"({"message":"already edited"})", R"(UnknownValue {"message":"already edited"})",
         R"(UnknownValue {"message":"already edited"})"},
        {"\"text\"", "UnknownValue \"text\"", "UnknownValue \"text\""},
        {"42", "UnknownValue 42", "UnknownValue 42"},
        {"null", "UnknownValue null", "UnknownValue null"},
        {"", "absent", "absent"},
        {"Not Found", "absent", "absent"},
        {"[] x", "absent", "absent"},
        {"{} {}", "absent", "absent"},
        {"\xEF\xBB\xBF[]", "absent", "absent"},  // a byte-order mark is no white space
        {std::string("[]\0garbage", 10), "absent", "absent"},  // a raw NUL is no end of input
        {std::string("\0[]", 3), "absent", "absent"},
    };
    // Turns a record of any error type into one comparable string. Absence is tested first, since
    // the later lines dereference rec. The dump is compact JSON, so an array spread over white
    // space still shows as [].
    auto show = [](const auto& rec) -> std::string {
        if (!rec) return "absent";
        if (auto* u = rec->unknown()) return "UnknownValue " + u->value.dump();
        return std::string(rec->variant_name());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(show(read_error_record<rest::games_api::VersionHistoryError>(c.body)), c.version_history);
        EXPECT_EQ(show(read_error_record<rest::users_api::MeError>(c.body)), c.me);
    }
    // Both types list Status400 first, so the same empty array that gave Status403 above gives
    // Status400 here.
    EXPECT_EQ(show(read_error_record<rest::my_feedback_api::SendFeedbackError>("[]")), "Status400");
    EXPECT_EQ(show(read_error_record<rest::community_forum_api::ReplyToForumThreadError>("[]")), "Status400");
}

// The record comes from the body alone; the status only decides that it is a failure.
TEST_F(Failures, ErrorBodiesThroughTheOperations) {
    // Status and record agree here because Status401 is the variant an empty array picks for
    // logout, not because the status was 401.
    answer("POST", "/api/auth/logout", 401, "[]");
    auto a = rest::authentication_api::logout(config());
    ASSERT_FALSE(a);
    ASSERT_NE(a.error().response(), nullptr);
    EXPECT_EQ(a.error().response()->status, 401);
    EXPECT_EQ(a.error().response()->content, "[]");
    ASSERT_TRUE(a.error().response()->entity);
    EXPECT_TRUE(a.error().response()->entity->is<rest::apis::Status401>());

    // An empty body is no JSON document, so there is no record, yet the response itself is still
    // reported with its empty content.
    answer("POST", "/api/auth/logout", 401, "", "");
    auto b = rest::authentication_api::logout(config());
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().response()->content, "");
    EXPECT_FALSE(b.error().response()->entity);

    // Here status and record differ: the response keeps 429, while the empty array still picks
    // Status400.
    answer("POST", "/api/users/me/feedback", 429, "[]");
    auto c = rest::my_feedback_api::send_feedback(config(), rest::models::CreateFeedbackRequest{});
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().response()->status, 429);
    EXPECT_TRUE(c.error().response()->entity->is<rest::apis::Status400>());

    // Plain text gives no record but is kept as content. The display names only the status, so the
    // service's own words must be read from content.
    answer("DELETE", "/api/community/games/g/forum/threads/1/replies/2", 403, "Kein Zugriff", "text/plain");
    auto d = rest::community_forum_api::delete_forum_reply(config(), "g", 1, 2);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().to_string(), "error in response: status code 403 Forbidden");
    EXPECT_EQ(d.error().response()->content, "Kein Zugriff");
    EXPECT_FALSE(d.error().response()->entity);

    // A JSON object fits no status variant, so the whole value is kept in UnknownValue and its
    // members can still be read.
    answer("PATCH", "/api/community/games/g/forum/threads/1", 409, R"({"error":"conflict"})");
    auto e = rest::community_forum_api::update_forum_thread(config(), "g", 1, rest::models::UpdateThreadRequest{});
    ASSERT_FALSE(e);
    ASSERT_TRUE(e.error().response()->entity);
    ASSERT_NE(e.error().response()->entity->unknown(), nullptr);
    EXPECT_EQ(e.error().response()->entity->unknown()->value["error"], "conflict");
}

// A failure body is text by its charset, malformed bytes replaced.
TEST_F(Failures, ErrorBodyIsDecodedByItsCharset) {
    // In ISO-8859-1 the single byte E9 is an e with an acute accent, which becomes the two UTF-8
    // bytes C3 A9 in content.
    answer("GET", "/api/users/me", 500, "caf\xE9", "text/plain; charset=iso-8859-1");
    auto r = rest::users_api::me(config());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().response()->content, "caf\xC3\xA9");
    // Without a charset the body is read as UTF-8. FF can't occur there, so it becomes the
    // replacement character U+FFFD, bytes EF BF BD, and the text around it stays.
    answer("GET", "/api/users/me", 500, "bad \xFF!", "text/plain");
    auto u = rest::users_api::me(config());
    EXPECT_EQ(u.error().response()->content, "bad \xEF\xBF\xBD!");
}

// Operations that return a value fail on a successful status in two ways: the content type is
// refused and the body is not read as JSON, even when it would parse, or the type is right and the
// JSON can't be read. Both display as an error in json. Angle brackets in the names of list types
// appear as HTML entities.
TEST_F(Failures, RefusedContentTypesAndUnreadableJson) {
    // Shared start of the text/plain rows, each of which adds the name of the type its operation
    // returns.
    const std::string text = "error in json: Received `text/plain` content type response that cannot be converted to ";
    struct Case {
        const char* name;
        std::string method, path;
        int status;
        std::string body, content_type;
        // The operations return different result types, so each call is reduced to the display
        // text of its error. The lambdas call error() directly and rely on the operation having
        // failed.
        std::function<std::string(const Configuration&)> call;
        std::string expected;  // the whole display, or a prefix ending in "*"
    } cases[] = {
        {"me text", "GET", "/api/users/me", 200, "mira", "text/plain",
         [](auto& c) { return rest::users_api::me(c).error().to_string(); },
         text + "`models::CurrentUserResponse`"},
        {"me without content type", "GET", "/api/users/me", 204, "", "",
         [](auto& c) { return rest::users_api::me(c).error().to_string(); },
         "error in json: Received `application/octet-stream` content type response that cannot be converted to "
         "`models::CurrentUserResponse`"},
        {"me html", "GET", "/api/users/me", 200, "<p>", "text/html; charset=utf-8",
         [](auto& c) { return rest::users_api::me(c).error().to_string(); },
         "error in json: Received `text/html; charset=utf-8` content type response that cannot be converted to "
         "`models::CurrentUserResponse`"},
        {"games text", "GET", "/api/games", 200, "[]", "text/plain",
         [](auto& c) { return rest::games_api::available_games(c).error().to_string(); },
         text + "`list&lt;models::GameResponse&gt;`"},
        {"versions text", "GET", "/api/games/versions", 200, "[]", "text/plain",
         [](auto& c) {
             return rest::games_api::available_versions(c, "linux", std::nullopt, std::nullopt).error().to_string();
         },
         text + "`list&lt;models::GameVersionResponse&gt;`"},
        {"manifest xml", "GET", "/api/manifest", 200, "[]", "application/xml",
         [](auto& c) { return rest::manifests_api::get_manifest(c, "v").error().to_string(); },
         "error in json: Received `application/xml` content type response that cannot be converted to "
         "`list&lt;models::ManifestEntry&gt;`"},
        {"feedback list text", "GET", "/api/users/me/feedback", 200, "[]", "text/plain",
         [](auto& c) { return rest::my_feedback_api::list_my_feedback(c).error().to_string(); },
         text + "`list&lt;models::MyFeedbackResponse&gt;`"},
        {"polls text", "GET", "/api/games/1/polls", 200, "[]", "text/plain",
         [](auto& c) { return rest::player_polls_api::list_player_polls(c, 1, std::nullopt).error().to_string(); },
         text + "`list&lt;models::GamePollResponse&gt;`"},
        {"vote text", "PUT", "/api/community/games/g/forum/threads/1/vote", 200, "{}", "text/plain",
         [](auto& c) { return rest::community_forum_api::vote_for_idea(c, "g", 1).error().to_string(); },
         text + "`models::VoteResponse`"},
        {"me empty json", "GET", "/api/users/me", 200, "", "application/json",
         [](auto& c) { return rest::users_api::me(c).error().to_string(); }, "error in json: *"},
        {"me wrong kind", "GET", "/api/users/me", 200, R"({"email":5})", "application/json",
         [](auto& c) { return rest::users_api::me(c).error().to_string(); }, "error in json: *"},
        {"me trailing text", "GET", "/api/users/me", 200, R"({} x)", "application/json",
         [](auto& c) { return rest::users_api::me(c).error().to_string(); }, "error in json: *"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.method, c.path, c.status, c.body, c.content_type);
        std::string got = c.call(config());
        // Texts of the JSON reader are not pinned down, so those rows end in a star and compare
        // only the start: error in json, a colon and a space.
        if (c.expected.ends_with("*")) {
            std::string prefix = c.expected.substr(0, c.expected.size() - 1);
            EXPECT_TRUE(got.starts_with(prefix)) << got;
            // Shows that the failure came from reading the body, since the refusal of a content
            // type would say Received.
            EXPECT_EQ(got.find("Received `"), std::string::npos) << got;
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
}

// White space after the document is allowed, in contrast to the row above where a stray x after
// the object fails.
TEST_F(Failures, TrailingWhiteSpaceAfterTheDocumentReadsNormally) {
    answer("GET", "/api/users/me", 200, "{\"username\":\"mira\"} \n\r\n", "application/json");
    auto r = rest::users_api::me(config());
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->username, "mira");
}

// Nothing-results complete at the head, whatever follows: any body and type, a body cut off, or none
// of the announced body at all.
TEST_F(Failures, NothingResultIgnoresTheBodyAndItsType) {
    struct Op {
        const char* method;
        const char* path;
        // These operations return nothing on success, so whether the call succeeded is all there
        // is to compare.
        std::function<bool(const Configuration&)> call;
    } ops[] = {
        {"POST", "/api/auth/logout", [](const Configuration& c) { return bool(rest::authentication_api::logout(c)); }},
        {"DELETE", "/api/community/games/ember-trail/forum/threads/9",
         [](const Configuration& c) { return bool(rest::community_forum_api::delete_forum_thread(c, "ember-trail", 9)); }},
        {"POST", "/api/users/me/notifications/77/read",
         [](const Configuration& c) { return bool(rest::notifications_api::mark_notification_read(c, 77)); }},
    };
    // Each of the three answers is tried with each of the three operations, which makes nine
    // combinations. All have a successful status; an error status would make the body matter
    // again.
    struct Body {
        const char* name;
        fake::Override answer;
    } bodies[] = {
        {"html", {.status = 200, .body = "<html>not json</html>", .content_type = "text/html"}},
        {"cut after 10 bytes", {.status = 200, .body = std::string(100000, 'x'), .truncate_body_at = size_t{10}}},
        {"cut before the first byte", {.status = 200, .body = std::string(100000, 'x'), .truncate_body_at = size_t{0}}},
    };
    for (const auto& op : ops) {
        for (const auto& body : bodies) {
            SCOPED_TRACE(std::string(op.path) + ": " + body.name);
            // Set directly on the service, because answer() has no way to pass the point where the
            // body is cut.
            fake.clear_overrides();
            fake.override(op.method, op.path, body.answer);
            EXPECT_TRUE(op.call(config()));
        }
    }
}

// A connection lost before the needed body is complete shows up as a transport error, whatever
// status had arrived. Compare the operations without a result, which succeed on a cut body.
TEST_F(Failures, BrokenConnections) {
    fake.clear_overrides();
    fake::Override cut;
    cut.status = 200;
    cut.body = R"({"email":"mira@example.org","username":"mira","roles":["PLAYER","TESTER","ADMIN"]})";
    // Twenty bytes end inside the email value, after mira@examp, so the status and the start of
    // the object arrive but the document is incomplete.
    cut.truncate_body_at = 20;
    fake.override("GET", "/api/users/me", cut);
    auto r = rest::users_api::me(config());
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().transport(), nullptr);
    EXPECT_EQ(r.error().transport()->kind, rest::http::TransportError::Kind::Body);
    EXPECT_TRUE(r.error().to_string().starts_with("error in curl: ")) << r.error().to_string();
    EXPECT_EQ(r.error().source(), r.error().transport()->message);

    // An error body cut off is a transport failure too, not a ResponseError.
    cut.status = 500;
    // The override holds the answer as it was when set, so the changed status is registered again
    // after the old one is cleared.
    fake.clear_overrides();
    fake.override("GET", "/api/users/me", cut);
    auto e = rest::users_api::me(config());
    ASSERT_FALSE(e);
    EXPECT_NE(e.error().transport(), nullptr);

    fake.clear_overrides();
    // A fresh Override, so neither the status nor the cut of the earlier cases carries over.
    fake::Override drop;
    drop.drop_connection = true;
    fake.override("GET", "/api/users/me", drop);
    auto d = rest::users_api::me(config());
    ASSERT_FALSE(d);
    EXPECT_NE(d.error().transport(), nullptr);
}

// Needs no service: it relies on nothing listening on port 1 of the local machine. The kind is
// Connect, not Body, since no answer ever began.
TEST(Transport, RefusedConnection) {
    Configuration c;
    c.base_path = "http://127.0.0.1:1";
    auto r = rest::users_api::me(c);
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().transport(), nullptr);
    EXPECT_EQ(r.error().transport()->kind, rest::http::TransportError::Kind::Connect);
    EXPECT_TRUE(r.error().to_string().starts_with("error in curl: ")) << r.error().to_string();
}

TEST(Transport, UnusableUrlsAndHeaders) {
    Configuration c;
    // One text without a scheme and two with schemes other than HTTP. Only the presence of a
    // transport error is checked, not its kind.
    for (std::string base : {"not a url", "ftp://127.0.0.1:1", "file:///etc"}) {
        SCOPED_TRACE(base);
        c.base_path = base;
        auto r = rest::games_api::available_games(c);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().transport(), nullptr);
    }
    // The URL is well formed again, so the token is the only thing left to refuse.
    c.base_path = "http://127.0.0.1:1";
    // The line break would end the Authorization header and turn the rest into a header of its
    // own.
    c.bearer_access_token = std::string("abc\r\nX-Injected: 1");
    auto r = rest::games_api::available_games(c);
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().transport(), nullptr);
    // InvalidRequest shows that the request was refused before connecting; an attempt on port 1
    // would have given Connect, as in RefusedConnection.
    EXPECT_EQ(r.error().transport()->kind, rest::http::TransportError::Kind::InvalidRequest);
    // The display must not repeat any of the token, since these texts can reach the page.
    EXPECT_EQ(r.error().to_string().find("abc"), std::string::npos);
}

}  // namespace
