/*
 * Declares the page records as plain values that own their strings, with two layers of functions
 * over them. The conversions take a service record by value and give either the page record or an
 * error string, while the calls below them go through an ApiClient and report failure as an
 * ApiResult. The list call gives MyFeedback rows without their messages; the detail call gives the
 * same row type together with its messages.
 */
#pragma once
// The player's feedback conversations with a game's team: page-side records, their checked
// conversions and the service calls behind the feedback commands.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api_client/error_chain.hpp"
#include "api_client/records.hpp"
#include "rest/models/feedback.hpp"

namespace api_client {
// The forward declaration is enough here because the calls take the client by const reference; a
// source file that uses its members needs the full class.
class ApiClient;
}

namespace api_client::feedback {

using FeedbackSource = rest::models::my_feedback_response::Source;
using FeedbackStatus = rest::models::my_feedback_response::Status;

struct MyFeedback {
    std::int64_t id = 0;
    std::int64_t game_id = 0;
    std::string game_name;
    std::optional<std::string> version_name;
    FeedbackSource source = FeedbackSource::Game;
    FeedbackStatus status = FeedbackStatus::New;
    std::string created_at;
    std::string last_message_at;
    std::optional<std::string> comment;
    bool has_bundle = false;
    std::int64_t message_count = 0;
    std::int64_t unread_replies = 0;

    // Pairs each JSON key with its member, so version_name goes under "versionName"; a new member
    // needs an entry here to get a key. The tuple has to follow the members, since a static
    // member's initializer can only name those already declared.
    static constexpr auto fields = std::tuple{
        rest::json::field("id", &MyFeedback::id),
        rest::json::field("gameId", &MyFeedback::game_id),
        rest::json::field("gameName", &MyFeedback::game_name),
        rest::json::field("versionName", &MyFeedback::version_name),
        rest::json::field("source", &MyFeedback::source),
        rest::json::field("status", &MyFeedback::status),
        rest::json::field("createdAt", &MyFeedback::created_at),
        rest::json::field("lastMessageAt", &MyFeedback::last_message_at),
        rest::json::field("comment", &MyFeedback::comment),
        rest::json::field("hasBundle", &MyFeedback::has_bundle),
        rest::json::field("messageCount", &MyFeedback::message_count),
        rest::json::field("unreadReplies", &MyFeedback::unread_replies),
    };
};

struct FeedbackMessage {
    std::int64_t id = 0;
    bool team = false;
    std::optional<std::string> author_name;
    std::string body;
    std::string created_at;

    static constexpr auto fields = std::tuple{
        rest::json::field("id", &FeedbackMessage::id),
        rest::json::field("team", &FeedbackMessage::team),
        rest::json::field("authorName", &FeedbackMessage::author_name),
        rest::json::field("body", &FeedbackMessage::body),
        rest::json::field("createdAt", &FeedbackMessage::created_at),
    };
};

// The row is nested, not flattened: its id is found under "feedback", beside the "messages" array,
// so code that handles a MyFeedback from the list can take this one unchanged.
struct MyFeedbackDetail {
    MyFeedback feedback;
    std::vector<FeedbackMessage> messages;

    static constexpr auto fields = std::tuple{
        rest::json::field("feedback", &MyFeedbackDetail::feedback),
        rest::json::field("messages", &MyFeedbackDetail::messages),
    };
};

common::Result<MyFeedback, std::string> to_my_feedback(rest::models::MyFeedbackResponse record);
common::Result<FeedbackMessage, std::string> to_feedback_message(rest::models::FeedbackMessageResponse record);
common::Result<MyFeedbackDetail, std::string> to_my_feedback_detail(rest::models::MyFeedbackDetailResponse record);


ApiResult<std::vector<MyFeedback>> list_my_feedback(const ApiClient& client);
ApiResult<MyFeedbackDetail> get_my_feedback(const ApiClient& client, std::int64_t feedback_id);
// Sends with the installed version's slug when there is one; a 400 to a request that carried a
// slug is tried once more without it (the service may not know a locally installed version).
ApiResult<std::int64_t> send_feedback(const ApiClient& client, std::int64_t game_id, const std::string& text,
                                      const std::optional<std::string>& version_slug);
ApiResult<FeedbackMessage> answer_feedback(const ApiClient& client, std::int64_t feedback_id,
                                           const std::string& body);
// Success carries no value, so the unread_replies of a MyFeedback already held keeps its old
// number until the row is fetched again.
ApiResult<void> mark_feedback_read(const ApiClient& client, std::int64_t feedback_id);

}  // namespace api_client::feedback
