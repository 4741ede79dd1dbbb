/*
 * Defines the bodies a caller fills in before an operation. Plain members always hold a value,
 * starting from an empty string, zero or a named default, while Nullable and optional members can
 * be left without one. The `fields` tuple of each struct gives the JSON key for each member. No
 * struct checks its own content, so a caller must set the plain members itself.
 */
#pragma once
// Request records: built by a caller for one operation call and written as compact JSON.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "rest/json/fields.hpp"
#include "rest/json/nullable.hpp"

namespace rest::models {

namespace report_request {
// Spam is first and so has value 0, matching index 0 of the names below. Keep both lists in the
// same order.
enum class Reason { Spam, Offensive, Illegal, Other };
constexpr std::array<std::string_view, 4> wire_names(Reason) { return {"SPAM", "OFFENSIVE", "ILLEGAL", "OTHER"}; }
}  // namespace report_request

namespace create_feedback_request {
// Same pairing rule: Launcher is 1 and index 1 is "LAUNCHER".
enum class Source { Game, Launcher, Web };
constexpr std::array<std::string_view, 3> wire_names(Source) { return {"GAME", "LAUNCHER", "WEB"}; }
}  // namespace create_feedback_request

struct UnlockGameRequest {
    std::string code;

    static constexpr std::string_view record_name = "UnlockGameRequest";
    static constexpr auto fields = std::tuple{json::field("code", &UnlockGameRequest::code)};
};

struct StartPlaySessionRequest {
    // The 0 is only a defined starting value; a caller that forgets to assign it gets no error
    // from this struct.
    std::int64_t game_version_id = 0;

    static constexpr std::string_view record_name = "StartPlaySessionRequest";
    static constexpr auto fields = std::tuple{json::field("gameVersionId", &StartPlaySessionRequest::game_version_id)};
};

struct CreateFeedbackRequest {
    std::int64_t game_id = 0;
    Nullable<std::string> version_slug;
    std::string text;
    // Unlike the reason in ReportRequest, this has no preset enumerator, so a source has to be
    // chosen explicitly.
    Nullable<create_feedback_request::Source> source;

    static constexpr std::string_view record_name = "CreateFeedbackRequest";
    static constexpr auto fields = std::tuple{
        json::field("gameId", &CreateFeedbackRequest::game_id),
        json::field("versionSlug", &CreateFeedbackRequest::version_slug),
        json::field("text", &CreateFeedbackRequest::text),
        json::field("source", &CreateFeedbackRequest::source),
    };
};

struct PlayerMessageRequest {
    std::string body;

    static constexpr std::string_view record_name = "PlayerMessageRequest";
    static constexpr auto fields = std::tuple{json::field("body", &PlayerMessageRequest::body)};
};

struct PollAnswerRequest {
    // Leaving this unset is distinct from assigning an empty vector; pick the one that is meant.
    std::optional<std::vector<std::string>> options;
    Nullable<std::string> comment;

    static constexpr std::string_view record_name = "PollAnswerRequest";
    static constexpr auto fields = std::tuple{
        json::field("options", &PollAnswerRequest::options),
        json::field("comment", &PollAnswerRequest::comment),
    };
};

// All three texts are plain strings, so a new thread starts with empty ones rather than absent
// ones.
struct CreateThreadRequest {
    std::string category;
    std::string title;
    std::string body;

    static constexpr std::string_view record_name = "CreateThreadRequest";
    static constexpr auto fields = std::tuple{
        json::field("category", &CreateThreadRequest::category),
        json::field("title", &CreateThreadRequest::title),
        json::field("body", &CreateThreadRequest::body),
    };
};

// Both members are Nullable, unlike in CreateThreadRequest, so an edit can set the title alone,
// the body alone or both.
struct UpdateThreadRequest {
    Nullable<std::string> title;
    Nullable<std::string> body;

    static constexpr std::string_view record_name = "UpdateThreadRequest";
    static constexpr auto fields = std::tuple{
        json::field("title", &UpdateThreadRequest::title),
        json::field("body", &UpdateThreadRequest::body),
    };
};

// Serves both a new reply and the new text of an edited reply.
struct ReplyRequest {
    std::string body;

    static constexpr std::string_view record_name = "ReplyRequest";
    static constexpr auto fields = std::tuple{json::field("body", &ReplyRequest::body)};
};

struct ReportRequest {
    // The two ids are independent members; the struct does not tie them together or require
    // either, so the caller decides which target to fill in.
    Nullable<std::int64_t> thread_id;
    Nullable<std::int64_t> reply_id;
    // Has a default because the member is not optional: a report built without choosing a reason
    // says Spam.
    report_request::Reason reason = report_request::Reason::Spam;
    Nullable<std::string> comment;

    static constexpr std::string_view record_name = "ReportRequest";
    static constexpr auto fields = std::tuple{
        json::field("threadId", &ReportRequest::thread_id),
        json::field("replyId", &ReportRequest::reply_id),
        json::field("reason", &ReportRequest::reason),
        json::field("comment", &ReportRequest::comment),
    };
};

}  // namespace rest::models
