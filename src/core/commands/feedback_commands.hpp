#pragma once
// The player's feedback conversations: list, read, send, answer, mark read.
#include <cstdint>
#include <string>

#include "core/dispatcher.hpp"

namespace core {

CommandResult api_list_my_feedback(AppState& state);
CommandResult api_get_my_feedback(AppState& state, std::int64_t feedback_id);
CommandResult api_send_feedback(AppState& state, std::int64_t game_id, const std::string& text);
CommandResult api_answer_feedback(AppState& state, std::int64_t feedback_id, const std::string& body);
CommandResult api_mark_feedback_read(AppState& state, std::int64_t feedback_id);

}  // namespace core
