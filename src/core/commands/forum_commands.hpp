/*
 * Declares the forum commands as plain functions, so they can be called with typed arguments as
 * well as by name through the registry. They share one shape: the game is chosen by its slug,
 * threads and replies by numeric id, and the CommandResult holds JSON or an error text.
 */
#pragma once
// The forum's commands: the two public pages (mapped by public_page_error) and the signed-in
// reading, writing, voting and reporting (mapped by forum_error).
#include <cstdint>
#include <optional>
#include <string>

#include "core/dispatcher.hpp"
#include "rest/models/requests.hpp"

namespace core {

// Needs no more than the slug; the category page below adds the choice of category, order and
// page.
CommandResult api_get_forum(AppState& state, const std::string& game_slug);
CommandResult api_get_forum_category(AppState& state, const std::string& game_slug, const std::string& category,
                                     const std::string& sort, std::int32_t page, std::int32_t size);
// The thread is named by game slug and id together, and its replies are paged by number without a
// size.
CommandResult api_get_forum_thread(AppState& state, const std::string& game_slug, std::int64_t thread_id,
                                   std::int32_t page);
CommandResult api_get_forum_me(AppState& state, const std::string& game_slug);
CommandResult api_create_forum_thread(AppState& state, const std::string& game_slug, const std::string& category,
                                      const std::string& title, const std::string& body);
CommandResult api_update_forum_thread(AppState& state, const std::string& game_slug, std::int64_t thread_id,
                                      const std::string& title, const std::string& body);
// A success carries no data, as with deleting a reply and reporting: the JSON is null.
CommandResult api_delete_forum_thread(AppState& state, const std::string& game_slug, std::int64_t thread_id);
CommandResult api_reply_to_forum_thread(AppState& state, const std::string& game_slug, std::int64_t thread_id,
                                        const std::string& body);
CommandResult api_update_forum_reply(AppState& state, const std::string& game_slug, std::int64_t thread_id,
                                     std::int64_t reply_id, const std::string& body);
CommandResult api_delete_forum_reply(AppState& state, const std::string& game_slug, std::int64_t thread_id,
                                     std::int64_t reply_id);
// The caller states the wanted vote, so it has to know the present one to reverse it.
CommandResult api_vote_on_idea(AppState& state, const std::string& game_slug, std::int64_t thread_id, bool voted);
// A nullopt id or comment is handed on as absent; the reason is always required.
CommandResult api_report_forum_post(AppState& state, const std::string& game_slug,
                                    std::optional<std::int64_t> thread_id, std::optional<std::int64_t> reply_id,
                                    rest::models::report_request::Reason reason,
                                    const std::optional<std::string>& comment);

}  // namespace core
