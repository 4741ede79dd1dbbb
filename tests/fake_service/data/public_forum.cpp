// The forums: Ember Trail's with ideas, talk and bugs; Night Orchard's is empty.
#include "fake_service/data/sample_data.hpp"

namespace fake {

namespace {

// Shortens the reply lists below. An empty optional as author stands for a reply without a name,
// and mine marks the player's own reply. Fields not named here keep the defaults of ForumReply, so
// special states are set on the result afterwards.
ForumReply reply(int64_t id, std::optional<std::string> author, bool team, std::string body, std::string created,
                 bool mine = false) {
    return ForumReply{.id = id, .author_name = std::move(author), .author_team = team, .body = std::move(body),
                      .created_at = std::move(created), .mine = mine};
}

}  // namespace

void add_public_forum_data(Data& d) {
    // This assignment drops any categories already present, whereas the threads below are
    // appended. Code that adds further categories must therefore run after this function. A
    // thread's game_slug and category have to match a pair listed here; "general" exists for two
    // games, so the category slug alone is not unique.
    d.categories = {
        {"ember-trail", "ideas", "Ideen", "Vorschläge für das Spiel; stimme für die besten.", "IDEAS"},
        {"ember-trail", "general", "Allgemein", "Alles rund um Ember Trail.", "DISCUSSION"},
        {"ember-trail", "bugs", "Fehler", "Fehlerberichte und Abstürze.", "DISCUSSION"},
        {"night-orchard", "general", "Allgemein", "Alles rund um Night Orchard.", "DISCUSSION"},
    };

    // The planned idea, linked in both directions: roadmap_item repeats the key, title and status
    // of "save-slots" in the Ember Trail roadmap, which in turn lists thread 11 with the same 12
    // votes. The last activity is the time of reply 1102 and must be moved along by hand when a
    // later reply is added.
    d.threads.push_back({.id = 11, .game_slug = "ember-trail", .slug = "mehr-speicherplaetze", .category = "ideas",
                         .title = "Mehr Speicherplätze",
                         .body = "Drei Speicherplätze sind zu wenig. **Zehn** wären schön.",
                         .author_name = "mira",
                         .created_at = "2024-04-02T09:15:00Z",
                         .last_activity_at = "2024-05-03T17:40:00Z",
                         .vote_count = 12,
                         .idea_status = "PLANNED",
                         .roadmap_item = R"({"key": "save-slots", "title": "Mehr Speicherplätze",
                                             "status": "IN_PROGRESS"})"_oj,
                         .replies = {reply(1101, "jonas", false, "Unbedingt, +1!", "2024-04-02T10:00:00Z"),
                                     reply(1102, "Lena", true, "Ist eingeplant für 1.3.", "2024-05-03T17:40:00Z")}});
    // The player's own thread, which is why mine is set and the author is "tester". Without
    // replies, the last activity equals the creation time.
    d.threads.push_back({.id = 12, .game_slug = "ember-trail", .slug = "controller-unterstuetzung", .category = "ideas",
                         .title = "Controller-Unterstützung",
                         .body = "Bitte Gamepads unterstützen.",
                         .author_name = "tester",
                         .created_at = "2024-04-20T20:00:00Z",
                         .last_activity_at = "2024-04-20T20:00:00Z",
                         .vote_count = 5,
                         .idea_status = "OPEN",
                         .mine = true});
    // The player has already voted here, and the idea is declined; the roadmap shows the same idea
    // as dropped.
    d.threads.push_back({.id = 13, .game_slug = "ember-trail", .slug = "mehrspieler", .category = "ideas",
                         .title = "Mehrspieler-Modus",
                         .body = "Zu zweit durch den Wald.",
                         .author_name = std::nullopt,  // deleted account
                         .created_at = "2024-03-10T12:00:00Z",
                         .last_activity_at = "2024-03-12T08:00:00Z",
                         .vote_count = 30,
                         .voted = true,
                         .idea_status = "DECLINED",
                         .replies = {reply(1301, "Lena", true, "Passt leider nicht zum Spiel.", "2024-03-12T08:00:00Z")}});
    // Pinned and locked by the team, with a reply from before or at its last activity. As a
    // discussion thread it has no idea status.
    d.threads.push_back({.id = 21, .game_slug = "ember-trail", .slug = "willkommen", .category = "general",
                         .title = "Willkommen im Forum",
                         .body = "Bitte bleibt freundlich. Regeln: ...",
                         .author_name = "Lena",
                         .author_team = true,
                         .created_at = "2024-03-01T10:00:00Z",
                         .last_activity_at = "2024-03-01T10:30:00Z",
                         .idea_status = std::nullopt,
                         .pinned = true,
                         .locked = true,
                         .replies = {reply(2101, "Lena", true, "Viel Spaß!", "2024-03-01T10:30:00Z")}});
    // The final true on reply 2202 marks it as the player's own inside someone else's thread, the
    // reverse of thread 12. The last activity is the time of reply 2203.
    d.threads.push_back({.id = 22, .game_slug = "ember-trail", .slug = "level-3-tipps", .category = "general",
                         .title = "Tipps für Level 3?",
                         .body = "Ich hänge am Fluss fest.",
                         .author_name = "jonas",
                         .created_at = "2024-05-04T18:00:00Z",
                         .last_activity_at = "2024-05-06T07:20:00Z",
                         .replies = {reply(2201, "mira", false, "Nimm die Laterne mit.", "2024-05-04T19:00:00Z"),
                                     reply(2202, "tester", false, "Links am Baum vorbei.", "2024-05-05T09:00:00Z", true),
                                     reply(2203, "jonas", false, "Danke, geschafft!", "2024-05-06T07:20:00Z")}});
    // A moderated reply: reply() has no parameters for state and reason, so both are set on a
    // named object before the thread takes its copy.
    ForumReply hidden = reply(3101, "spam-bot", false, "Billige Münzen hier!", "2024-05-02T12:00:00Z");
    hidden.state = "HIDDEN";
    hidden.moderation_reason = "Werbung";
    // Handled the same way, since reply() cannot set an edit time either.
    ForumReply edited = reply(3102, "Lena", true, "Behoben in 1.2.1.", "2024-05-02T14:00:00Z");
    edited.edited_at = "2024-05-02T15:00:00+02:00";
    // Both replies are stored, the hidden one included, so the data keeps its text, state and
    // moderation reason.
    d.threads.push_back({.id = 31, .game_slug = "ember-trail", .slug = "absturz-beim-start", .category = "bugs",
                         .title = "Absturz beim Start",
                         .body = "Version 1.2.0 stürzt bei mir sofort ab.",
                         .author_name = "kai",
                         .created_at = "2024-05-02T11:00:00Z",
                         .last_activity_at = "2024-05-02T15:00:00Z",
                         .replies = {hidden, edited}});
    // Enough threads in "general" that paging has a second page at size 5.
    for (int i = 0; i < 6; ++i) {
        // Counts from 1 while the id counts from 40: i = 0 gives thread 40, "screenshot-1" and
        // April 1, and i = 5 gives thread 45, "screenshot-6" and April 6. The number is glued
        // behind a fixed zero in the dates, so it must stay a single digit; 10 would give the
        // invalid day "010".
        std::string n = std::to_string(i + 1);
        // With threads 21 and 22, these six make eight in "general", which is 5 on the first page
        // and 3 on the second.
        d.threads.push_back({.id = 40 + i, .game_slug = "ember-trail", .slug = "screenshot-" + n, .category = "general",
                             .title = "Screenshot #" + n,
                             .body = "Mein Lieblingsort.",
                             .author_name = "mira",
                             .created_at = "2024-04-0" + n + "T08:00:00Z",
                             .last_activity_at = "2024-04-0" + n + "T08:00:00Z"});
    }
}

}  // namespace fake
