/*
 * Lets a user list, read, send and answer feedback and mark it as read, all under
 * /api/users/me/feedback. Operations that return data end in fetch_json and need a JSON success
 * response. Marking as read ends in complete, which looks at the status only. The path carries no
 * user id, so the request itself names no user beyond the bearer token that make_request attaches.
 */
#include "rest/apis/my_feedback_api.hpp"

#include "rest/apis/operation.hpp"

namespace rest::my_feedback_api {

using apis::detail::Call;
using apis::detail::Query;
using apis::detail::seg;

// Takes no paging or filter arguments, so the whole list arrives in one response and is decoded at
// once.
common::Result<std::vector<models::MyFeedbackResponse>, apis::Error<ListMyFeedbackError>> list_my_feedback(
    const Configuration& configuration) {
    Call call{"GET", configuration.base_path + "/api/users/me/feedback"};
    return apis::detail::fetch_json<std::vector<models::MyFeedbackResponse>, ListMyFeedbackError>(
        configuration, std::move(call), apis::detail::list_target("MyFeedbackResponse"));
}

// Feedback 12 gives /api/users/me/feedback/12, and the result is the detail record rather than the
// MyFeedbackResponse used in the list.
common::Result<models::MyFeedbackDetailResponse, apis::Error<GetMyFeedbackError>> get_my_feedback(
    const Configuration& configuration, int64_t feedback_id) {
    Call call{"GET", configuration.base_path + "/api/users/me/feedback/" + seg(feedback_id)};
    return apis::detail::fetch_json<models::MyFeedbackDetailResponse, GetMyFeedbackError>(
        configuration, std::move(call), apis::detail::record_target("MyFeedbackDetailResponse"));
}

// Shares its URL with list_my_feedback; only the method, POST instead of GET, tells the two apart.
common::Result<models::FeedbackCreatedResponse, apis::Error<SendFeedbackError>> send_feedback(
    const Configuration& configuration, const models::CreateFeedbackRequest& body) {
    Call call{"POST", configuration.base_path + "/api/users/me/feedback"};
    call.json_body = json::to_string(body);
    return apis::detail::fetch_json<models::FeedbackCreatedResponse, SendFeedbackError>(
        configuration, std::move(call), apis::detail::record_target("FeedbackCreatedResponse"));
}

common::Result<models::FeedbackMessageResponse, apis::Error<AnswerTeamError>> answer_team(
    const Configuration& configuration, int64_t feedback_id, const models::PlayerMessageRequest& body) {
    Call call{"POST", configuration.base_path + "/api/users/me/feedback/" + seg(feedback_id) + "/messages"};
    // Without this line the POST would go out with neither body nor Content-Type, since
    // make_request adds both only when json_body is set.
    call.json_body = json::to_string(body);
    return apis::detail::fetch_json<models::FeedbackMessageResponse, AnswerTeamError>(
        configuration, std::move(call), apis::detail::record_target("FeedbackMessageResponse"));
}

// Sends a POST without a body. Any status outside 400 to 599 counts as done, so no content type or
// JSON is checked.
common::Result<void, apis::Error<MarkMyFeedbackReadError>> mark_my_feedback_read(const Configuration& configuration,
                                                                                  int64_t feedback_id) {
    Call call{"POST", configuration.base_path + "/api/users/me/feedback/" + seg(feedback_id) + "/read"};
    return apis::detail::complete<MarkMyFeedbackReadError>(configuration, std::move(call));
}

}  // namespace rest::my_feedback_api
