/*
 * Passes the player's feedback commands on to api_client, one request per command, and lets
 * answer() turn each result into a CommandResult. The list words its errors with the general
 * command_error, while the commands about one conversation or a new message use feedback_error.
 * Nothing is kept between calls.
 */
#include "core/commands/feedback_commands.hpp"

#include "api_client/api_client.hpp"
#include "api_client/feedback/feedback.hpp"
#include "api_client/messages.hpp"
#include "core/app_state.hpp"
#include "core/commands/answer.hpp"
#include "core/commands/app_commands.hpp"

namespace core {

CommandResult api_list_my_feedback(AppState& state) {
    return answer(api_client::feedback::list_my_feedback(*state.api_client), api_client::command_error);
}

CommandResult api_get_my_feedback(AppState& state, std::int64_t feedback_id) {
    return answer(api_client::feedback::get_my_feedback(*state.api_client, feedback_id), api_client::feedback_error);
}

CommandResult api_send_feedback(AppState& state, std::int64_t game_id, const std::string& text) {
    // Finishes before send_feedback starts, so a slow server does not keep other users of the
    // config waiting.
    const auto slug = installed_slug(state, game_id);  // the config lock is released again here
    return answer(api_client::feedback::send_feedback(*state.api_client, game_id, text, slug), api_client::feedback_error);
}

CommandResult api_answer_feedback(AppState& state, std::int64_t feedback_id, const std::string& body) {
    return answer(api_client::feedback::answer_feedback(*state.api_client, feedback_id, body), api_client::feedback_error);
}

CommandResult api_mark_feedback_read(AppState& state, std::int64_t feedback_id) {
    return answer(api_client::feedback::mark_feedback_read(*state.api_client, feedback_id), api_client::feedback_error);
}

}  // namespace core
