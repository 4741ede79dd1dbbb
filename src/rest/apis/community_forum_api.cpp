/*
 * Turns typed calls on a game's forum into HTTP requests. Each function builds a Call from a
 * method and an address under configuration.base_path, adds a JSON body where the operation takes
 * one, and moves it into a shared helper: fetch_json where the answer becomes a model, complete
 * where only success or failure matters. Nothing is kept between calls. The paths start with a
 * slash, so a base_path that ends in one would yield "//api".
 */
#include "rest/apis/community_forum_api.hpp"

#include "rest/apis/operation.hpp"

namespace rest::community_forum_api {

using apis::detail::Call;
using apis::detail::Query;
using apis::detail::seg;

// The answer type is ForumThreadResponse, whereas creating or updating a thread gives
// ForumThreadDetailResponse; the two are not interchangeable.
common::Result<models::ForumThreadResponse, apis::Error<GetCommunityThreadError>> get_community_thread(
    const Configuration& configuration, std::string_view game_slug, int64_t thread_id, std::optional<int32_t> page) {
    // The slug and the id go through seg as separate path segments, while the optional page is
    // handed to Query, whose text must come last in the address.
    Call call{"GET", configuration.base_path + "/api/community/games/" + seg(game_slug) + "/forum/threads/" +
                         seg(thread_id) + Query().add("page", page).str()};
    return apis::detail::fetch_json<models::ForumThreadResponse, GetCommunityThreadError>(
        configuration, std::move(call), apis::detail::record_target("ForumThreadResponse"));
}

// The path holds only the game's slug and no user id, so whose data comes back cannot be chosen
// through the parameters.
common::Result<models::ForumMeResponse, apis::Error<GetForumMeError>> get_forum_me(const Configuration& configuration,
                                                                                    std::string_view game_slug) {
    Call call{"GET", configuration.base_path + "/api/community/games/" + seg(game_slug) + "/forum/me"};
    return apis::detail::fetch_json<models::ForumMeResponse, GetForumMeError>(
        configuration, std::move(call), apis::detail::record_target("ForumMeResponse"));
}

common::Result<models::ForumThreadDetailResponse, apis::Error<CreateForumThreadError>> create_forum_thread(
    const Configuration& configuration, std::string_view game_slug, const models::CreateThreadRequest& body) {
    Call call{"POST", configuration.base_path + "/api/community/games/" + seg(game_slug) + "/forum/threads"};
    // The body has to be set before the call is moved into fetch_json; after that move, call must
    // not be used again.
    call.json_body = json::to_string(body);
    return apis::detail::fetch_json<models::ForumThreadDetailResponse, CreateForumThreadError>(
        configuration, std::move(call), apis::detail::record_target("ForumThreadDetailResponse"));
}

// Uses the same address as delete_forum_thread; only the method and the body set the two apart, so
// a change to the path belongs in both.
common::Result<models::ForumThreadDetailResponse, apis::Error<UpdateForumThreadError>> update_forum_thread(
    const Configuration& configuration, std::string_view game_slug, int64_t thread_id,
    const models::UpdateThreadRequest& body) {
    Call call{"PATCH",
              configuration.base_path + "/api/community/games/" + seg(game_slug) + "/forum/threads/" + seg(thread_id)};
    call.json_body = json::to_string(body);
    return apis::detail::fetch_json<models::ForumThreadDetailResponse, UpdateForumThreadError>(
        configuration, std::move(call), apis::detail::record_target("ForumThreadDetailResponse"));
}

common::Result<void, apis::Error<DeleteForumThreadError>> delete_forum_thread(const Configuration& configuration,
                                                                               std::string_view game_slug,
                                                                               int64_t thread_id) {
    Call call{"DELETE",
              configuration.base_path + "/api/community/games/" + seg(game_slug) + "/forum/threads/" + seg(thread_id)};
    // complete takes no model and no record target, so a caller learns that the deletion succeeded
    // but gets no thread back.
    return apis::detail::complete<DeleteForumThreadError>(configuration, std::move(call));
}

common::Result<models::ForumReplyResponse, apis::Error<ReplyToForumThreadError>> reply_to_forum_thread(
    const Configuration& configuration, std::string_view game_slug, int64_t thread_id,
    const models::ReplyRequest& body) {
    // Posts to the thread's list of replies, so there is no reply id yet: thread 42 gives
    // ".../forum/threads/42/replies".
    Call call{"POST", configuration.base_path + "/api/community/games/" + seg(game_slug) + "/forum/threads/" +
                          seg(thread_id) + "/replies"};
    call.json_body = json::to_string(body);
    return apis::detail::fetch_json<models::ForumReplyResponse, ReplyToForumThreadError>(
        configuration, std::move(call), apis::detail::record_target("ForumReplyResponse"));
}

// Takes the same ReplyRequest as a new reply, but addresses an existing one. thread_id and
// reply_id are both int64_t, so the compiler does not notice if a caller swaps them.
common::Result<models::ForumReplyResponse, apis::Error<UpdateForumReplyError>> update_forum_reply(
    const Configuration& configuration, std::string_view game_slug, int64_t thread_id, int64_t reply_id,
    const models::ReplyRequest& body) {
    Call call{"PATCH", configuration.base_path + "/api/community/games/" + seg(game_slug) + "/forum/threads/" +
                           seg(thread_id) + "/replies/" + seg(reply_id)};
    call.json_body = json::to_string(body);
    return apis::detail::fetch_json<models::ForumReplyResponse, UpdateForumReplyError>(
        configuration, std::move(call), apis::detail::record_target("ForumReplyResponse"));
}

common::Result<void, apis::Error<DeleteForumReplyError>> delete_forum_reply(const Configuration& configuration,
                                                                             std::string_view game_slug,
                                                                             int64_t thread_id, int64_t reply_id) {
    // Both ids are part of the path: reply 7 in thread 42 becomes
    // ".../forum/threads/42/replies/7", the address that update_forum_reply patches.
    Call call{"DELETE", configuration.base_path + "/api/community/games/" + seg(game_slug) + "/forum/threads/" +
                            seg(thread_id) + "/replies/" + seg(reply_id)};
    return apis::detail::complete<DeleteForumReplyError>(configuration, std::move(call));
}

common::Result<models::VoteResponse, apis::Error<VoteForIdeaError>> vote_for_idea(const Configuration& configuration,
                                                                                   std::string_view game_slug,
                                                                                   int64_t thread_id) {
    // An idea is addressed as a thread, by thread_id. PUT is idempotent in HTTP, so repeating the
    // request is meant to leave the same state as sending it once; no body is set.
    Call call{"PUT", configuration.base_path + "/api/community/games/" + seg(game_slug) + "/forum/threads/" +
                         seg(thread_id) + "/vote"};
    return apis::detail::fetch_json<models::VoteResponse, VoteForIdeaError>(
        configuration, std::move(call), apis::detail::record_target("VoteResponse"));
}

common::Result<models::VoteResponse, apis::Error<WithdrawVoteError>> withdraw_vote(const Configuration& configuration,
                                                                                    std::string_view game_slug,
                                                                                    int64_t thread_id) {
    // The counterpart of vote_for_idea on the same "/vote" address. Unlike the other DELETE calls
    // here it expects a VoteResponse, so it needs fetch_json; complete would give the caller no
    // vote data.
    Call call{"DELETE", configuration.base_path + "/api/community/games/" + seg(game_slug) + "/forum/threads/" +
                            seg(thread_id) + "/vote"};
    return apis::detail::fetch_json<models::VoteResponse, WithdrawVoteError>(
        configuration, std::move(call), apis::detail::record_target("VoteResponse"));
}

common::Result<void, apis::Error<ReportForumPostError>> report_forum_post(const Configuration& configuration,
                                                                           std::string_view game_slug,
                                                                           const models::ReportRequest& body) {
    // Reports go to one address per game, with no thread or reply id in the path, so whatever
    // identifies the reported post has to be in the body.
    Call call{"POST", configuration.base_path + "/api/community/games/" + seg(game_slug) + "/forum/reports"};
    call.json_body = json::to_string(body);
    return apis::detail::complete<ReportForumPostError>(configuration, std::move(call));
}

}  // namespace rest::community_forum_api
