// REST operations of the notifications area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "rest/configuration.hpp"
#include "rest/error.hpp"
#include "rest/models/notifications.hpp"

namespace rest::notifications_api {

// Whatever the HTTP status was, a failure body of `[]` reads as Status400, so the real code is in
// ResponseContent::status. Other JSON becomes UnknownValue, and text that is not one JSON document
// leaves the entity empty.
struct ListNotificationsError : apis::ErrorRecord<apis::Status400> {};
// With no status variant to take it, even an empty array is kept as UnknownValue here.
struct CountUnreadNotificationsError : apis::ErrorRecord<> {};
struct MarkNotificationReadError : apis::ErrorRecord<apis::Status404> {};
struct MarkNotificationsReadError : apis::ErrorRecord<apis::Status400> {};

common::Result<models::NotificationPageResponse, apis::Error<ListNotificationsError>> list_notifications(
    const Configuration& configuration, std::optional<int32_t> page, std::optional<int32_t> size);
common::Result<models::UnreadNotificationsResponse, apis::Error<CountUnreadNotificationsError>>
count_unread_notifications(const Configuration& configuration);
common::Result<void, apis::Error<MarkNotificationReadError>> mark_notification_read(const Configuration& configuration,
                                                                                     int64_t notification_id);
// An absent and an empty `kinds` are different values in this signature, although Query::add_each
// would add no pair for either.
common::Result<void, apis::Error<MarkNotificationsReadError>> mark_notifications_read(
    const Configuration& configuration, std::optional<int64_t> game_id,
    const std::optional<std::vector<std::string>>& kinds);

}  // namespace rest::notifications_api
