/*
 * Runs the forum's reads, edits, votes and reports, one service request per call. A function
 * copies the client's configuration, builds a request body where one is needed, and maps a failure
 * with ApiClient::map_api_error. A successful answer is converted to a page record, or goes
 * through done when there is nothing to return. The forum overview and category listings are
 * requested without the bearer token, the rest with the full configuration. No state is kept here
 * between calls.
 */
#include "api_client/forum/calls.hpp"

#include <utility>

#include "api_client/api_client.hpp"
#include "api_client/convert.hpp"
#include "rest/apis/community_forum_api.hpp"
#include "rest/apis/public_forum_api.hpp"

namespace api_client::forum {

namespace {

// E is deduced from the answer, so one helper serves endpoints with different error types. It
// accepts only void results, so an answer that carries a record cannot be dropped here by mistake.
template <class E>
ApiResult<void> done(const common::Result<void, rest::apis::Error<E>>& answer) {
    KESTRUM_TRY_MAP(answer, ApiClient::map_api_error);
    return {};
}

}  // namespace

ApiResult<ForumOverview> get_forum(const ApiClient& client, std::string_view game_slug) {
    // The public configuration carries no bearer token, so a stale sign-in cannot get this page
    // refused.
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::public_forum_api::get_forum(client.public_configuration(), game_slug), ApiClient::map_api_error);
    return as_api_result(to_forum_overview(std::move(answer)));
}

ApiResult<ForumThreadPage> get_forum_category(const ApiClient& client, std::string_view game_slug,
                                              std::string_view category, std::string_view sort, std::int32_t page,
                                              std::int32_t size) {
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::public_forum_api::get_forum_category(client.public_configuration(), game_slug, category,
                                                             std::string(sort), page, size), ApiClient::map_api_error);
    // The sort, page and size that were requested go into the conversion beside the answer. Keep
    // them the same as in the call above, or the page record is built from values that were not
    // asked for.
    return as_api_result(to_forum_thread_page(std::move(answer), sort, page, size));
}

ApiResult<ForumThread> get_forum_thread(const ApiClient& client, std::string_view game_slug, std::int64_t thread_id,
                                        std::int32_t page) {
    // Unlike the two listings above, a thread is read with the full configuration, so the request
    // carries the player's token when one is set.
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::community_forum_api::get_community_thread(client.configuration(), game_slug, thread_id, page), ApiClient::map_api_error);
    return as_api_result(to_forum_thread(std::move(answer)));
}

ApiResult<ForumMe> get_forum_me(const ApiClient& client, std::string_view game_slug) {
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::community_forum_api::get_forum_me(client.configuration(), game_slug), ApiClient::map_api_error);
    return as_api_result(to_forum_me(std::move(answer)));
}

ApiResult<ForumThreadDetail> create_forum_thread(const ApiClient& client, std::string_view game_slug,
                                                 std::string_view category, std::string_view title,
                                                 std::string_view body) {
    // The values are matched by position and all three are strings, so swapping two of them would
    // still compile. Copying the views gives the request its own text.
    const models::CreateThreadRequest request{std::string(category), std::string(title), std::string(body)};
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::community_forum_api::create_forum_thread(client.configuration(), game_slug, request), ApiClient::map_api_error);
    return as_api_result(to_forum_thread_detail(std::move(answer)));
}

ApiResult<ForumThreadDetail> update_forum_thread(const ApiClient& client, std::string_view game_slug,
                                                 std::int64_t thread_id, std::string_view title,
                                                 std::string_view body) {
    // Title and body are both set on every edit. To change just the title, the caller must pass
    // the current body as well, because an empty view is sent as an empty text and not left out.
    models::UpdateThreadRequest request;
    request.title = std::string(title);
    request.body = std::string(body);
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::community_forum_api::update_forum_thread(client.configuration(), game_slug, thread_id, request),
                           ApiClient::map_api_error);
    return as_api_result(to_forum_thread_detail(std::move(answer)));
}

ApiResult<void> delete_forum_thread(const ApiClient& client, std::string_view game_slug, std::int64_t thread_id) {
    // The temporary answer lives until the end of this statement, so done can take it by
    // reference.
    return done(rest::community_forum_api::delete_forum_thread(client.configuration(), game_slug, thread_id));
}

ApiResult<ForumReply> reply_to_forum_thread(const ApiClient& client, std::string_view game_slug,
                                            std::int64_t thread_id, std::string_view body) {
    const models::ReplyRequest request{std::string(body)};
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::community_forum_api::reply_to_forum_thread(client.configuration(), game_slug, thread_id, request),
                           ApiClient::map_api_error);
    return as_api_result(to_forum_reply(std::move(answer)));
}

ApiResult<ForumReply> update_forum_reply(const ApiClient& client, std::string_view game_slug, std::int64_t thread_id,
                                         std::int64_t reply_id, std::string_view body) {
    // An edited reply uses the same request type as a new one; the reply id in the call tells them
    // apart.
    const models::ReplyRequest request{std::string(body)};
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::community_forum_api::update_forum_reply(client.configuration(), game_slug, thread_id,
                                                                reply_id, request), ApiClient::map_api_error);
    return as_api_result(to_forum_reply(std::move(answer)));
}

ApiResult<void> delete_forum_reply(const ApiClient& client, std::string_view game_slug, std::int64_t thread_id,
                                   std::int64_t reply_id) {
    return done(
        rest::community_forum_api::delete_forum_reply(client.configuration(), game_slug, thread_id, reply_id));
}

// The flag is the wanted state and not a toggle: true sends a vote, false withdraws it, and
// repeating a call sends the same request again.
ApiResult<ForumVote> vote_on_idea(const ApiClient& client, std::string_view game_slug, std::int64_t thread_id,
                                  bool voted) {
    const auto config = client.configuration();
    if (voted) {
        KESTRUM_TRY_ASSIGN_MAP(answer, rest::community_forum_api::vote_for_idea(config, game_slug, thread_id), ApiClient::map_api_error);
        // The answer is converted together with the state that was asked for. There is no
        // as_api_result here, because the conversion's result is returned directly.
        return to_forum_vote(answer, voted);
    }
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::community_forum_api::withdraw_vote(config, game_slug, thread_id), ApiClient::map_api_error);
    return to_forum_vote(answer, voted);
}

ApiResult<void> report_forum_post(const ApiClient& client, std::string_view game_slug,
                                  std::optional<std::int64_t> thread_id, std::optional<std::int64_t> reply_id,
                                  models::report_request::Reason reason, const std::optional<std::string>& comment) {
    // Either id may be empty and both are passed on as given. The name means the function here,
    // whereas models::report_request in the signature is the scope that holds Reason.
    const auto request = report_request(thread_id, reply_id, reason, comment);
    return done(rest::community_forum_api::report_forum_post(client.configuration(), game_slug, request));
}

}  // namespace api_client::forum
