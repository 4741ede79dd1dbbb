/*
 * Turns the service's poll answers into page-side Poll records and lists, answers and dismisses
 * polls. Each call sends its request with the client's configuration and hands request errors to
 * ApiClient::map_api_error; the replies to listing and answering then pass through to_poll. An
 * absent required field ends the conversion with a text naming it, while other absent fields
 * become false, zero or none. Nothing is kept between calls.
 */
#include "api_client/polls/polls.hpp"

#include "api_client/api_client.hpp"
#include "common/utf8.hpp"
#include "rest/apis/player_polls_api.hpp"

namespace api_client::polls {

namespace {

// Returns a bare Err, which converts to whichever Result the caller returns, so one helper serves
// options, votes and polls. missing("its key") gives "Poll response is missing its key".
common::Err<std::string> missing(const char* what) {
    return common::err("Poll response is missing " + std::string(what));
}

common::Result<PollOption, std::string> to_option(rest::models::PollOptionDefinition record) {
    if (!record.key) return missing("an answer key");
    if (!record.label) return missing("an answer label");
    return PollOption{std::move(*record.key), std::move(*record.label)};
}

// Key and label are required, but an absent vote count is taken as 0.
common::Result<PollOptionVotes, std::string> to_votes(rest::models::PollOptionVotes record) {
    if (!record.key) return missing("an answer key");
    if (!record.label) return missing("an answer label");
    return PollOptionVotes{std::move(*record.key), std::move(*record.label), record.votes.value_or(0)};
}

}  // namespace

// The order of the checks decides which fault is reported: if both key and question are absent,
// only the key is named.
common::Result<Poll, std::string> to_poll(rest::models::GamePollResponse record) {
    if (!record.key) return missing("its key");
    if (!record.question) return missing("its question");
    if (!record.kind) return missing("its kind");
    if (!record.options) return missing("its answers");
    KESTRUM_TRY_ASSIGN(options, convert_list<PollOption>(std::move(*record.options), to_option));
    if (!record.open) return missing("whether it is open");
    std::optional<PollResults> results;
    // Absent results are no error; they stay empty and the page gets null.
    if (record.results) {
        // A participant count that page_count turns down fails the whole poll, not just its
        // results.
        if (!page_count(record.results->participants)) return common::err(std::string("Poll has a count out of range"));
        KESTRUM_TRY_ASSIGN(votes, convert_list<PollOptionVotes>(std::move(record.results->options), to_votes));
        // Only the options were moved out of the results above, so the participants can still be
        // read here.
        results = PollResults{record.results->participants.value_or(0), std::move(votes)};
    }
    if (!record.results_visibility) return missing("its results setting");

    Poll out;
    out.key = std::move(*record.key);
    out.question = std::move(*record.question);
    out.description = flatten(std::move(record.description));
    out.kind = *record.kind;
    out.options = std::move(options);
    out.allow_comment = record.allow_comment.value_or(false);
    out.opens_at = time_text(record.opens_at);
    out.closes_at = time_text(record.closes_at);
    out.open = *record.open;
    out.trigger = flatten(std::move(record.trigger));
    // Without a value from the service the poll counts as neither answered nor dismissed.
    out.answered = record.answered.value_or(false);
    out.dismissed = record.dismissed.value_or(false);
    out.results = std::move(results);
    out.results_visibility = *record.results_visibility;
    return out;
}





// A comment of two spaces gives none, while " ok " comes back with both its spaces.
std::optional<std::string> effective_comment(const std::optional<std::string>& comment) {
    if (!comment) return std::nullopt;
    // Text that is not UTF-8 is not white space; it goes to the service as it is.
    if (!common::is_all_white_space(*comment)) return comment;
    // An empty comment ends up here only as long as is_all_white_space holds for empty text.
    return std::nullopt;
}

ApiResult<std::vector<Poll>> get_polls(const ApiClient& client, std::int64_t game_id,
                                       const std::optional<std::string>& version_slug) {
    KESTRUM_TRY_ASSIGN_MAP(answer,
                           rest::player_polls_api::list_player_polls(client.configuration(), game_id, version_slug),
                           ApiClient::map_api_error);
    return as_api_result(convert_list<Poll>(std::move(answer), to_poll));
}

// The reply is itself a poll and is converted like a listed one, so the caller can replace its
// copy without another get_polls.
ApiResult<Poll> answer_poll(const ApiClient& client, std::int64_t game_id, std::string_view poll_key,
                            std::vector<std::string> options, const std::optional<std::string>& comment,
                            const std::optional<std::string>& version_slug) {
    rest::models::PollAnswerRequest request;
    request.options = std::move(options);
    // Without a usable comment the field is set to an explicit null instead of being left
    // unassigned.
    if (auto text = effective_comment(comment)) request.comment = std::move(*text);
    else request.comment = nullptr;
    const auto config = client.configuration();
    KESTRUM_TRY_ASSIGN_MAP(answer,
                           rest::player_polls_api::answer_player_poll(config, game_id, poll_key, version_slug, request),
                           ApiClient::map_api_error);
    return as_api_result(to_poll(std::move(answer)));
}

// Success carries no poll, so a copy the caller holds keeps its old dismissed value.
ApiResult<void> dismiss_poll(const ApiClient& client, std::int64_t game_id, std::string_view poll_key,
                             const std::optional<std::string>& version_slug) {
    const auto config = client.configuration();
    KESTRUM_TRY_MAP(rest::player_polls_api::dismiss_player_poll(config, game_id, poll_key, version_slug),
                    ApiClient::map_api_error);
    return {};
}

}  // namespace api_client::polls
