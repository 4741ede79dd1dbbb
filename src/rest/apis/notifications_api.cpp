/*
 * Pages through the current user's notifications, counts the unread ones and marks one or several
 * as read. Reads end in fetch_json, and the two marking calls end in complete, which stops at the
 * response head on success. Filters and paging travel in the query, never in a body. Nothing is
 * cached here, so a count obtained before marking is not refreshed by it.
 */
#include "rest/apis/notifications_api.hpp"

#include "rest/apis/operation.hpp"

namespace rest::notifications_api {

using apis::detail::Call;
using apis::detail::Query;
using apis::detail::seg;

// Page 2 with no size gives ?page=2; with both unset, Query yields an empty string and the URL has
// no question mark. No range is checked before sending.
common::Result<models::NotificationPageResponse, apis::Error<ListNotificationsError>> list_notifications(
    const Configuration& configuration, std::optional<int32_t> page, std::optional<int32_t> size) {
    Call call{"GET", configuration.base_path + "/api/users/me/notifications" +
                         Query().add("page", page).add("size", size).str()};
    return apis::detail::fetch_json<models::NotificationPageResponse, ListNotificationsError>(
        configuration, std::move(call), apis::detail::record_target("NotificationPageResponse"));
}

common::Result<models::UnreadNotificationsResponse, apis::Error<CountUnreadNotificationsError>>
count_unread_notifications(const Configuration& configuration) {
    Call call{"GET", configuration.base_path + "/api/users/me/notifications/unread"};
    return apis::detail::fetch_json<models::UnreadNotificationsResponse, CountUnreadNotificationsError>(
        configuration, std::move(call), apis::detail::record_target("UnreadNotificationsResponse"));
}

// Notification 5 gives /notifications/5/read. The bulk call below has no id segment, so the two
// URLs stay distinct.
common::Result<void, apis::Error<MarkNotificationReadError>> mark_notification_read(const Configuration& configuration,
                                                                                     int64_t notification_id) {
    Call call{"POST", configuration.base_path + "/api/users/me/notifications/" + seg(notification_id) + "/read"};
    return apis::detail::complete<MarkNotificationReadError>(configuration, std::move(call));
}

// Each kind becomes its own pair: game 7 with kinds a and b gives ?gameId=7&kind=a&kind=b. An
// unset list and an empty one produce the same URL, so passing an empty list does not mean "mark
// nothing" on the wire.
common::Result<void, apis::Error<MarkNotificationsReadError>> mark_notifications_read(
    const Configuration& configuration, std::optional<int64_t> game_id,
    const std::optional<std::vector<std::string>>& kinds) {
    Call call{"POST", configuration.base_path + "/api/users/me/notifications/read" +
                          Query().add("gameId", game_id).add_each("kind", kinds).str()};
    return apis::detail::complete<MarkNotificationsReadError>(configuration, std::move(call));
}

}  // namespace rest::notifications_api
