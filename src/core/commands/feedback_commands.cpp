/*
 * Answers the page's requests about the player's own feedback: one API call, whose result becomes
 * JSON or an error text. The registered lambdas read the arguments and pass them to the function
 * that makes the request. Getting, answering and marking read share feedback_answer, while listing
 * and sending build their answers themselves.
 */
#include "core/commands/feedback_commands.hpp"

#include "api_client/api_client.hpp"
#include "api_client/feedback/feedback.hpp"
#include "api_client/messages.hpp"
#include "core/app_state.hpp"
#include "core/commands/app_commands.hpp"
#include "core/commands/registry.hpp"

namespace core {

namespace {

// A failure becomes text through feedback_error, a success without a value becomes JSON null, and
// another success goes through to_json. The branch has to be if constexpr: for ApiResult<void> the
// else part would not compile, as there is no value to convert.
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
    // The list differs in both halves, command_error for failures and to_json_list for the value,
    // so it cannot go through feedback_answer.
    auto list = api_client::list_my_feedback(*state.api_client);
    if (!list) return common::err(api_client::command_error(std::move(list).error()));
    return Json(api_client::to_json_list(list.value()));
}

CommandResult api_get_my_feedback(AppState& state, std::int64_t feedback_id) {
    return feedback_answer(api_client::get_my_feedback(*state.api_client, feedback_id));
}

CommandResult api_send_feedback(AppState& state, std::int64_t game_id, const std::string& text) {
    // Looked up in a statement of its own before the request, so the lock is not held while the
    // server is awaited.
    const auto slug = installed_slug(state, game_id);  // the config lock is released again here
    auto id = api_client::send_feedback(*state.api_client, game_id, text, slug);
    if (!id) return common::err(api_client::feedback_error(std::move(id).error()));
    // A success answers with the bare id, not with an object around it.
    return Json(id.value());
}

CommandResult api_answer_feedback(AppState& state, std::int64_t feedback_id, const std::string& body) {
    return feedback_answer(api_client::answer_feedback(*state.api_client, feedback_id, body));
}

CommandResult api_mark_feedback_read(AppState& state, std::int64_t feedback_id) {
    return feedback_answer(api_client::mark_feedback_read(*state.api_client, feedback_id));
}

// The names must match the command table in registry.cpp exactly; order_commands rejects a name
// that is missing there or added twice.
void register_feedback_commands(CommandRegistry& registry) {
    registry.add("api_list_my_feedback", [](AppState& state, Args&) { return api_list_my_feedback(state); });
    registry.add("api_get_my_feedback", [](AppState& state, Args& args) -> CommandResult {
        KESTRUM_TRY_ASSIGN(id, args.int64("feedbackId"));
        return api_get_my_feedback(state, id);
    });
    registry.add("api_send_feedback", [](AppState& state, Args& args) -> CommandResult {
        KESTRUM_TRY_ASSIGN(game_id, args.int64("gameId"));
        KESTRUM_TRY_ASSIGN(text, args.string("text"));
        return api_send_feedback(state, game_id, text);
    });
    registry.add("api_answer_feedback", [](AppState& state, Args& args) -> CommandResult {
        KESTRUM_TRY_ASSIGN(id, args.int64("feedbackId"));
        KESTRUM_TRY_ASSIGN(body, args.string("body"));
        return api_answer_feedback(state, id, body);
    });
    registry.add("api_mark_feedback_read", [](AppState& state, Args& args) -> CommandResult {
        KESTRUM_TRY_ASSIGN(id, args.int64("feedbackId"));
        return api_mark_feedback_read(state, id);
    });
}

}  // namespace core
