/*
 * Describes notification records as plain structs, each with a constexpr `fields` tuple pairing a
 * JSON key with a member pointer. Generic JSON code can walk that tuple at compile time, so no
 * struct needs conversion code of its own. A page record nests the single records in a list, and
 * the unread count also exists as a record by itself.
 */
#pragma once
// The player's notifications.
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

namespace notification_response {
// Enumerator order is tied to wire_names() below: ForumReply has value 2 and index 2 there holds
// "FORUM_REPLY". Insert or reorder in both places together.
enum class Kind { FeedbackReply, FeedbackDone, ForumReply, IdeaStatus, NewsPost, Release, Poll };
// The parameter is unnamed because only its type matters: it selects the overload for this enum,
// and the whole table comes back whichever value is passed.
constexpr std::array<std::string_view, 7> wire_names(Kind) {
    return {"FEEDBACK_REPLY", "FEEDBACK_DONE", "FORUM_REPLY", "IDEA_STATUS", "NEWS_POST", "RELEASE", "POLL"};
}
}  // namespace notification_response

struct NotificationResponse {
    std::optional<std::int64_t> id;
    std::optional<notification_response::Kind> kind;
    std::optional<std::int64_t> game_id;
    std::optional<std::string> game_slug;
    std::optional<std::string> game_name;
    std::optional<std::string> text;
    Nullable<std::int64_t> subject_id;
    Nullable<std::string> subject_key;
    Nullable<std::string> subject_title;
    Nullable<std::string> actor_name;
    Nullable<std::string> detail;
    // An unset optional differs from one holding 0, so test for presence before reading the
    // number.
    std::optional<std::int32_t> count;
    Nullable<std::string> path;
    // Three states: unset, false and true. Testing the optional itself only tells whether a value
    // is there; dereference it to get the flag.
    std::optional<bool> read;
    std::optional<DateTime> created_at;
    std::optional<DateTime> updated_at;

    static constexpr std::string_view record_name = "NotificationResponse";
    // Members must be declared above this tuple, since its initializer is compiled while the class
    // is still incomplete. A member without an entry still compiles but stays out of the table.
    static constexpr auto fields = std::tuple{
        json::field("id", &NotificationResponse::id),
        json::field("kind", &NotificationResponse::kind),
        json::field("gameId", &NotificationResponse::game_id),
        json::field("gameSlug", &NotificationResponse::game_slug),
        json::field("gameName", &NotificationResponse::game_name),
        json::field("text", &NotificationResponse::text),
        json::field("subjectId", &NotificationResponse::subject_id),
        json::field("subjectKey", &NotificationResponse::subject_key),
        json::field("subjectTitle", &NotificationResponse::subject_title),
        json::field("actorName", &NotificationResponse::actor_name),
        json::field("detail", &NotificationResponse::detail),
        json::field("count", &NotificationResponse::count),
        json::field("path", &NotificationResponse::path),
        json::field("read", &NotificationResponse::read),
        json::field("createdAt", &NotificationResponse::created_at),
        json::field("updatedAt", &NotificationResponse::updated_at),
    };
};

struct NotificationPageResponse {
    std::optional<std::vector<NotificationResponse>> entries;
    std::optional<std::int64_t> unread;
    // Widen before computing an offset from page and size: 50000 * 50000 is 2500000000, beyond the
    // 32-bit limit of 2147483647.
    std::optional<std::int32_t> page;
    std::optional<std::int32_t> size;
    std::optional<std::int64_t> total;

    static constexpr std::string_view record_name = "NotificationPageResponse";
    static constexpr auto fields = std::tuple{
        json::field("entries", &NotificationPageResponse::entries),
        json::field("unread", &NotificationPageResponse::unread),
        json::field("page", &NotificationPageResponse::page),
        json::field("size", &NotificationPageResponse::size),
        json::field("total", &NotificationPageResponse::total),
    };
};

struct UnreadNotificationsResponse {
    std::optional<std::int64_t> unread;

    static constexpr std::string_view record_name = "UnreadNotificationsResponse";
    static constexpr auto fields = std::tuple{
        json::field("unread", &UnreadNotificationsResponse::unread),
    };
};

}  // namespace rest::models
