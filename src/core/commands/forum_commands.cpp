/*
 * Answers the page's forum commands by calling the function of the same purpose in
 * api_client::forum and giving its result to answer(), which makes the CommandResult. The commands
 * hold no state and do not depend on each other: each call carries the game's slug and the ids it
 * needs. What differs is the function that words a failure. The forum's front page and category
 * lists use public_page_error, and the rest, from opening a thread to reporting a post, use
 * forum_error.
 */
#include "core/commands/forum_commands.hpp"

#include "api_client/api_client.hpp"
#include "api_client/forum/calls.hpp"
#include "api_client/messages.hpp"
#include "core/app_state.hpp"
#include "core/commands/answer.hpp"

namespace core {

namespace forum = api_client::forum;

namespace {

// Dereferences without a check, so state.api_client must be set before the first forum command
// runs. The reference is const: the forum calls cannot change the client through it.
const api_client::ApiClient& client(AppState& state) { return *state.api_client; }

}  // namespace

CommandResult api_get_forum(AppState& state, const std::string& game_slug) {
    return answer(forum::get_forum(client(state), game_slug), api_client::public_page_error);
}

// `sort`, `page` and `size` go on as the page sent them. Nothing is clamped or defaulted here, so
// page 0 is passed on as 0.
CommandResult api_get_forum_category(AppState& state, const std::string& game_slug, const std::string& category,
                                     const std::string& sort, std::int32_t page, std::int32_t size) {
    return answer(forum::get_forum_category(client(state), game_slug, category, sort, page, size),
                  api_client::public_page_error);
}

// Takes a page number but no size, unlike the category list.
CommandResult api_get_forum_thread(AppState& state, const std::string& game_slug, std::int64_t thread_id,
                                   std::int32_t page) {
    return answer(forum::get_forum_thread(client(state), game_slug, thread_id, page), api_client::forum_error);
}

CommandResult api_get_forum_me(AppState& state, const std::string& game_slug) {
    return answer(forum::get_forum_me(client(state), game_slug), api_client::forum_error);
}

CommandResult api_create_forum_thread(AppState& state, const std::string& game_slug, const std::string& category,
                                      const std::string& title, const std::string& body) {
    return answer(forum::create_forum_thread(client(state), game_slug, category, title, body),
                  api_client::forum_error);
}

// Carries title and body but no category: that is given at creation only, so this command cannot
// move a thread.
CommandResult api_update_forum_thread(AppState& state, const std::string& game_slug, std::int64_t thread_id,
                                      const std::string& title, const std::string& body) {
    return answer(forum::update_forum_thread(client(state), game_slug, thread_id, title, body),
                  api_client::forum_error);
}

CommandResult api_delete_forum_thread(AppState& state, const std::string& game_slug, std::int64_t thread_id) {
    return answer(forum::delete_forum_thread(client(state), game_slug, thread_id), api_client::forum_error);
}

CommandResult api_reply_to_forum_thread(AppState& state, const std::string& game_slug, std::int64_t thread_id,
                                        const std::string& body) {
    return answer(forum::reply_to_forum_thread(client(state), game_slug, thread_id, body), api_client::forum_error);
}

CommandResult api_update_forum_reply(AppState& state, const std::string& game_slug, std::int64_t thread_id,
                                     std::int64_t reply_id, const std::string& body) {
    return answer(forum::update_forum_reply(client(state), game_slug, thread_id, reply_id, body),
                  api_client::forum_error);
}

CommandResult api_delete_forum_reply(AppState& state, const std::string& game_slug, std::int64_t thread_id,
                                     std::int64_t reply_id) {
    return answer(forum::delete_forum_reply(client(state), game_slug, thread_id, reply_id), api_client::forum_error);
}

// One command for both directions: true and false are passed on as the wanted state of the vote,
// not as a toggle.
CommandResult api_vote_on_idea(AppState& state, const std::string& game_slug, std::int64_t thread_id, bool voted) {
    return answer(forum::vote_on_idea(client(state), game_slug, thread_id, voted), api_client::forum_error);
}

// Both ids are optional and go on as they came; which of them is present is not checked here.
// `reason` is already an enum value, since the registry's reader converts the wire name first.
CommandResult api_report_forum_post(AppState& state, const std::string& game_slug,
                                    std::optional<std::int64_t> thread_id, std::optional<std::int64_t> reply_id,
                                    rest::models::report_request::Reason reason,
                                    const std::optional<std::string>& comment) {
    return answer(forum::report_forum_post(client(state), game_slug, thread_id, reply_id, reason, comment),
                  api_client::forum_error);
}

}  // namespace core
