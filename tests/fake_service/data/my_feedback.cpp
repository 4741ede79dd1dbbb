// The player's feedback in every state: read with an unread team reply, new without an answer,
// done with two unread replies (Ember Trail), and done with only a bundle (Glass Harbor).
// `messages` holds the conversation after the opening comment, which is the feedback's own.
#include "fake_service/data/sample_data.hpp"

namespace fake {

void add_my_feedback_data(Data& d) {
    d.feedback.push_back(Feedback{
        R"({"id": 503, "gameId": 1, "gameName": "Ember Trail", "versionName": "1.2.0", "operatingSystem": "linux",
            "source": "WEB", "status": "NEW", "createdAt": "2024-05-04T18:15:00+02:00",
            "lastMessageAt": "2024-05-04T18:15:00+02:00",
            "comment": "Beim Wechsel in den Vollbildmodus flackert das Bild kurz schwarz, danach läuft alles wieder flüssig und ohne Probleme.\nPassiert bei jedem Start.",
            "hasBundle": false, "messageCount": 0, "unreadReplies": 0})"_oj,
        ordered_json::array()});
    d.feedback.push_back(Feedback{
        R"({"id": 501, "gameId": 1, "gameName": "Ember Trail", "versionName": "1.2.0", "operatingSystem": "linux",
            "source": "LAUNCHER", "status": "READ", "createdAt": "2024-05-02T08:00:00Z",
            "lastMessageAt": "2024-05-03T09:30:00Z", "comment": "Der Ton knackt in Level 2.", "hasBundle": false,
            "messageCount": 1, "unreadReplies": 1})"_oj,
        R"([{"id": 5012, "team": true, "authorName": "Lena", "body": "Danke! Welche **Soundkarte** nutzt du?",
             "createdAt": "2024-05-03T09:30:00Z"}])"_oj});
    d.feedback.push_back(Feedback{
        R"({"id": 504, "gameId": 1, "gameName": "Ember Trail", "versionName": "1.1.0", "operatingSystem": "linux",
            "source": "GAME", "status": "DONE", "createdAt": "2024-04-10T20:00:00Z",
            "lastMessageAt": "2024-04-12T11:05:30.250+02:00", "comment": "Speichern am Leuchtturm geht nicht.",
            "hasBundle": true, "messageCount": 3, "unreadReplies": 2})"_oj,
        R"([{"id": 5041, "team": true, "authorName": "Lena", "body": "Können wir nachstellen, danke für den Spielstand!",
             "createdAt": "2024-04-11T09:00:00Z"},
            {"id": 5042, "team": false, "authorName": "tester", "body": "Super, danke.",
             "createdAt": "2024-04-11T10:00:00Z"},
            {"id": 5043, "team": true, "authorName": null, "body": "Behoben in **1.2.0**.",
             "createdAt": "2024-04-12T11:05:30.250+02:00"}])"_oj});
    d.feedback.push_back(Feedback{
        R"({"id": 502, "gameId": 2, "gameName": "Glass Harbor", "versionName": null, "operatingSystem": null,
            "source": "GAME", "status": "DONE", "createdAt": "2024-04-20T16:00:00Z",
            "lastMessageAt": "2024-04-20T16:00:00Z", "comment": null, "hasBundle": true, "messageCount": 0,
            "unreadReplies": 0})"_oj,
        ordered_json::array()});
}

}  // namespace fake
