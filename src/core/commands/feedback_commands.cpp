#include "core/commands/feedback_commands.hpp"

#include "api_client/api_client.hpp"
#include "api_client/feedback/feedback.hpp"
#include "api_client/messages.hpp"
#include "core/app_state.hpp"
#include "core/commands/app_commands.hpp"

namespace core {

namespace {

template <class T>
CommandResult feedback_answer(api_client::ApiResult<T> result) {
    if (!result) return common::err(api_client::feedback_error(std::move(result).error()));
    if constexpr (std::is_void_v<T>) {
        return Json(nullptr);
    } else {
        return Json(api_client::to_json(result.value()));
    }
}

}  // namespace

CommandResult api_list_my_feedback(AppState& state) {
    auto list = api_client::list_my_feedback(*state.api_client);
    if (!list) return common::err(api_client::command_error(std::move(list).error()));
    return Json(api_client::to_json_list(list.value()));
}

CommandResult api_get_my_feedback(AppState& state, std::int64_t feedback_id) {
    return feedback_answer(api_client::get_my_feedback(*state.api_client, feedback_id));
}

CommandResult api_send_feedback(AppState& state, std::int64_t game_id, const std::string& text) {
    const auto slug = installed_slug(state, game_id);  // the config lock is released again here
    auto id = api_client::send_feedback(*state.api_client, game_id, text, slug);
    if (!id) return common::err(api_client::feedback_error(std::move(id).error()));
    return Json(id.value());
}

CommandResult api_answer_feedback(AppState& state, std::int64_t feedback_id, const std::string& body) {
    return feedback_answer(api_client::answer_feedback(*state.api_client, feedback_id, body));
}

CommandResult api_mark_feedback_read(AppState& state, std::int64_t feedback_id) {
    return feedback_answer(api_client::mark_feedback_read(*state.api_client, feedback_id));
}

}  // namespace core
