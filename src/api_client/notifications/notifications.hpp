/*
 * Declares the records a page receives for its notifications, the conversions that build them from
 * REST answers and the service calls that fetch or mark them. The conversions take the service's
 * record by value and give either the finished value or an error text. The calls take the client
 * by reference and report failure through ApiResult. The fields tables drive to_json, which turns
 * the finished records into the JSON the page reads.
 */
#pragma once
// The player's notifications: page-side records and the service calls behind the bell.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api_client/error_chain.hpp"
#include "api_client/records.hpp"
#include "rest/models/notifications.hpp"

namespace api_client {
// A forward declaration is enough because the functions below take the client only by reference.
class ApiClient;
}

namespace api_client::notifications {

using api_client::to_json;

using Kind = rest::models::notification_response::Kind;

struct Notification {
    std::int64_t id = 0;
    Kind kind = Kind::FeedbackReply;
    std::int64_t game_id = 0;
    std::string game_slug;
    std::string game_name;
    std::string text;
    std::optional<std::int64_t> subject_id;
    std::optional<std::string> subject_key;
    // Starts at 1, so a default-built record stands for a single event.
    std::int32_t count = 1;
    std::optional<std::string> path;
    bool read = false;
    std::string updated_at;

    // Only members listed here reach the page, so a new member needs a line of its own. An empty
    // subject_id is still written, as "subjectId": null.
    static constexpr auto fields = std::tuple{
        rest::json::field("id", &Notification::id),
        rest::json::field("kind", &Notification::kind),
        rest::json::field("gameId", &Notification::game_id),
        rest::json::field("gameSlug", &Notification::game_slug),
        rest::json::field("gameName", &Notification::game_name),
        rest::json::field("text", &Notification::text),
        rest::json::field("subjectId", &Notification::subject_id),
        rest::json::field("subjectKey", &Notification::subject_key),
        rest::json::field("count", &Notification::count),
        rest::json::field("path", &Notification::path),
        rest::json::field("read", &Notification::read),
        rest::json::field("updatedAt", &Notification::updated_at),
    };
};

struct NotificationPage {
    std::vector<Notification> entries;
    std::int64_t unread = 0;
    std::int32_t page = 0;
    std::int32_t size = 0;
    // Wider than page and size: page 70000 times size 50000 is 3,500,000,000, which overflows 32
    // bits, so widen before comparing with the total.
    std::int64_t total = 0;

    static constexpr auto fields = std::tuple{
        rest::json::field("entries", &NotificationPage::entries),
        rest::json::field("unread", &NotificationPage::unread),
        rest::json::field("page", &NotificationPage::page),
        rest::json::field("size", &NotificationPage::size),
        rest::json::field("total", &NotificationPage::total),
    };
};

common::Result<Notification, std::string> to_notification(rest::models::NotificationResponse record);
// `page` and `size` stand in for what the answer leaves out.
common::Result<NotificationPage, std::string> to_notification_page(rest::models::NotificationPageResponse record,
                                                                     std::int32_t page, std::int32_t size);
// The Result keeps an unusable answer apart from a true count of zero.
common::Result<std::int64_t, std::string> to_unread_count(rest::models::UnreadNotificationsResponse record);

ApiResult<NotificationPage> get_notifications(const ApiClient& client, std::int32_t page, std::int32_t size);
ApiResult<std::int64_t> count_unread_notifications(const ApiClient& client);
// Takes only the id, so a Notification the caller already holds keeps its old read value.
ApiResult<void> mark_notification_read(const ApiClient& client, std::int64_t notification_id);
// No game: all games; no kinds: all kinds. A kind listed twice is sent twice.
ApiResult<void> mark_notifications_read(const ApiClient& client, std::optional<std::int64_t> game_id,
                                        const std::vector<Kind>& kinds);

}  // namespace api_client::notifications
