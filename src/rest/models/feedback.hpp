/*
 * Plain records for a feedback conversation: its summary, its messages, the detail that joins
 * both, and the answer to creating one. Each record has a `fields` tuple tying a JSON key to a
 * member pointer; write_record walks that tuple, so its order is the key order and a member left
 * out of it would not be written. An empty std::optional drops its key, while a Nullable can also
 * be written as null.
 */
#pragma once
// The player's feedback conversations.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "rest/datetime.hpp"
#include "rest/json/fields.hpp"
#include "rest/json/nullable.hpp"

namespace rest::models {

namespace my_feedback_response {
// The position of a variant is its link to wire_names: LAUNCHER sits at index 1, so from_wire
// casts 1 to Launcher. Reorder both together.
enum class Source { Game, Launcher, Web };
constexpr std::array<std::string_view, 3> wire_names(Source) {
    return {"GAME", "LAUNCHER", "WEB"};
}
// A new variant needs its name at the same index and a larger array size; without a name to_wire
// yields an empty string.
enum class Status { New, Read, Done };
constexpr std::array<std::string_view, 3> wire_names(Status) {
    return {"NEW", "READ", "DONE"};
}
}  // namespace my_feedback_response

struct MyFeedbackResponse {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> game_id;
    std::optional<std::string> game_name;
    // Nullable has three states in the output: absent leaves the key out, null writes
    // "versionName":null, and a value writes the string.
    Nullable<std::string> version_name;
    Nullable<std::string> operating_system;
    std::optional<my_feedback_response::Source> source;
    std::optional<my_feedback_response::Status> status;
    std::optional<DateTime> created_at;
    std::optional<DateTime> last_message_at;
    Nullable<std::string> comment;
    // Presence decides, not truth: a stored false is written as "hasBundle":false.
    std::optional<bool> has_bundle;
    std::optional<std::int64_t> message_count;
    std::optional<std::int64_t> unread_replies;

    static constexpr std::string_view record_name = "MyFeedbackResponse";
    static constexpr auto fields = std::tuple{
        json::field("id", &MyFeedbackResponse::id),
        json::field("gameId", &MyFeedbackResponse::game_id),
        json::field("gameName", &MyFeedbackResponse::game_name),
        json::field("versionName", &MyFeedbackResponse::version_name),
        json::field("operatingSystem", &MyFeedbackResponse::operating_system),
        json::field("source", &MyFeedbackResponse::source),
        json::field("status", &MyFeedbackResponse::status),
        json::field("createdAt", &MyFeedbackResponse::created_at),
        json::field("lastMessageAt", &MyFeedbackResponse::last_message_at),
        json::field("comment", &MyFeedbackResponse::comment),
        json::field("hasBundle", &MyFeedbackResponse::has_bundle),
        json::field("messageCount", &MyFeedbackResponse::message_count),
        json::field("unreadReplies", &MyFeedbackResponse::unread_replies),
    };
};

// Has no conversation id of its own; the link to a conversation comes from sitting in
// MyFeedbackDetailResponse::messages.
struct FeedbackMessageResponse {
    std::optional<std::int64_t> id;
    std::optional<bool> team;
    Nullable<std::string> author_name;
    std::optional<std::string> body;
    std::optional<DateTime> created_at;

    static constexpr std::string_view record_name = "FeedbackMessageResponse";
    static constexpr auto fields = std::tuple{
        json::field("id", &FeedbackMessageResponse::id),
        json::field("team", &FeedbackMessageResponse::team),
        json::field("authorName", &FeedbackMessageResponse::author_name),
        json::field("body", &FeedbackMessageResponse::body),
        json::field("createdAt", &FeedbackMessageResponse::created_at),
    };
};

// Must stay below the two records it holds, since std::optional and the vector's use here need
// them complete.
struct MyFeedbackDetailResponse {
    std::optional<MyFeedbackResponse> feedback;
    // An empty vector is written as [], an empty optional leaves the key out.
    std::optional<std::vector<FeedbackMessageResponse>> messages;

    static constexpr std::string_view record_name = "MyFeedbackDetailResponse";
    static constexpr auto fields = std::tuple{
        json::field("feedback", &MyFeedbackDetailResponse::feedback),
        json::field("messages", &MyFeedbackDetailResponse::messages),
    };
};

// With id 7 the text is {"id":7}; with no id it is {}.
struct FeedbackCreatedResponse {
    std::optional<std::int64_t> id;

    static constexpr std::string_view record_name = "FeedbackCreatedResponse";
    static constexpr auto fields = std::tuple{
        json::field("id", &FeedbackCreatedResponse::id),
    };
};

}  // namespace rest::models
