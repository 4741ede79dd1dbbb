/*
 * Reads the player's notifications and marks them as read through the service. The reading calls
 * map a failed request first, then run a checked conversion whose string error as_api_result turns
 * into the call's error. The marking calls have no answer to convert and return an empty success.
 * All of them use the client's normal configuration, not the public one that the news calls use.
 */
#include "api_client/notifications/notifications.hpp"

#include "api_client/api_client.hpp"
#include "rest/apis/notifications_api.hpp"

namespace api_client::notifications {

namespace {
common::Err<std::string> missing(const char* what) {
    return common::err("Notification response is missing " + std::string(what));
}
}  // namespace

// Every check runs before the first move, so a refused record has not been partly taken apart. The
// checks also make the dereferences below valid.
common::Result<Notification, std::string> to_notification(rest::models::NotificationResponse record) {
    if (!page_id(record.id)) return missing("its id");
    if (!record.kind) return missing("its kind");
    // The three game fields share one message: a record with an id and a slug but no game name
    // gives "Notification response is missing its game".
    if (!page_id(record.game_id) || !record.game_slug || !record.game_name) return missing("its game");
    if (!record.text) return missing("its text");
    if (!record.updated_at) return missing("its time");
    // A notification without a subject is accepted. One whose subject id is present but fails
    // page_safe_id is refused, with the same wording as a missing field.
    if (record.subject_id.has_value() && !page_safe_id(record.subject_id.value())) return missing("its subject");
    Notification out;
    out.id = *record.id;
    out.kind = *record.kind;
    out.game_id = *record.game_id;
    out.game_slug = std::move(*record.game_slug);
    out.game_name = std::move(*record.game_name);
    out.text = std::move(*record.text);
    out.subject_id = flatten(std::move(record.subject_id));
    out.subject_key = flatten(std::move(record.subject_key));
    // An absent count means 1, since the notification itself stands for at least one event; the
    // page totals below fall back to 0.
    out.count = record.count.value_or(1);
    out.path = flatten(std::move(record.path));
    out.read = record.read.value_or(false);
    out.updated_at = time_text(*record.updated_at);
    return out;
}

common::Result<NotificationPage, std::string> to_notification_page(rest::models::NotificationPageResponse record,
                                                                     std::int32_t page, std::int32_t size) {
    // One entry that fails its conversion fails the whole page, before the counts are looked at.
    KESTRUM_TRY_ASSIGN(entries, convert_list<Notification>(std::move(record.entries), to_notification));
    if (!page_count(record.unread) || !page_count(record.total))
        return common::err(std::string("Notification page has a count out of range"));
    NotificationPage out;
    out.entries = std::move(entries);
    out.unread = record.unread.value_or(0);
    // Falls back to the requested page: asking for page 3 and getting no page number back gives 3.
    out.page = record.page.value_or(page);
    out.size = record.size.value_or(size);
    out.total = record.total.value_or(0);
    return out;
}



// An answer without a number counts as 0 unread; only a number out of range is an error.
common::Result<std::int64_t, std::string> to_unread_count(rest::models::UnreadNotificationsResponse record) {
    if (!page_count(record.unread)) return common::err(std::string("Unread count out of range"));
    return record.unread.value_or(0);
}

ApiResult<NotificationPage> get_notifications(const ApiClient& client, std::int32_t page, std::int32_t size) {
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::notifications_api::list_notifications(client.configuration(), page, size),
                           ApiClient::map_api_error);
    return as_api_result(to_notification_page(std::move(answer), page, size));
}

ApiResult<std::int64_t> count_unread_notifications(const ApiClient& client) {
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::notifications_api::count_unread_notifications(client.configuration()),
                           ApiClient::map_api_error);
    return as_api_result(to_unread_count(std::move(answer)));
}

// Success says only that the request went through. Notification records already held keep their
// old read flag, and the unread count has to be fetched again.
ApiResult<void> mark_notification_read(const ApiClient& client, std::int64_t notification_id) {
    KESTRUM_TRY_MAP(rest::notifications_api::mark_notification_read(client.configuration(), notification_id),
                    ApiClient::map_api_error);
    return {};
}

// An absent game_id and an empty list of kinds are passed on as they are; what they select is
// decided by the service.
ApiResult<void> mark_notifications_read(const ApiClient& client, std::optional<std::int64_t> game_id,
                                        const std::vector<Kind>& kinds) {
    std::vector<std::string> names;
    names.reserve(kinds.size());
    // Each kind is sent by its wire name, not its enum number, and copied into a string because
    // the request takes a list of strings.
    for (Kind kind : kinds) names.emplace_back(rest::to_wire(kind));
    KESTRUM_TRY_MAP(rest::notifications_api::mark_notifications_read(client.configuration(), game_id, names),
                    ApiClient::map_api_error);
    return {};
}

}  // namespace api_client::notifications
