// REST operations of the player polls area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "rest/configuration.hpp"
#include "rest/error.hpp"
#include "rest/models/polls.hpp"
#include "rest/models/requests.hpp"

namespace rest::player_polls_api {

// Lists the same statuses as DismissPlayerPollError; the separate types keep the two operations'
// errors apart.
struct ListPlayerPollsError : apis::ErrorRecord<apis::Status403, apis::Status404> {};
// Adds 400 and 409 to the other two lists, so answering has more listed cases to handle.
struct AnswerPlayerPollError : apis::ErrorRecord<apis::Status400, apis::Status403, apis::Status404, apis::Status409> {};
struct DismissPlayerPollError : apis::ErrorRecord<apis::Status403, apis::Status404> {};

// Leave version_slug unset rather than empty to omit it: an empty string is still sent as a value.
common::Result<std::vector<models::GamePollResponse>, apis::Error<ListPlayerPollsError>> list_player_polls(
    const Configuration& configuration, int64_t game_id, const std::optional<std::string>& version_slug);
// game_id and poll_key together form the path, so the key has to be paired with the game it
// belongs to.
common::Result<models::GamePollResponse, apis::Error<AnswerPlayerPollError>> answer_player_poll(
    const Configuration& configuration, int64_t game_id, std::string_view poll_key,
    const std::optional<std::string>& version_slug, const models::PollAnswerRequest& body);
// Takes the arguments of answer_player_poll without the body.
common::Result<void, apis::Error<DismissPlayerPollError>> dismiss_player_poll(
    const Configuration& configuration, int64_t game_id, std::string_view poll_key,
    const std::optional<std::string>& version_slug);

}  // namespace rest::player_polls_api
