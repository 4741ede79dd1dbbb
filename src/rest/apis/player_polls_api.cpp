/*
 * Lists a game's polls for a player and submits an answer to one or dismisses it. Every URL starts
 * from the game id, and a poll is addressed by its text key. The optional version slug goes in the
 * query of all three calls. Listing and answering decode JSON through fetch_json, while dismissing
 * only needs a non-failing status.
 */
#include "rest/apis/player_polls_api.hpp"

#include "rest/apis/operation.hpp"

namespace rest::player_polls_api {

using apis::detail::Call;
using apis::detail::Query;
using apis::detail::seg;

// Game 7 with slug v2 gives /api/games/7/polls?versionSlug=v2; without a slug the URL ends at
// /polls.
common::Result<std::vector<models::GamePollResponse>, apis::Error<ListPlayerPollsError>> list_player_polls(
    const Configuration& configuration, int64_t game_id, const std::optional<std::string>& version_slug) {
    Call call{"GET", configuration.base_path + "/api/games/" + seg(game_id) + "/polls" +
                         Query().add("versionSlug", version_slug).str()};
    return apis::detail::fetch_json<std::vector<models::GamePollResponse>, ListPlayerPollsError>(
        configuration, std::move(call), apis::detail::list_target("GamePollResponse"));
}

// The result is a single GamePollResponse, the element type of the list, so a caller can replace
// its stored copy of the poll with it.
common::Result<models::GamePollResponse, apis::Error<AnswerPlayerPollError>> answer_player_poll(
    const Configuration& configuration, int64_t game_id, std::string_view poll_key,
    const std::optional<std::string>& version_slug, const models::PollAnswerRequest& body) {
    // The query must come after /answer, because Query's text starts with the question mark that
    // ends the path.
    Call call{"POST", configuration.base_path + "/api/games/" + seg(game_id) + "/polls/" + seg(poll_key) + "/answer" +
                          Query().add("versionSlug", version_slug).str()};
    call.json_body = json::to_string(body);
    return apis::detail::fetch_json<models::GamePollResponse, AnswerPlayerPollError>(
        configuration, std::move(call), apis::detail::record_target("GamePollResponse"));
}

// Differs from answering in having no body and no returned poll, so a caller must drop or refetch
// its own copy.
common::Result<void, apis::Error<DismissPlayerPollError>> dismiss_player_poll(
    const Configuration& configuration, int64_t game_id, std::string_view poll_key,
    const std::optional<std::string>& version_slug) {
    Call call{"POST", configuration.base_path + "/api/games/" + seg(game_id) + "/polls/" + seg(poll_key) + "/dismiss" +
                          Query().add("versionSlug", version_slug).str()};
    return apis::detail::complete<DismissPlayerPollError>(configuration, std::move(call));
}

}  // namespace rest::player_polls_api
