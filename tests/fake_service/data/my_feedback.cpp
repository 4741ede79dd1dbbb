// The player's feedback: one with an unread team reply, one done.
#include "fake_service/data/sample_data.hpp"

namespace fake {

void add_my_feedback_data(Data& d) {
    // The first value is the feedback record, the second its messages. They are written
    // separately, so the counters must be kept in step by hand: messageCount 2 for two messages,
    // lastMessageAt equal to the createdAt of message 5012. Notification 801 refers to this record
    // by id 501.
    d.feedback.push_back(Feedback{
        R"({"id": 501, "gameId": 1, "gameName": "Ember Trail", "versionName": "1.2.0", "operatingSystem": "linux",
            "source": "LAUNCHER", "status": "READ", "createdAt": "2024-05-02T08:00:00Z",
            "lastMessageAt": "2024-05-03T09:30:00Z", "comment": "Der Ton knackt in Level 2.", "hasBundle": false,
            "messageCount": 2, "unreadReplies": 1})"_oj,
        R"([{"id": 5011, "team": false, "authorName": "tester", "body": "Der Ton knackt in Level 2.",
             "createdAt": "2024-05-02T08:00:00Z"},
            {"id": 5012, "team": true, "authorName": "Lena", "body": "Danke! Welche Soundkarte nutzt du?",
             "createdAt": "2024-05-03T09:30:00Z"}])"_oj});
    // The sparse case: version, system, comment and author name are null although a message
    // exists. Notification 806 points here by id 502.
    d.feedback.push_back(Feedback{
        R"({"id": 502, "gameId": 2, "gameName": "Glass Harbor", "versionName": null, "operatingSystem": null,
            "source": "GAME", "status": "DONE", "createdAt": "2024-04-20T16:00:00Z",
            "lastMessageAt": "2024-04-20T16:00:00Z", "comment": null, "hasBundle": true, "messageCount": 1,
            "unreadReplies": 0})"_oj,
        R"([{"id": 5021, "team": false, "authorName": null, "body": "Pier 4 lädt nicht.",
             "createdAt": "2024-04-20T16:00:00Z"}])"_oj});
}

}  // namespace fake
