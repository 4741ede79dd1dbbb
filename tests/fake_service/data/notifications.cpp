// The player's notifications, newest first.
#include "fake_service/data/sample_data.hpp"

namespace fake {

// The entries refer to other sample data by id or key: 501 and 502 are feedback, 11 and 12 forum
// threads, "difficulty-1-2" a poll and "fruehlings-update" a news post. Renaming one of those
// means changing it here too, as nothing links them in code.
void add_notifications_data(Data& d) {
    // The order is the written one, as nothing sorts it here; a new entry has to go in by its
    // updatedAt. Entry 802 shows why the two times are separate: it was created on May 2 and
    // updated on May 3 with a count of 3. The first three entries are unread and the other four
    // read. The poll and news entries have only a subjectKey, the feedback and release entries
    // only a subjectId, and the forum entries both.
    const ordered_json all = R"([
      {"id": 801, "kind": "FEEDBACK_REPLY", "gameId": 1, "gameSlug": "ember-trail", "gameName": "Ember Trail",
       "text": "Das Team hat auf dein Feedback geantwortet.", "subjectId": 501, "subjectKey": null,
       "subjectTitle": "Der Ton knackt in Level 2.", "actorName": "Lena", "detail": "Danke! Welche Soundkarte nutzt du?",
       "count": 1, "path": null, "read": false, "createdAt": "2024-05-03T09:30:00Z", "updatedAt": "2024-05-03T09:30:00Z"},
      {"id": 802, "kind": "FORUM_REPLY", "gameId": 1, "gameSlug": "ember-trail", "gameName": "Ember Trail",
       "text": "Neue Antworten in deinem Thema.", "subjectId": 12, "subjectKey": "controller-unterstuetzung",
       "subjectTitle": "Controller-Unterstützung", "actorName": "mira", "detail": null,
       "count": 3, "path": "/forum/threads/12", "read": false, "createdAt": "2024-05-02T10:00:00Z",
       "updatedAt": "2024-05-03T08:00:00Z"},
      {"id": 803, "kind": "POLL", "gameId": 1, "gameSlug": "ember-trail", "gameName": "Ember Trail",
       "text": "Neue Umfrage: Wie schwer ist Version 1.2?", "subjectId": null, "subjectKey": "difficulty-1-2",
       "subjectTitle": "Wie schwer ist Version 1.2?", "actorName": null, "detail": null,
       "count": 1, "path": null, "read": false, "createdAt": "2024-05-01T12:00:00Z", "updatedAt": "2024-05-01T12:00:00Z"},
      {"id": 804, "kind": "RELEASE", "gameId": 1, "gameSlug": "ember-trail", "gameName": "Ember Trail",
       "text": "Version 1.2.0 ist erschienen.", "subjectId": 102, "subjectKey": null,
       "subjectTitle": "1.2.0", "actorName": null, "detail": null,
       "count": 1, "path": null, "read": true, "createdAt": "2024-05-01T10:00:00Z", "updatedAt": "2024-05-01T10:00:00Z"},
      {"id": 805, "kind": "IDEA_STATUS", "gameId": 1, "gameSlug": "ember-trail", "gameName": "Ember Trail",
       "text": "Deine Idee ist jetzt geplant.", "subjectId": 11, "subjectKey": "mehr-speicherplaetze",
       "subjectTitle": "Mehr Speicherplätze", "actorName": "Lena", "detail": "PLANNED",
       "count": 1, "path": null, "read": true, "createdAt": "2024-04-28T15:00:00Z", "updatedAt": "2024-04-28T15:00:00Z"},
      {"id": 806, "kind": "FEEDBACK_DONE", "gameId": 2, "gameSlug": "glass-harbor", "gameName": "Glass Harbor",
       "text": "Dein Feedback wurde erledigt.", "subjectId": 502, "subjectKey": null,
       "subjectTitle": "Pier 4 lädt nicht.", "actorName": "Ola", "detail": null,
       "count": 1, "path": null, "read": true, "createdAt": "2024-04-21T09:00:00Z", "updatedAt": "2024-04-21T09:00:00Z"},
      {"id": 807, "kind": "NEWS_POST", "gameId": 1, "gameSlug": "ember-trail", "gameName": "Ember Trail",
       "text": "Neu: Das Frühlings-Update", "subjectId": null, "subjectKey": "fruehlings-update",
       "subjectTitle": "Das Frühlings-Update", "actorName": null, "detail": null,
       "count": 1, "path": null, "read": true, "createdAt": "2024-04-15T12:00:00Z", "updatedAt": "2024-04-15T12:00:00Z"}
    ])"_oj;
    // Replaces whatever list was there before. The parsed array needs a name because both
    // iterators must come from the same object; parsing the text twice would give two unrelated
    // ranges.
    d.notifications.assign(all.begin(), all.end());
}

}  // namespace fake
