/*
 * Declares the free functions through which callers read and change one game's forum. They hold no
 * state: the client, the game slug and the ids come in with each call, and the outcome goes back
 * as an ApiResult. Reads and writes yield the page-side records of records.hpp, while the two
 * deletes and the report carry nothing but success or an error. Text goes in as views, so the
 * caller's strings must outlive the call.
 */
#pragma once
// The forum's service calls. Each takes its own configuration snapshot: the two public pages
// without the access token, everything else with it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api_client/error_chain.hpp"
#include "api_client/forum/records.hpp"

namespace api_client {
// A forward declaration is enough because the client is passed by reference here; code that uses
// its members must include its full header.
class ApiClient;
}

namespace api_client::forum {

ApiResult<ForumOverview> get_forum(const ApiClient& client, std::string_view game_slug);
// The answer's sort, page and size may differ from those asked for, so read them from the returned
// page.
ApiResult<ForumThreadPage> get_forum_category(const ApiClient& client, std::string_view game_slug,
                                              std::string_view category, std::string_view sort, std::int32_t page,
                                              std::int32_t size);
ApiResult<ForumThread> get_forum_thread(const ApiClient& client, std::string_view game_slug, std::int64_t thread_id,
                                        std::int32_t page);
ApiResult<ForumMe> get_forum_me(const ApiClient& client, std::string_view game_slug);

ApiResult<ForumThreadDetail> create_forum_thread(const ApiClient& client, std::string_view game_slug,
                                                 std::string_view category, std::string_view title,
                                                 std::string_view body);
ApiResult<ForumThreadDetail> update_forum_thread(const ApiClient& client, std::string_view game_slug,
                                                 std::int64_t thread_id, std::string_view title,
                                                 std::string_view body);
ApiResult<void> delete_forum_thread(const ApiClient& client, std::string_view game_slug, std::int64_t thread_id);

ApiResult<ForumReply> reply_to_forum_thread(const ApiClient& client, std::string_view game_slug,
                                            std::int64_t thread_id, std::string_view body);
// A reply is addressed by its thread's id and its own id together.
ApiResult<ForumReply> update_forum_reply(const ApiClient& client, std::string_view game_slug, std::int64_t thread_id,
                                         std::int64_t reply_id, std::string_view body);
ApiResult<void> delete_forum_reply(const ApiClient& client, std::string_view game_slug, std::int64_t thread_id,
                                   std::int64_t reply_id);

// `voted` true gives the vote (PUT), false takes it back (DELETE).
ApiResult<ForumVote> vote_on_idea(const ApiClient& client, std::string_view game_slug, std::int64_t thread_id,
                                  bool voted);
// Both ids are optional in the signature, and report_request in records.hpp puts just the ones
// present into the request.
ApiResult<void> report_forum_post(const ApiClient& client, std::string_view game_slug,
                                  std::optional<std::int64_t> thread_id, std::optional<std::int64_t> reply_id,
                                  models::report_request::Reason reason, const std::optional<std::string>& comment);

}  // namespace api_client::forum
