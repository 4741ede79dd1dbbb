/*
 * Pins how a failed API call turns into the text a user reads. A failure travels as an ErrorChain,
 * built either from an ApiStatusError (HTTP status and body) or from plain text, and each mapper
 * consumes one chain and returns one string. The first tests cover what the mappers depend on: the
 * status message, the conversion from the REST client's error and the lookup of a status beneath
 * added context. The table tests then go through run(), which builds a chain per row and compares
 * the result exactly, so rewording a mapper means changing its row here too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "api_client/api_client.hpp"
#include "api_client/messages.hpp"
#include "rest/apis/users_api.hpp"

namespace {

using api_client::ApiClient;
using api_client::ApiStatusError;
using api_client::ErrorChain;

// Expected for a 401 from the command, feedback, poll and forum mappers, whatever the body says;
// public_page_error answers a 401 with kConnection instead.
constexpr const char* kExpired = "Sitzung abgelaufen. Bitte melde dich erneut an.";
// The fallback of forum_error and public_page_error, for statuses without a text of their own and
// for errors without a status. The other mappers fall back to the chain's own text.
constexpr const char* kConnection =
    "Konnte nicht geladen werden. Prüfe die Verbindung und versuch es später noch einmal.";

// Goes through from_response so that the chain carries the real message format; with the default
// empty body the message ends after the reason phrase.
ErrorChain status(std::uint16_t code, std::string body = "") {
    return ErrorChain(ApiStatusError::from_response(code, body));
}
ErrorChain plain(std::string text) { return ErrorChain(std::move(text)); }

using MeError = rest::apis::Error<rest::users_api::MeError>;

// The body is appended unchanged after ": ", neither trimmed nor escaped: " padded " therefore
// yields two spaces after the colon, and the line break in the HTML body survives. A code without
// a known reason phrase, such as 599, gets a placeholder in its place.
TEST(StatusError, MessageShowsStatusAndBodyOnlyWhenPresent) {
    struct Case {
        std::uint16_t status;
        const char* body;
        const char* message;
    } cases[] = {
        {404, "gone", "API request failed with status 404 Not Found: gone"},
        {404, "", "API request failed with status 404 Not Found"},
        {502, "<html>\n</html>", "API request failed with status 502 Bad Gateway: <html>\n</html>"},
        {599, "x", "API request failed with status 599 <unknown status code>: x"},
        {429, " padded ", "API request failed with status 429 Too Many Requests:  padded "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto e = ApiStatusError::from_response(c.status, c.body);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.message, c.message);
    }
}

// Of the three kinds of failure only a received response carries a status, and the mappers choose
// their text by it. The JSON body goes into the message as raw text.
TEST(MapApiError, StatusBecomesStatusErrorOtherFailuresKeepTheirText) {
    MeError response(rest::apis::ResponseContent<rest::users_api::MeError>{403, "{\"x\":1}", std::nullopt});
    auto mapped = ApiClient::map_api_error(response);
    ASSERT_NE(mapped.status_error(), nullptr);
    EXPECT_EQ(mapped.status_error()->status, 403);
    EXPECT_EQ(mapped.text(), "API request failed with status 403 Forbidden: {\"x\":1}");

    MeError transport(rest::http::TransportError{rest::http::TransportError::Kind::Connect, "Couldn't connect"});
    auto unchanged = ApiClient::map_api_error(transport);
    EXPECT_EQ(unchanged.status_error(), nullptr);
    // Compared with to_string() rather than a literal, so this holds only that the mapping adds
    // and drops nothing, whatever the wording of the transport error.
    EXPECT_EQ(unchanged.text(), transport.to_string());

    MeError decode(rest::apis::DecodeFailure{"expected value at line 1 column 1"});
    EXPECT_EQ(ApiClient::map_api_error(decode).text(), decode.to_string());
}

// text() gives just the outermost layer, while one_line() joins the layers from the outside in
// with ": ". status_error() looks beneath the context, which is why command_error still recognises
// the 401 after "loading games" was wrapped around it.
TEST(ErrorChain, ContextIsOutermostAndStatusStaysFindable) {
    auto e = status(401, "nope").context("loading games");
    EXPECT_EQ(e.text(), "loading games");
    ASSERT_NE(e.status_error(), nullptr);
    EXPECT_EQ(e.one_line(), "loading games: API request failed with status 401 Unauthorized: nope");
    EXPECT_EQ(api_client::command_error(e), kExpired);

    auto io = plain("Permission denied").context("Failed to remove token file: /x/auth_token");
    EXPECT_EQ(io.long_form(), "Failed to remove token file: /x/auth_token\n\nCaused by:\n    Permission denied");
    // With a single layer there is no cause to list, so the "Caused by:" block is left out.
    EXPECT_EQ(plain("alone").long_form(), "alone");
}

struct MapperCase {
    const char* name;
    std::optional<std::uint16_t> status;  // none: a plain (transport-like) error
    // The response body, or the entire error text when status is empty.
    const char* body;
    const char* expected;
};

// Works for any mapper with this signature. The trace names mapper and row, and a mismatch does
// not end the loop, so one run reports all failing rows.
void run(const char* mapper_name, std::string (*mapper)(ErrorChain), std::initializer_list<MapperCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(mapper_name) + ": " + c.name);
        // Tests whether a status is present, not its value. The chain is built anew for each row
        // because the mapper takes it over.
        ErrorChain e = c.status ? status(*c.status, c.body) : plain(c.body);
        EXPECT_EQ(mapper(std::move(e)), c.expected);
    }
}

// Only the 401 is translated here; other statuses keep the English message including the body, and
// plain errors pass through as they are.
TEST(Mappers, CommandError) {
    run("command_error", api_client::command_error,
        {
            {"401 whatever the body", 401, "{\"error\":\"x\"}", kExpired},
            {"401 empty body", 401, "", kExpired},
            {"403 keeps English with body", 403, "no", "API request failed with status 403 Forbidden: no"},
            {"500 English", 500, "", "API request failed with status 500 Internal Server Error"},
            {"plain message", std::nullopt, "/api/users/me response is missing email",
             "/api/users/me response is missing email"},
        });
}

// The status alone picks the German text: the body "x" of the 404 does not show up in it. A 409
// has no entry and comes out in English with its body.
TEST(Mappers, FeedbackError) {
    run("feedback_error", api_client::feedback_error,
        {
            {"400", 400, "", "Der Text ist leer oder zu lang."},
            {"403", 403, "", "Du hast keinen Zugriff auf dieses Spiel."},
            {"404", 404, "x", "Dieses Feedback wurde nicht gefunden."},
            {"429", 429, "", "Für heute ist das Limit erreicht. Morgen kannst du wieder schreiben."},
            {"401", 401, "", kExpired},
            {"409 falls back", 409, "b", "API request failed with status 409 Conflict: b"},
            {"transport keeps its own text", std::nullopt, "error in curl: Couldn't connect",
             "error in curl: Couldn't connect"},
        });
}

// For 400 and 409 the body decides as well, by case-sensitive search. The order of the checks
// counts, not the position in the body: too long comes first, then "comment", then the unknown
// answer. So "Unknown answer; no comment" gives the text about comments, and "No Comment" matches
// nothing and gets the general 400 text. A 401 wins even when its body says "answered".
TEST(Mappers, PollError) {
    run("poll_error", api_client::poll_error,
        {
            {"400 too long", 400, "Comment must not exceed 500", "Der Text ist zu lang, höchstens 500 Zeichen."},
            {"400 earlier word wins", 400, "Unknown answer; no comment",
             "Diese Umfrage nimmt keinen Text mehr an."},
            {"400 unknown answer", 400, "Unknown answer 7",
             "Die Antworten haben sich gerade geändert. Wähle bitte noch einmal."},
            {"400 empty body", 400, "", "Wähle eine Antwort."},
            {"400 word test is case-sensitive", 400, "No Comment", "Wähle eine Antwort."},
            {"403", 403, "", "Du hast keinen Zugriff auf dieses Spiel."},
            {"404", 404, "", "Diese Umfrage gibt es nicht mehr."},
            {"409 answered", 409, "already answered", "Du hast schon geantwortet, vielleicht im Spiel."},
            {"409 other", 409, "closed", "Die Umfrage ist gerade zu Ende gegangen."},
            {"409 Answered is not answered", 409, "Answered", "Die Umfrage ist gerade zu Ende gegangen."},
            {"400 first of three words wins", 400, "Unknown answer, no comment, Comment must not exceed",
             "Der Text ist zu lang, höchstens 500 Zeichen."},
            {"401", 401, "answered", kExpired},
            {"429 English", 429, "", "API request failed with status 429 Too Many Requests"},
            {"transport", std::nullopt, "error in curl: timeout", "error in curl: timeout"},
        });
}

// Words are found as substrings, so a 409 with "blocked" counts as "locked". Order matters too: in
// a 403 "blocked" is checked before "author", and in a 409 "locked" before "closed", as "closed
// and locked" shows. Unlisted statuses and transport errors give the connection text, without the
// body "boom" or the curl message.
TEST(Mappers, ForumError) {
    run("forum_error", api_client::forum_error,
        {
            {"400 own posts", 400, "Own posts cannot be reported", "Eigene Beiträge kannst du nicht melden."},
            {"400 other", 400, "", "Der Text ist leer oder zu lang."},
            {"400 own posts in lower case", 400, "own posts", "Der Text ist leer oder zu lang."},
            {"401", 401, "", kExpired},
            {"403 blocked before author", 403, "author blocked",
             "Dein Konto ist im Forum gesperrt. Lesen kannst du weiter."},
            {"403 author", 403, "only the author", "Das kann nur, wer den Beitrag geschrieben hat."},
            {"403 neither", 403, "", "Schreiben und abstimmen können nur die Tester des Spiels."},
            {"404", 404, "", "Diesen Beitrag gibt es nicht mehr."},
            {"409 blocked contains locked", 409, "blocked",
             "Das Thema ist geschlossen. Neue Antworten schreibt nur noch das Team."},
            {"409 closed", 409, "thread closed", "Auf dieses Thema kann niemand mehr antworten."},
            {"409 locked before closed", 409, "closed and locked",
             "Das Thema ist geschlossen. Neue Antworten schreibt nur noch das Team."},
            {"409 Locked is not locked", 409, "Locked", "Dieser Beitrag kann nicht mehr geändert werden."},
            {"429", 429, "", "Für heute ist das Limit erreicht. Morgen kannst du wieder schreiben."},
            {"500 connection text", 500, "boom", kConnection},
            {"410 connection text", 410, "", kConnection},
            {"transport connection text", std::nullopt, "error in curl: refused", kConnection},
        });
}

TEST(Mappers, PublicPageError) {
    run("public_page_error", api_client::public_page_error,
        {
            {"404", 404, "", "Das gibt es nicht mehr, vielleicht hat das Team es gerade ausgeblendet."},
            {"401 is not the session text", 401, "", kConnection},
            {"500", 500, "x", kConnection},
            {"transport", std::nullopt, "error in curl: refused", kConnection},
        });
}

// The user sees only the general text, while stderr gets the full chain, context first.
TEST(Mappers, PublicPagePrintsWholeChainOnOneLine) {
    testing::internal::CaptureStderr();
    auto text = api_client::public_page_error(status(500, "line1\nline2").context("news"));
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, kConnection);
    // The line break inside the body is printed as a backslash and an n; the only real one ends
    // the entry, so a failure takes up one line of the log.
    EXPECT_EQ(printed,
              "Public page request failed: news: API request failed with status 500 Internal Server Error: "
              "line1\\nline2\n");

    // Reading the captured output ended the first capture, so a second one is needed. A 404 has
    // its own text and prints nothing.
    testing::internal::CaptureStderr();
    (void)api_client::public_page_error(status(404, "x"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Spells out the bytes of "ä" (C3 A4), so the check does not depend on how this source file is
// encoded. The escape ends at "g" because that is no hex digit; a following letter from a to f
// would be read as part of it.
TEST(Mappers, GermanTextsAreUtf8) {
    std::string text = api_client::forum_error(status(400, "Own posts"));
    EXPECT_EQ(text, "Eigene Beitr\xC3\xA4ge kannst du nicht melden.");
}

}  // namespace
