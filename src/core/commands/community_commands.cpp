#include "core/commands/community_commands.hpp"

#include "api_client/api_client.hpp"
#include "api_client/messages.hpp"
#include "api_client/news/news.hpp"
#include "api_client/polls/polls.hpp"
#include "api_client/roadmap/roadmap.hpp"
#include "core/app_state.hpp"
#include "core/commands/answer.hpp"
#include "core/commands/app_commands.hpp"

namespace core {

// Page and size are handed on as given; the argument reader has only ensured that they fit in 32
// bits.
CommandResult api_get_notifications(AppState& state, std::int32_t page, std::int32_t size) {
    return answer(api_client::notifications::get_notifications(*state.api_client, page, size),
                  api_client::command_error);
}

CommandResult api_count_unread_notifications(AppState& state) {
    return answer(api_client::notifications::count_unread_notifications(*state.api_client),
                  api_client::command_error);
}

CommandResult api_mark_notification_read(AppState& state, std::int64_t notification_id) {
    return answer(api_client::notifications::mark_notification_read(*state.api_client, notification_id),
                  api_client::command_error);
}

// A game_id of nullopt is passed on as it is and not replaced by a default.
CommandResult api_mark_notifications_read(AppState& state, std::optional<std::int64_t> game_id,
                                          const std::vector<api_client::notifications::Kind>& kinds) {
    return answer(api_client::notifications::mark_notifications_read(*state.api_client, game_id, kinds),
                  api_client::command_error);
}

// The poll commands look up the installed version first (config lock only), then send.
CommandResult api_get_polls(AppState& state, std::int64_t game_id) {
    // installed_slug has released the config lock by the time it returns, so a slow request does
    // not block other users of the configuration. A game with no entry for this server and
    // platform gives nullopt, and the request is still sent.
    const auto slug = installed_slug(state, game_id);
    return answer(api_client::polls::get_polls(*state.api_client, game_id, slug), api_client::poll_error);
}

// `options` is taken by value so the handler's list can be moved through to the request without
// copying its strings.
CommandResult api_answer_poll(AppState& state, std::int64_t game_id, const std::string& poll_key,
                              std::vector<std::string> options, const std::optional<std::string>& comment) {
    const auto slug = installed_slug(state, game_id);
    return answer(api_client::polls::answer_poll(*state.api_client, game_id, poll_key, std::move(options), comment,
                                                 slug),
                  api_client::poll_error);
}

CommandResult api_dismiss_poll(AppState& state, std::int64_t game_id, const std::string& poll_key) {
    // Looked up afresh on each call, so an installation or update made since the polls were
    // fetched is reflected here.
    const auto slug = installed_slug(state, game_id);
    return answer(api_client::polls::dismiss_poll(*state.api_client, game_id, poll_key, slug),
                  api_client::poll_error);
}

// News and roadmap address a game by its slug rather than its numeric id, and they do not consult
// the installed versions.
CommandResult api_get_game_news(AppState& state, const std::string& game_slug, std::int32_t page,
                                std::int32_t size) {
    return answer(api_client::news::get_game_news(*state.api_client, game_slug, page, size),
                  api_client::public_page_error);
}

CommandResult api_get_news_post(AppState& state, const std::string& game_slug, const std::string& post_slug) {
    return answer(api_client::news::get_news_post(*state.api_client, game_slug, post_slug),
                  api_client::public_page_error);
}

// Shares public_page_error with the news commands, so failures of these pages are worded by the
// same mapper.
CommandResult api_get_roadmap(AppState& state, const std::string& game_slug) {
    return answer(api_client::roadmap::get_roadmap(*state.api_client, game_slug), api_client::public_page_error);
}

}  // namespace core
