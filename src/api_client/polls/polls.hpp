/*
 * Declares the poll records a page receives and the calls that list, answer and dismiss polls. A
 * service record becomes a Poll through to_poll, which fills the nested option and result records
 * too, and to_json then writes the whole tree by following each type's fields table. Answering
 * yields a fresh Poll, dismissing yields only success or an error.
 */
#pragma once
// The team's polls for the installed version of a game: page-side records and service calls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api_client/error_chain.hpp"
#include "api_client/records.hpp"
#include "rest/models/polls.hpp"

namespace api_client {
class ApiClient;
}

namespace api_client::polls {

using api_client::to_json;

using Kind = rest::models::game_poll_response::Kind;
using ResultsVisibility = rest::models::game_poll_response::ResultsVisibility;

struct PollOption {
    std::string key;
    std::string label;

    static constexpr auto fields = std::tuple{
        rest::json::field("key", &PollOption::key),
        rest::json::field("label", &PollOption::label),
    };
};

// Carries its own label, so results can be shown without looking the key up in Poll::options. The
// conversion does not match the two lists against each other.
struct PollOptionVotes {
    std::string key;
    std::string label;
    std::int32_t votes = 0;

    static constexpr auto fields = std::tuple{
        rest::json::field("key", &PollOptionVotes::key),
        rest::json::field("label", &PollOptionVotes::label),
        rest::json::field("votes", &PollOptionVotes::votes),
    };
};

struct PollResults {
    // Taken from the service as its own number, not summed from the votes, so do not assume that
    // the two agree.
    std::int64_t participants = 0;
    std::vector<PollOptionVotes> options;

    static constexpr auto fields = std::tuple{
        rest::json::field("participants", &PollResults::participants),
        rest::json::field("options", &PollResults::options),
    };
};

// The defaults only matter for a Poll built by hand; to_poll sets every member before it returns
// one.
struct Poll {
    std::string key;
    std::string question;
    std::optional<std::string> description;
    Kind kind = Kind::Single;
    std::vector<PollOption> options;
    bool allow_comment = false;
    // RFC 3339 text in the service's own offset, so do not order these times as strings:
    // 10:00+02:00 is 08:00 UTC, yet as text it sorts after 09:00+00:00.
    std::optional<std::string> opens_at;
    std::optional<std::string> closes_at;
    // The service's own statement, not worked out from opens_at and closes_at.
    bool open = false;
    std::optional<std::string> trigger;
    bool answered = false;
    bool dismissed = false;
    // None when the service sent no results, which differs from results with zero participants.
    std::optional<PollResults> results;
    ResultsVisibility results_visibility = ResultsVisibility::AfterAnswer;

    // The nested options and results are written through their own tables, so a change to those
    // types shows up here without an edit.
    static constexpr auto fields = std::tuple{
        rest::json::field("key", &Poll::key),
        rest::json::field("question", &Poll::question),
        rest::json::field("description", &Poll::description),
        rest::json::field("kind", &Poll::kind),
        rest::json::field("options", &Poll::options),
        rest::json::field("allowComment", &Poll::allow_comment),
        rest::json::field("opensAt", &Poll::opens_at),
        rest::json::field("closesAt", &Poll::closes_at),
        rest::json::field("open", &Poll::open),
        rest::json::field("trigger", &Poll::trigger),
        rest::json::field("answered", &Poll::answered),
        rest::json::field("dismissed", &Poll::dismissed),
        rest::json::field("results", &Poll::results),
        rest::json::field("resultsVisibility", &Poll::results_visibility),
    };
};

// Takes the record by value and moves its texts out; pass an rvalue to avoid copying them. The
// error names the first problem found.
common::Result<Poll, std::string> to_poll(rest::models::GamePollResponse record);


// An empty comment, or one made only of white space, counts as none; any other is kept untrimmed.
std::optional<std::string> effective_comment(const std::optional<std::string>& comment);

// `version_slug` is the installed version's, sent as the versionSlug query when there is one.
ApiResult<std::vector<Poll>> get_polls(const ApiClient& client, std::int64_t game_id,
                                       const std::optional<std::string>& version_slug);
// The options are moved into the request, so a caller that still needs its list must pass a copy.
ApiResult<Poll> answer_poll(const ApiClient& client, std::int64_t game_id, std::string_view poll_key,
                            std::vector<std::string> options, const std::optional<std::string>& comment,
                            const std::optional<std::string>& version_slug);
ApiResult<void> dismiss_poll(const ApiClient& client, std::int64_t game_id, std::string_view poll_key,
                             const std::optional<std::string>& version_slug);

}  // namespace api_client::polls
