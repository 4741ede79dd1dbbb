// Ids, counts and totals the page cannot hold exactly (beyond +-(2^53-1)) are refused, ids like a
// missing id, in every record handed to the page; the largest exact ones pass.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "api_client/feedback/feedback.hpp"
#include "api_client/forum/records.hpp"
#include "api_client/games.hpp"
#include "api_client/news/news.hpp"
#include "api_client/notifications/notifications.hpp"
#include "api_client/polls/polls.hpp"
#include "api_client/roadmap/roadmap.hpp"
#include "rest/json/read.hpp"

namespace {

namespace models = rest::models;

// The conversion's refusal, "" when the record converts, "unreadable" when the text does not read.
using Check = std::function<std::string(const std::string&)>;

// Binds one model and one conversion into a Check. The std::function type hides both, so records
// of different models can share one array and one loop below.
template <class Model, class Convert>
Check check(Convert convert) {
    // The conversion is captured by value, because the returned function outlives this call and
    // its parameter.
    return [convert](const std::string& text) -> std::string {
        auto model = rest::json::from_str<Model>(text);
        if (!model) return "unreadable: " + model.error().to_string();
        auto record = convert(std::move(model).value());
        // Success is the empty string, which lets plain text comparison cover both outcomes. The
        // converted record is thrown away: only whether it was accepted matters here, not what it
        // holds.
        return record ? "" : record.error();
    };
}

// Takes the text by value, so the record of a case stays intact for the next number put into it.
std::string with_id(std::string text, std::string_view id) {
    // Finds the first capital ID only; keys such as gameId and threadId differ in case and are
    // passed over. The marker must therefore come before any other ID in the text, and a value
    // such as HIDDEN may not stand ahead of it. In a record without the marker find gives npos,
    // and replace then throws std::out_of_range.
    const auto at = text.find("ID");
    return text.replace(at, 2, id);
}

TEST(PageIds, IdsCountsAndTotalsBeyondTheExactRangeOfThePageAreRefused) {
    // Forum threads and feedback name their second time differently, lastActivityAt here and
    // lastMessageAt below, so each kind needs its own pair to get past the checks for missing
    // times.
    const std::string times = R"("createdAt":"2024-05-01T10:00:00Z","lastActivityAt":"2024-05-01T10:00:00Z")";
    const std::string feedback_times = R"("createdAt":"2024-05-01T10:00:00Z","lastMessageAt":"2024-05-01T10:00:00Z")";
    const std::string author = R"("author":{"name":"a"})";
    // The text is an owned string, as many records are joined at run time from the parts above. An
    // id out of range reuses the text for a missing one, while counts and totals have a text of
    // their own. The notification's subject is optional, yet a subject id that is sent and out of
    // range refuses the notification instead of turning into null. Page conversions are wrapped in
    // a lambda that supplies the extra request arguments.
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
        // Counts and totals: the page would show other digits.
        {"category's thread count", R"({"slug":"c","name":"n","threadCount":ID})",
         check<models::ForumCategoryResponse>(api_client::forum::to_forum_category),
         "Forum response has a thread count out of range"},
        {"category page's total", R"({"category":{"slug":"c","name":"n"},"threads":[],"total":ID})",
         check<models::ForumThreadPageResponse>(
             [](auto record) { return api_client::forum::to_forum_thread_page(std::move(record), "NEW", 0, 20); }),
         "Forum response has a total out of range"},
        {"thread's total of replies",
         R"({"thread":{"id":1,"category":{"slug":"c","name":"n"},)" + author + "," + times + R"(},"replies":[],"total":ID})",
         check<models::ForumThreadResponse>(api_client::forum::to_forum_thread), "Forum response has a total out of range"},
        {"news page's total", R"({"entries":[],"total":ID})",
         check<models::NewsPageResponse>([](auto record) { return api_client::news::to_news_page(std::move(record), 0, 10); }),
         "News page has a total out of range"},
        {"bell's unread count", R"({"entries":[],"unread":ID})",
         check<models::NotificationPageResponse>(
             [](auto record) { return api_client::notifications::to_notification_page(std::move(record), 0, 20); }),
         "Notification page has a count out of range"},
        {"bell's total", R"({"entries":[],"total":ID})",
         check<models::NotificationPageResponse>(
             [](auto record) { return api_client::notifications::to_notification_page(std::move(record), 0, 20); }),
         "Notification page has a count out of range"},
        {"unread count", R"({"unread":ID})",
         check<models::UnreadNotificationsResponse>(api_client::notifications::to_unread_count),
         "Unread count out of range"},
        {"poll's participants",
         R"({"key":"k","question":"q","kind":"SINGLE","options":[],"open":true,"resultsVisibility":"AFTER_CLOSE","results":{"participants":ID,"options":[]}})",
         check<models::GamePollResponse>(api_client::polls::to_poll), "Poll has a count out of range"},
        {"feedback's messages", R"({"id":1,"gameId":1,"gameName":"g","status":"NEW","messageCount":ID,)" + feedback_times + "}",
         check<models::MyFeedbackResponse>(api_client::feedback::to_my_feedback), "Feedback response has a count out of range"},
        {"feedback's unread replies", R"({"id":1,"gameId":1,"gameName":"g","status":"NEW","unreadReplies":ID,)" + feedback_times + "}",
         check<models::MyFeedbackResponse>(api_client::feedback::to_my_feedback), "Feedback response has a count out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The two ends of the exact range, 2^53-1 and its negative, and zero. Their passing also
        // proves that the rest of the record is complete, so a refusal in the next loop can be due
        // only to the number. Negative values and 0 pass for counts as well as ids: the check is
        // about range, not about sign.
        for (const char* id : {"9007199254740991", "-9007199254740991", "0"}) {
            EXPECT_EQ(c.convert(with_id(c.record, id)), "") << id;
        }
        // 2^53 is itself exact as a double, but 2^53+1 rounds to the same value, so the page could
        // not tell the two apart; the limit therefore lies one below. The last two numbers are the
        // ends of the signed 64-bit range, and the smallest has no positive counterpart there, so
        // a range check that negated it first would overflow.
        for (const char* id : {"9007199254740992", "-9007199254740992", "9223372036854775807", "-9223372036854775808"}) {
            // These numbers still have to be read as 64-bit integers: were the reader to give up
            // on them, the answer would start with "unreadable" and not match. The refusal must
            // come from the conversion, with the text of the field that holds the number.
            EXPECT_EQ(c.convert(with_id(c.record, id)), c.refusal) << id;
        }
    }
}

}  // namespace
