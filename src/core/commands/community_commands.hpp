#pragma once
// The community commands around a game apart from the forum and the feedback: notifications,
// polls, public news and roadmap. Each is stateless: one configuration copy, one request, one answer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api_client/notifications/notifications.hpp"
#include "core/dispatcher.hpp"

namespace core {

CommandResult api_get_notifications(AppState& state, std::int32_t page, std::int32_t size);
CommandResult api_count_unread_notifications(AppState& state);
CommandResult api_mark_notification_read(AppState& state, std::int64_t notification_id);
CommandResult api_mark_notifications_read(AppState& state, std::optional<std::int64_t> game_id,
                                          const std::vector<api_client::notifications::Kind>& kinds);

CommandResult api_get_polls(AppState& state, std::int64_t game_id);
CommandResult api_answer_poll(AppState& state, std::int64_t game_id, const std::string& poll_key,
                              std::vector<std::string> options, const std::optional<std::string>& comment);
CommandResult api_dismiss_poll(AppState& state, std::int64_t game_id, const std::string& poll_key);

CommandResult api_get_game_news(AppState& state, const std::string& game_slug, std::int32_t page, std::int32_t size);
CommandResult api_get_news_post(AppState& state, const std::string& game_slug, const std::string& post_slug);
CommandResult api_get_roadmap(AppState& state, const std::string& game_slug);


}  // namespace core
