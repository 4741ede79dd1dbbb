// REST operations of the community forum area.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "rest/configuration.hpp"
#include "rest/error.hpp"
#include "rest/models/forum.hpp"
#include "rest/models/requests.hpp"

namespace rest::community_forum_api {

// Declares the forum calls of one game: reading, writing, voting and reporting. Each operation
// takes the configuration and the game's slug, and gives either its model (or nothing, for
// deletions and reports) or an Error over its own record type. That record lists the statuses
// declared for the operation, so a status added to one leaves the others as they are. 404 stands
// in every list.
struct GetCommunityThreadError : apis::ErrorRecord<apis::Status404> {};
struct GetForumMeError : apis::ErrorRecord<apis::Status404> {};
// 429 (too many requests) is declared where new content is sent: here, for replies and for
// reports. Edits, deletions and votes do not list it.
struct CreateForumThreadError : apis::ErrorRecord<apis::Status400, apis::Status403, apis::Status404, apis::Status429> {
};
// 409 (conflict) is declared for changes to something that exists, but not for the deletions.
struct UpdateForumThreadError : apis::ErrorRecord<apis::Status400, apis::Status403, apis::Status404, apis::Status409> {
};
struct DeleteForumThreadError : apis::ErrorRecord<apis::Status403, apis::Status404> {};
// The one record with both 409 and 429: a reply is new content and also depends on the thread it
// goes to.
struct ReplyToForumThreadError
    : apis::ErrorRecord<apis::Status400, apis::Status403, apis::Status404, apis::Status409, apis::Status429> {};
struct UpdateForumReplyError : apis::ErrorRecord<apis::Status400, apis::Status403, apis::Status404, apis::Status409> {};
struct DeleteForumReplyError : apis::ErrorRecord<apis::Status403, apis::Status404> {};
// Same statuses as for withdrawing, yet a separate type, so the two errors cannot be mixed up by
// accident.
struct VoteForIdeaError : apis::ErrorRecord<apis::Status400, apis::Status403, apis::Status404, apis::Status409> {};
struct WithdrawVoteError : apis::ErrorRecord<apis::Status400, apis::Status403, apis::Status404, apis::Status409> {};
struct ReportForumPostError : apis::ErrorRecord<apis::Status400, apis::Status403, apis::Status404, apis::Status429> {};

// An empty page means that the caller names none, which is different from passing 0.
common::Result<models::ForumThreadResponse, apis::Error<GetCommunityThreadError>> get_community_thread(
    const Configuration& configuration, std::string_view game_slug, int64_t thread_id, std::optional<int32_t> page);
common::Result<models::ForumMeResponse, apis::Error<GetForumMeError>> get_forum_me(const Configuration& configuration,
                                                                                    std::string_view game_slug);
common::Result<models::ForumThreadDetailResponse, apis::Error<CreateForumThreadError>> create_forum_thread(
    const Configuration& configuration, std::string_view game_slug, const models::CreateThreadRequest& body);
// Gives the same detail model as creating a thread, so a caller can handle both results alike.
common::Result<models::ForumThreadDetailResponse, apis::Error<UpdateForumThreadError>> update_forum_thread(
    const Configuration& configuration, std::string_view game_slug, int64_t thread_id,
    const models::UpdateThreadRequest& body);
common::Result<void, apis::Error<DeleteForumThreadError>> delete_forum_thread(const Configuration& configuration,
                                                                               std::string_view game_slug,
                                                                               int64_t thread_id);
common::Result<models::ForumReplyResponse, apis::Error<ReplyToForumThreadError>> reply_to_forum_thread(
    const Configuration& configuration, std::string_view game_slug, int64_t thread_id,
    const models::ReplyRequest& body);
// Both ids are int64_t, so swapped arguments still compile; the thread comes first, then the
// reply.
common::Result<models::ForumReplyResponse, apis::Error<UpdateForumReplyError>> update_forum_reply(
    const Configuration& configuration, std::string_view game_slug, int64_t thread_id, int64_t reply_id,
    const models::ReplyRequest& body);
// Takes the ids in the same order as update_forum_reply; a success carries no data.
common::Result<void, apis::Error<DeleteForumReplyError>> delete_forum_reply(const Configuration& configuration,
                                                                             std::string_view game_slug,
                                                                             int64_t thread_id, int64_t reply_id);
common::Result<models::VoteResponse, apis::Error<VoteForIdeaError>> vote_for_idea(const Configuration& configuration,
                                                                                   std::string_view game_slug,
                                                                                   int64_t thread_id);
// Gives the same model as vote_for_idea, so one piece of code can take over the result of either.
common::Result<models::VoteResponse, apis::Error<WithdrawVoteError>> withdraw_vote(const Configuration& configuration,
                                                                                    std::string_view game_slug,
                                                                                    int64_t thread_id);
// Has no id parameter, so what is being reported can be named only in the body.
common::Result<void, apis::Error<ReportForumPostError>> report_forum_post(const Configuration& configuration,
                                                                           std::string_view game_slug,
                                                                           const models::ReportRequest& body);

}  // namespace rest::community_forum_api
