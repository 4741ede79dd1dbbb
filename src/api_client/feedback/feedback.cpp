/*
 * Fetches and sends player feedback and turns the service's records into the page's own. Each
 * operation takes a configuration copy from the client, calls the REST function and passes
 * failures through map_api_error. Answers with content are then checked: a missing required field
 * or a number the page cannot hold exactly becomes a one-message error, while some optional fields
 * get defaults.
 */
#include "api_client/feedback/feedback.hpp"

#include "api_client/api_client.hpp"
#include "rest/apis/my_feedback_api.hpp"

namespace api_client::feedback {

namespace {
// Carries just the error side, so converters with different result types can all return it.
common::Err<std::string> refused(const char* message) { return common::err(std::string(message)); }
}  // namespace

common::Result<MyFeedback, std::string> to_my_feedback(rest::models::MyFeedbackResponse record) {
    // Also refuses an id that is present but too large: 9007199254740991 passes, 9007199254740992
    // gets this same message.
    if (!page_id(record.id)) return refused("Feedback response is missing an id");
    if (!page_id(record.game_id)) return refused("Feedback response is missing a game id");
    if (!record.game_name) return refused("Feedback response is missing a game name");
    if (!record.status) return refused("Feedback response is missing a status");
    if (!record.created_at) return refused("Feedback response is missing a creation time");
    if (!record.last_message_at) return refused("Feedback response is missing the time of the last message");
    // Absent counts pass this check and become 0 below; only a present count beyond the page's
    // range fails.
    if (!page_count(record.message_count) || !page_count(record.unread_replies))
        return refused("Feedback response has a count out of range");
    // Everything dereferenced without a fallback from here on was checked above, so a new required
    // field needs its own check there first.
    MyFeedback out;
    out.id = *record.id;
    out.game_id = *record.game_id;
    out.game_name = std::move(*record.game_name);
    out.version_name = flatten(std::move(record.version_name));
    // A record without a source counts as sent from the game.
    out.source = record.source.value_or(FeedbackSource::Game);
    out.status = *record.status;
    out.created_at = time_text(*record.created_at);
    out.last_message_at = time_text(*record.last_message_at);
    out.comment = flatten(std::move(record.comment));
    out.has_bundle = record.has_bundle.value_or(false);
    out.message_count = record.message_count.value_or(0);
    out.unread_replies = record.unread_replies.value_or(0);
    return out;
}

// Only id, body and creation time are required. A message that does not say whether it is from the
// team is treated as not from the team.
common::Result<FeedbackMessage, std::string> to_feedback_message(rest::models::FeedbackMessageResponse record) {
    if (!page_id(record.id)) return refused("Feedback message is missing an id");
    if (!record.body) return refused("Feedback message is missing a body");
    if (!record.created_at) return refused("Feedback message is missing a creation time");
    FeedbackMessage out;
    out.id = *record.id;
    out.team = record.team.value_or(false);
    out.author_name = flatten(std::move(record.author_name));
    out.body = std::move(*record.body);
    out.created_at = time_text(*record.created_at);
    return out;
}

common::Result<MyFeedbackDetail, std::string> to_my_feedback_detail(rest::models::MyFeedbackDetailResponse record) {
    if (!record.feedback) return refused("Feedback response is missing the feedback");
    // Converted before the messages, so if both are faulty the caller sees the feedback's error.
    KESTRUM_TRY_ASSIGN(feedback, to_my_feedback(std::move(*record.feedback)));
    // One message that fails conversion fails the whole detail; no shortened conversation is
    // returned.
    KESTRUM_TRY_ASSIGN(messages, convert_list<FeedbackMessage>(std::move(record.messages), to_feedback_message));
    return MyFeedbackDetail{std::move(feedback), std::move(messages)};
}




ApiResult<std::vector<MyFeedback>> list_my_feedback(const ApiClient& client) {
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::my_feedback_api::list_my_feedback(client.configuration()),
                           ApiClient::map_api_error);
    // The list is all or nothing: if the fourth of ten records lacks its game name, the caller
    // gets that error and none of the other nine.
    return as_api_result(convert_list<MyFeedback>(std::move(answer), to_my_feedback));
}

ApiResult<MyFeedbackDetail> get_my_feedback(const ApiClient& client, std::int64_t feedback_id) {
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::my_feedback_api::get_my_feedback(client.configuration(), feedback_id),
                           ApiClient::map_api_error);
    return as_api_result(to_my_feedback_detail(std::move(answer)));
}

ApiResult<std::int64_t> send_feedback(const ApiClient& client, std::int64_t game_id, const std::string& text,
                                      const std::optional<std::string>& version_slug) {
    // Taken once, so both attempts below use the same token even if it changes in between.
    const auto config = client.configuration();
    rest::models::CreateFeedbackRequest request;
    request.game_id = game_id;
    if (version_slug) request.version_slug = *version_slug;
    request.text = text;
    request.source = rest::models::create_feedback_request::Source::Launcher;

    auto answer = rest::my_feedback_api::send_feedback(config, request);
    // A 400 may be caused by the version, so the text is sent once more without it. Other failures
    // are not repeated: without a response, the first request may already have been stored, and a
    // second could duplicate it.
    if (!answer && version_slug) {
        const auto* response = answer.error().response();
        if (response && response->status == 400) {
            request.version_slug.reset();  // absent, so the key is left out
            answer = rest::my_feedback_api::send_feedback(config, request);
        }
    }
    // After a second attempt this reports that attempt's error; the first 400 is dropped.
    if (!answer) return common::err(ApiClient::map_api_error(answer.error()));
    // The service has already accepted the request here, so this error does not mean that the
    // feedback was not sent.
    if (!page_id(answer->id)) return common::err(ErrorChain("Feedback response did not include an id"));
    return *answer->id;
}

ApiResult<FeedbackMessage> answer_feedback(const ApiClient& client, std::int64_t feedback_id,
                                           const std::string& body) {
    const rest::models::PlayerMessageRequest request{body};
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::my_feedback_api::answer_team(client.configuration(), feedback_id, request),
                           ApiClient::map_api_error);
    // The answer goes through the same converter as the messages in get_my_feedback, so the page
    // gets both in one form.
    return as_api_result(to_feedback_message(std::move(answer)));
}

// Nothing from a successful answer is used, so only the request itself can fail here, not a
// conversion.
ApiResult<void> mark_feedback_read(const ApiClient& client, std::int64_t feedback_id) {
    KESTRUM_TRY_MAP(rest::my_feedback_api::mark_my_feedback_read(client.configuration(), feedback_id),
                    ApiClient::map_api_error);
    return {};
}

}  // namespace api_client::feedback
