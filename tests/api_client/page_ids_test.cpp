// Ids the page cannot hold exactly (beyond +-(2^53-1)) are refused like a missing id, in every
// record handed to the page; the largest exact ones pass.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "api_client/feedback/feedback.hpp"
#include "api_client/forum/records.hpp"
#include "api_client/games.hpp"
#include "api_client/notifications/notifications.hpp"
#include "api_client/roadmap/roadmap.hpp"
#include "rest/json/read.hpp"

namespace {

namespace models = rest::models;

// The conversion's refusal, "" when the record converts, "unreadable" when the text does not read.
using Check = std::function<std::string(const std::string&)>;

template <class Model, class Convert>
Check check(Convert convert) {
    return [convert](const std::string& text) -> std::string {
        auto model = rest::json::from_str<Model>(text);
        if (!model) return "unreadable: " + model.error().to_string();
        auto record = convert(std::move(model).value());
        return record ? "" : record.error();
    };
}

std::string with_id(std::string text, std::string_view id) {
    const auto at = text.find("ID");
    return text.replace(at, 2, id);
}

TEST(PageIds, BeyondTheExactRangeOfThePageAreRefusedLikeAMissingId) {
    const std::string times = R"("createdAt":"2024-05-01T10:00:00Z","lastActivityAt":"2024-05-01T10:00:00Z")";
    const std::string feedback_times = R"("createdAt":"2024-05-01T10:00:00Z","lastMessageAt":"2024-05-01T10:00:00Z")";
    const std::string author = R"("author":{"name":"a"})";
    struct Case {
        const char* what;
        std::string record;  // "ID" stands for the id under test
        Check convert;
        const char* refusal;
    } cases[] = {
        {"game", R"({"id":ID,"name":"n","slug":"s"})", check<models::GameResponse>(api_client::to_game_response),
         "Game response is missing an id"},
        {"version", R"({"id":ID,"gameId":1,"gameSlug":"g","name":"n","slug":"s","launchExecutable":"x"})",
         check<models::GameVersionResponse>(api_client::to_game_version), "Game version response is missing an id"},
        {"version's game", R"({"id":1,"gameId":ID,"gameSlug":"g","name":"n","slug":"s","launchExecutable":"x"})",
         check<models::GameVersionResponse>(api_client::to_game_version), "Game version response is missing a game id"},
        {"thread in a list", R"({"id":ID,"categorySlug":"c","title":"t",)" + author + "," + times + "}",
         check<models::ForumThreadSummaryResponse>(api_client::forum::to_forum_thread_summary),
         "Forum response is missing a thread id"},
        {"thread", R"({"id":ID,"category":{"slug":"c","name":"n"},)" + author + "," + times + "}",
         check<models::ForumThreadDetailResponse>(api_client::forum::to_forum_thread_detail),
         "Forum response is missing a thread id"},
        {"reply", R"({"id":ID,"createdAt":"2024-05-01T10:00:00Z",)" + author + "}",
         check<models::ForumReplyResponse>(api_client::forum::to_forum_reply), "Forum response is missing a reply id"},
        {"feedback", R"({"id":ID,"gameId":1,"gameName":"g","status":"NEW",)" + feedback_times + "}",
         check<models::MyFeedbackResponse>(api_client::feedback::to_my_feedback), "Feedback response is missing an id"},
        {"feedback's game", R"({"id":1,"gameId":ID,"gameName":"g","status":"NEW",)" + feedback_times + "}",
         check<models::MyFeedbackResponse>(api_client::feedback::to_my_feedback), "Feedback response is missing a game id"},
        {"feedback message", R"({"id":ID,"body":"b","createdAt":"2024-05-01T10:00:00Z"})",
         check<models::FeedbackMessageResponse>(api_client::feedback::to_feedback_message), "Feedback message is missing an id"},
        {"notification", R"({"id":ID,"kind":"FEEDBACK_REPLY","gameId":1,"gameSlug":"g","gameName":"G","text":"t","updatedAt":"2024-05-01T10:00:00Z"})",
         check<models::NotificationResponse>(api_client::notifications::to_notification),
         "Notification response is missing its id"},
        {"notification's game", R"({"id":1,"kind":"FEEDBACK_REPLY","gameId":ID,"gameSlug":"g","gameName":"G","text":"t","updatedAt":"2024-05-01T10:00:00Z"})",
         check<models::NotificationResponse>(api_client::notifications::to_notification),
         "Notification response is missing its game"},
        {"notification's subject", R"({"id":1,"kind":"FEEDBACK_REPLY","gameId":1,"gameSlug":"g","gameName":"G","text":"t","subjectId":ID,"updatedAt":"2024-05-01T10:00:00Z"})",
         check<models::NotificationResponse>(api_client::notifications::to_notification),
         "Notification response is missing its subject"},
        {"roadmap idea", R"({"threadId":ID,"title":"t"})", check<models::LinkedIdea>(api_client::roadmap::to_linked_idea),
         "Linked idea is missing its thread"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* id : {"9007199254740991", "-9007199254740991", "0"}) {
            EXPECT_EQ(c.convert(with_id(c.record, id)), "") << id;
        }
        for (const char* id : {"9007199254740992", "-9007199254740992", "9223372036854775807", "-9223372036854775808"}) {
            EXPECT_EQ(c.convert(with_id(c.record, id)), c.refusal) << id;
        }
    }
}

}  // namespace
