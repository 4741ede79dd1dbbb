// REST operations of the my feedback area.
#pragma once

#include <cstdint>
#include <vector>

#include "common/result.hpp"
#include "rest/configuration.hpp"
#include "rest/error.hpp"
#include "rest/models/feedback.hpp"
#include "rest/models/requests.hpp"

namespace rest::my_feedback_api {

// Declares the player's feedback calls: list the entries, open one, send a new one, answer in it
// and mark it as read. The calls on a single entry take its id and declare 404; listing has no id
// and declares no status of its own, hence the empty record.
struct ListMyFeedbackError : apis::ErrorRecord<> {};
struct GetMyFeedbackError : apis::ErrorRecord<apis::Status404> {};
struct SendFeedbackError : apis::ErrorRecord<apis::Status400, apis::Status403, apis::Status404, apis::Status429> {};
// Unlike sending new feedback, an answer declares no 403.
struct AnswerTeamError : apis::ErrorRecord<apis::Status400, apis::Status404, apis::Status429> {};
struct MarkMyFeedbackReadError : apis::ErrorRecord<apis::Status404> {};

common::Result<std::vector<models::MyFeedbackResponse>, apis::Error<ListMyFeedbackError>> list_my_feedback(
    const Configuration& configuration);
common::Result<models::MyFeedbackDetailResponse, apis::Error<GetMyFeedbackError>> get_my_feedback(
    const Configuration& configuration, int64_t feedback_id);
// Takes no id, as the entry does not exist yet; answer_team adds to an existing one.
common::Result<models::FeedbackCreatedResponse, apis::Error<SendFeedbackError>> send_feedback(
    const Configuration& configuration, const models::CreateFeedbackRequest& body);
common::Result<models::FeedbackMessageResponse, apis::Error<AnswerTeamError>> answer_team(
    const Configuration& configuration, int64_t feedback_id, const models::PlayerMessageRequest& body);
// Separate from get_my_feedback, so a caller that wants the entry marked makes this call too.
common::Result<void, apis::Error<MarkMyFeedbackReadError>> mark_my_feedback_read(const Configuration& configuration,
                                                                                  int64_t feedback_id);

}  // namespace rest::my_feedback_api
