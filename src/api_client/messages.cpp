/*
 * Picks the German text a player sees for a failed command, first by HTTP status and, where one
 * status has several causes, by a word in the error text. Each topic function handles the statuses
 * it has words for and hands the rest on: feedback and polls to command_error, the forum to
 * public_page_error. The chain is passed by value and moved along, so whatever is needed from it
 * must be read before the move. Only public_page_error also writes the error to stderr.
 */
#include "api_client/messages.hpp"
#include "common/diagnostics.hpp"

#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace api_client {
namespace {

// Shared by the 429 answers of feedback and forum.
constexpr const char* kLimitReached = "Für heute ist das Limit erreicht. Morgen kannst du wieder schreiben.";
constexpr const char* kNoAccess = "Du hast keinen Zugriff auf dieses Spiel.";

// The first word found (case-sensitive) decides; none found gives the fallback.
std::string first_word(std::string_view text,
                       std::initializer_list<std::pair<std::string_view, const char*>> words,
                       const char* fallback) {
    // First means first in this list, not in the text: if a 403 text in forum_error holds both
    // "author" and "blocked", the blocked message is given. More specific words therefore belong
    // further up.
    for (const auto& [word, message] : words) {
        if (text.find(word) != std::string_view::npos) return message;
    }
    return fallback;
}

}  // namespace

std::string command_error(ErrorChain error) {
    // A chain without an HTTP status gives a null pointer, so the pointer has to be tested before
    // the status is read.
    if (const auto* status = error.status_error(); status && status->status == 401) {
        return kSessionExpired;
    }
    return error.text();
}

std::string feedback_error(ErrorChain error) {
    const auto* status = error.status_error();
    if (!status) return command_error(std::move(error));
    switch (status->status) {
        case 400: return "Der Text ist leer oder zu lang.";
        case 403: return kNoAccess;
        case 404: return "Dieses Feedback wurde nicht gefunden.";
        case 429: return kLimitReached;
        // A 401 also ends up here, which is how an expired session gets its own text in this
        // topic.
        default: return command_error(std::move(error));
    }
}

std::string poll_error(ErrorChain error) {
    // Kept as a string of its own because first_word works on a view of it, and taken before the
    // chain can be moved away.
    const std::string text = error.text();
    const auto* status = error.status_error();
    if (!status) return command_error(std::move(error));
    switch (status->status) {
        case 400:
            return first_word(text,
                              {{"Comment must not exceed", "Der Text ist zu lang, höchstens 500 Zeichen."},
                               {"no comment", "Diese Umfrage nimmt keinen Text mehr an."},
                               {"Unknown answer",
                                "Die Antworten haben sich gerade geändert. Wähle bitte noch einmal."}},
                              "Wähle eine Antwort.");
        case 403: return kNoAccess;
        case 404: return "Diese Umfrage gibt es nicht mehr.";
        case 409:
            // Without the word "answered", a 409 is taken to mean that the poll has ended.
            return first_word(text, {{"answered", "Du hast schon geantwortet, vielleicht im Spiel."}},
                              "Die Umfrage ist gerade zu Ende gegangen.");
        default: return command_error(std::move(error));
    }
}

std::string forum_error(ErrorChain error) {
    const std::string text = error.text();
    const auto* status = error.status_error();
    // A failure without any HTTP status gets the general connection text and a line on stderr,
    // where feedback_error and poll_error would show the error's own text.
    if (!status) return public_page_error(std::move(error));
    switch (status->status) {
        case 400:
            return first_word(text, {{"Own posts", "Eigene Beiträge kannst du nicht melden."}},
                              "Der Text ist leer oder zu lang.");
        // Needs its own case: the default leads to public_page_error, which would report an
        // expired session as a connection problem.
        case 401: return command_error(std::move(error));
        case 403:
            return first_word(text,
                              {{"blocked", "Dein Konto ist im Forum gesperrt. Lesen kannst du weiter."},
                               {"author", "Das kann nur, wer den Beitrag geschrieben hat."}},
                              "Schreiben und abstimmen können nur die Tester des Spiels.");
        case 404: return "Diesen Beitrag gibt es nicht mehr.";
        case 409:
            return first_word(
                text,
                {{"locked", "Das Thema ist geschlossen. Neue Antworten schreibt nur noch das Team."},
                 {"closed", "Auf dieses Thema kann niemand mehr antworten."}},
                "Dieser Beitrag kann nicht mehr geändert werden.");
        case 429: return kLimitReached;
        default: return public_page_error(std::move(error));
    }
}

std::string public_page_error(ErrorChain error) {
    if (const auto* status = error.status_error(); status && status->status == 404) {
        return "Das gibt es nicht mehr, vielleicht hat das Team es gerade ausgeblendet.";
    }
    // Control characters are escaped so the report stays one line.
    std::string line = "Public page request failed: ";
    // The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 umlauts, do not
    // compare as negative and get escaped; they are copied as they are.
    for (unsigned char c : error.one_line()) {
        if (c < 0x20 || c == 0x7f) {
            static const char* hex = "0123456789abcdef";
            switch (c) {
                case '\n': line += "\\n"; break;
                case '\r': line += "\\r"; break;
                case '\t': line += "\\t"; break;
                default:
                    line += "\\u00";
                    line += hex[c >> 4];
                    line += hex[c & 0xf];
            }
        } else {
            line += static_cast<char>(c);
        }
    }
    // The details go to stderr only; the player gets the general sentence below.
    common::write_stderr_line(line);
    return "Konnte nicht geladen werden. Prüfe die Verbindung und versuch es später noch einmal.";
}

}  // namespace api_client
