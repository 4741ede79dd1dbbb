/*
 * Models a poll with its options, its state for the player and its vote counts. GamePollResponse
 * is the outer record: it holds the option definitions directly and the counts one level down in
 * an optional GamePollResults. The nested structs are declared first because the later ones use
 * them as members, and each carries its own table of JSON keys.
 */
#pragma once
// Polls of a game's team.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "rest/datetime.hpp"
#include "rest/json/fields.hpp"
#include "rest/json/nullable.hpp"

namespace rest::models {

namespace game_poll_response {
// Values index the array returned below: Single is 0 and gives "SINGLE", Multiple is 1 and gives
// "MULTIPLE".
enum class Kind { Single, Multiple };
constexpr std::array<std::string_view, 2> wire_names(Kind) {
    return {"SINGLE", "MULTIPLE"};
}
enum class ResultsVisibility { AfterAnswer, AfterClose, Hidden };
// Overloads the function above by enum type, so each enum gets its own table. The array size must
// grow with the enum: a size left larger than the list would compile and pad it with empty names.
constexpr std::array<std::string_view, 3> wire_names(ResultsVisibility) {
    return {"AFTER_ANSWER", "AFTER_CLOSE", "HIDDEN"};
}
}  // namespace game_poll_response

struct PollOptionDefinition {
    std::optional<std::string> key;
    std::optional<std::string> label;

    static constexpr std::string_view record_name = "PollOptionDefinition";
    static constexpr auto fields = std::tuple{
        json::field("key", &PollOptionDefinition::key),
        json::field("label", &PollOptionDefinition::label),
    };
};

// Repeats key and label from PollOptionDefinition, so a result can be shown without looking up the
// definition.
struct PollOptionVotes {
    std::optional<std::string> key;
    std::optional<std::string> label;
    std::optional<std::int32_t> votes;

    static constexpr std::string_view record_name = "PollOptionVotes";
    static constexpr auto fields = std::tuple{
        json::field("key", &PollOptionVotes::key),
        json::field("label", &PollOptionVotes::label),
        json::field("votes", &PollOptionVotes::votes),
    };
};

struct GamePollResults {
    std::optional<std::int64_t> participants;
    // Reaching a vote count takes a check at each level: results, then this list, then votes
    // within the entry.
    std::optional<std::vector<PollOptionVotes>> options;

    static constexpr std::string_view record_name = "GamePollResults";
    static constexpr auto fields = std::tuple{
        json::field("participants", &GamePollResults::participants),
        json::field("options", &GamePollResults::options),
    };
};

struct GamePollResponse {
    std::optional<std::string> key;
    std::optional<std::string> question;
    Nullable<std::string> description;
    std::optional<game_poll_response::Kind> kind;
    std::optional<std::vector<PollOptionDefinition>> options;
    std::optional<bool> allow_comment;
    Nullable<DateTime> opens_at;
    Nullable<DateTime> closes_at;
    // A value of its own, not computed here from opens_at and closes_at; nothing in this record
    // keeps the three in step.
    std::optional<bool> open;
    Nullable<std::string> trigger;
    std::optional<bool> answered;
    std::optional<bool> dismissed;
    // Unset means the record carries no counts at all, which differs from counts that are present
    // and zero.
    std::optional<GamePollResults> results;
    std::optional<game_poll_response::ResultsVisibility> results_visibility;

    static constexpr std::string_view record_name = "GamePollResponse";
    static constexpr auto fields = std::tuple{
        json::field("key", &GamePollResponse::key),
        json::field("question", &GamePollResponse::question),
        json::field("description", &GamePollResponse::description),
        json::field("kind", &GamePollResponse::kind),
        json::field("options", &GamePollResponse::options),
        json::field("allowComment", &GamePollResponse::allow_comment),
        json::field("opensAt", &GamePollResponse::opens_at),
        json::field("closesAt", &GamePollResponse::closes_at),
        json::field("open", &GamePollResponse::open),
        json::field("trigger", &GamePollResponse::trigger),
        json::field("answered", &GamePollResponse::answered),
        json::field("dismissed", &GamePollResponse::dismissed),
        json::field("results", &GamePollResponse::results),
        json::field("resultsVisibility", &GamePollResponse::results_visibility),
    };
};

}  // namespace rest::models
