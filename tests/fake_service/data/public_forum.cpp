// The forums: Ember Trail's with ideas, talk and bugs (a pinned and locked thread, a thread of 120
// replies, a deleted author, the player's hidden and removed posts, a hostile thread); Night Orchard's is
// empty.
#include "fake_service/data/sample_data.hpp"

#include <cstdio>

namespace fake {

namespace {

ForumReply reply(int64_t id, std::optional<std::string> author, bool team, std::string body, std::string created,
                 bool mine = false) {
    return ForumReply{.id = id, .author_name = std::move(author), .author_team = team, .body = std::move(body),
                      .created_at = std::move(created), .mine = mine};
}

// Player text that tries everything a forum post next to the launcher's bridge must never do: run
// script, load from another server (`origin`), navigate, open windows, submit forms.
ForumThread hostile_thread(const std::string& origin) {
    const std::string marker = "window.__forumPwned=1";
    std::string body = "Ein Beitrag voller Tricks. Nichts davon darf wirken.\n\n"
                       "<script>" + marker + "</script>\n\n"
                       "<img src=x onerror=\"" + marker + "\">\n\n"
                       "<img src=\"" + origin + "/raw-image.png\">\n\n"
                       "![Bild](" + origin + "/markdown-image.png)\n\n"
                       "[javascript](javascript:" + marker + ") und [data](data:text/html,<script>" + marker +
                       "</script>)\n\n"
                       "<a href=\"https://example.org/ziel\" target=\"_blank\">Ziel im neuen Fenster</a> und "
                       "[die Website](https://example.org/forum)\n\n"
                       "<form action=\"" + origin + "/form\" method=\"post\"><input name=\"q\" value=\"x\">"
                       "<button>Senden</button></form>\n\n"
                       "<svg onload=\"" + marker + "\"><image href=\"" + origin + "/svg-image.png\"/></svg>\n\n"
                       "<math><maction actiontype=\"statusline\" xlink:href=\"javascript:" + marker +
                       "\">x</maction></math>\n\n"
                       "<iframe src=\"" + origin + "/frame\"></iframe>\n\n"
                       "<style>body{background:url(" + origin + "/style-image.png)}</style>\n\n"
                       "<meta http-equiv=\"refresh\" content=\"0;url=" + origin + "/refresh\">\n";
    std::string lists;
    for (int depth = 0; lists.size() < 100 * 1024; depth = (depth + 1) % 400)
        lists += std::string(static_cast<size_t>(depth) * 2, ' ') + "- Ebene " + std::to_string(depth) + "\n";
    ForumThread t{.id = 90, .game_slug = "ember-trail", .slug = "feindlicher-beitrag", .category = "general",
                  .title = kHostileTitle,
                  .body = std::move(body),
                  .author_name = "<img src=x onerror=\"" + marker + "\">Mallory",
                  .created_at = "2024-05-07T08:00:00Z",
                  .last_activity_at = "2024-05-07T09:00:00Z"};
    t.replies = {reply(9001, "<b>fett</b>", false,
                       "<a href=\"javascript:" + marker + "\">Klick</a> <img src=\"" + origin +
                           "/reply-image.png\"> [mehr](" + origin + "/mehr)",
                       "2024-05-07T08:30:00Z"),
                 reply(9002, "Listenfan", false, std::move(lists), "2024-05-07T09:00:00Z")};
    return t;
}

}  // namespace

void set_hostile_origin(Data& d, const std::string& origin) {
    d.hostile_origin = origin;
    for (auto& t : d.threads)
        if (t.game_slug == "ember-trail" && t.id == 90) t = hostile_thread(origin);
}

void add_public_forum_data(Data& d) {
    d.categories = {
        {"ember-trail", "ideas", "Ideen", "Vorschläge für das Spiel; stimme für die besten.", "IDEAS"},
        {"ember-trail", "general", "Allgemein", "Alles rund um Ember Trail.", "DISCUSSION"},
        {"ember-trail", "bugs", "Fehler", "Fehlerberichte und Abstürze.", "DISCUSSION"},
        {"night-orchard", "general", "Allgemein", "Alles rund um Night Orchard.", "DISCUSSION"},
    };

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
    d.threads.push_back({.id = 12, .game_slug = "ember-trail", .slug = "controller-unterstuetzung", .category = "ideas",
                         .title = "Controller-Unterstützung",
                         .body = "Bitte Gamepads unterstützen.",
                         .author_name = "tester",
                         .created_at = "2024-04-20T20:00:00Z",
                         .last_activity_at = "2024-04-20T20:00:00Z",
                         .vote_count = 5,
                         .idea_status = "OPEN",
                         .mine = true});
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
    d.threads.push_back({.id = 22, .game_slug = "ember-trail", .slug = "level-3-tipps", .category = "general",
                         .title = "Tipps für Level 3?",
                         .body = "Ich hänge am Fluss fest.",
                         .author_name = "jonas",
                         .created_at = "2024-05-04T18:00:00Z",
                         .last_activity_at = "2024-05-06T07:20:00Z",
                         .replies = {reply(2201, "mira", false, "Nimm die Laterne mit.", "2024-05-04T19:00:00Z"),
                                     reply(2202, "tester", false, "Links am Baum vorbei.", "2024-05-05T09:00:00Z", true),
                                     reply(2203, "jonas", false, "Danke, geschafft!", "2024-05-06T07:20:00Z")}});
    ForumReply hidden = reply(3101, "spam-bot", false, "Billige Münzen hier!", "2024-05-02T12:00:00Z");
    hidden.state = "HIDDEN";
    hidden.moderation_reason = "Werbung";
    ForumReply edited = reply(3102, "Lena", true, "Behoben in 1.2.1.", "2024-05-02T14:00:00Z");
    edited.edited_at = "2024-05-02T15:00:00+02:00";
    // The player's own posts the moderation took down: one hidden (only the player and the team see
    // it), one removed (its text is gone).
    ForumReply own_hidden = reply(3103, "tester", false, "Hier der Absturzbericht: https://pastebin.example/x",
                                  "2024-05-02T14:30:00Z", true);
    own_hidden.state = "HIDDEN";
    own_hidden.moderation_reason = "Bitte keine Links zu fremden Seiten";
    ForumReply own_removed = reply(3104, "tester", false, "", "2024-05-02T14:45:00Z", true);
    own_removed.state = "REMOVED";
    own_removed.moderation_reason = "Beleidigung";
    d.threads.push_back({.id = 31, .game_slug = "ember-trail", .slug = "absturz-beim-start", .category = "bugs",
                         .title = "Absturz beim Start",
                         .body = "Version 1.2.0 stürzt bei mir sofort ab.",
                         .author_name = "kai",
                         .created_at = "2024-05-02T11:00:00Z",
                         .last_activity_at = "2024-05-02T15:00:00Z",
                         .replies = {hidden, edited, own_hidden, own_removed}});
    // A long discussion: 120 replies, three pages of 50.
    {
        static const char* const authors[] = {"mira", "jonas", "kai", "Lena"};
        ForumThread t{.id = 23, .game_slug = "ember-trail", .slug = "speicherstaende-in-der-cloud",
                      .category = "general",
                      .title = "Speicherstände in der Cloud?",
                      .body = "Spielt ihr auf mehreren Rechnern? Wie bringt ihr eure Speicherstände mit?",
                      .author_name = "kai",
                      .created_at = "2024-04-10T08:00:00Z"};
        for (int i = 0; i < 120; ++i) {
            const char* who = authors[i % 4];
            char when[32];
            std::snprintf(when, sizeof when, "2024-04-%02dT%02d:%02d:00Z", 10 + i / 24, i % 24, (i * 7) % 60);
            t.replies.push_back(reply(2300 + i, who, std::string(who) == "Lena",
                                      "Beitrag " + std::to_string(i + 1) + " zur Cloud-Frage.", when));
        }
        t.last_activity_at = t.replies.back().created_at;
        d.threads.push_back(std::move(t));
    }
    // Its author deleted the opening post; the replies stay.
    d.threads.push_back({.id = 24, .game_slug = "ember-trail", .slug = "alte-frage", .category = "general",
                         .title = "Eine alte Frage",
                         .author_name = "jonas",
                         .state = "DELETED",
                         .created_at = "2024-03-20T10:00:00Z",
                         .last_activity_at = "2024-03-21T09:00:00Z",
                         .replies = {reply(2401, "mira", false, "Die Antwort bleibt trotzdem hier.",
                                           "2024-03-21T09:00:00Z")}});
    d.threads.push_back(hostile_thread(d.hostile_origin));
    // Enough threads in "general" that paging has a second page at size 5.
    for (int i = 0; i < 6; ++i) {
        std::string n = std::to_string(i + 1);
        d.threads.push_back({.id = 40 + i, .game_slug = "ember-trail", .slug = "screenshot-" + n, .category = "general",
                             .title = "Screenshot #" + n,
                             .body = "Mein Lieblingsort.",
                             .author_name = "mira",
                             .created_at = "2024-04-0" + n + "T08:00:00Z",
                             .last_activity_at = "2024-04-0" + n + "T08:00:00Z"});
    }
}

}  // namespace fake
