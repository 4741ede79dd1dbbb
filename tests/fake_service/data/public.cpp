// News and roadmaps of the games with a public page.
#include "fake_service/data/sample_data.hpp"

namespace fake {

namespace {

// Newest first.
std::vector<ordered_json> entries(const ordered_json& list) { return {list.begin(), list.end()}; }

}  // namespace

// News is stored twice: a list per game for the overview, and the full posts under game slug and
// post slug. A POST entry in the list needs a post under the same slug, while a RELEASE entry has
// a null slug and no post of its own.
void add_public_data(Data& d) {
    // The list keeps the written order. The first date uses a +02:00 offset and means 10:00 UTC,
    // so dates here cannot be compared as plain text.
    d.news["ember-trail"] = entries(R"([
      {"type": "RELEASE", "slug": null, "title": null, "summary": null, "versionName": "1.2.0",
       "platforms": ["linux-x86_64", "windows-x86_64"], "releaseNotes": "## Neu\n- Level 3\n- Fotomodus",
       "date": "2024-05-01T12:00:00+02:00"},
      {"type": "POST", "slug": "fruehlings-update", "title": "Das Frühlings-Update", "summary": "Was im Mai kommt.",
       "versionName": null, "platforms": [], "releaseNotes": null, "date": "2024-04-15T12:00:00Z"},
      {"type": "POST", "slug": "hallo-welt", "title": "Hallo, Welt", "summary": "Ember Trail hat jetzt eine Seite.",
       "versionName": null, "platforms": [], "releaseNotes": null, "date": "2024-03-01T09:00:00Z"}
    ])"_oj);
    // In a raw string the \n stays as two characters, and the JSON parser turns it into a line
    // break. The body mixes Markdown with a script tag, which is stored as ordinary text. The post
    // names a version although its list entry has null there.
    d.news_posts["ember-trail"]["fruehlings-update"] = R"({"slug": "fruehlings-update",
        "title": "Das Frühlings-Update", "summary": "Was im Mai kommt.",
        "body": "# Frühling\n\nLevel 3, ein **Fotomodus** und mehr.\n\n<script>alert(1)</script>",
        "versionName": "1.2.0", "platforms": ["linux-x86_64"], "releaseNotes": "- Level 3",
        "publishedAt": "2024-04-15T12:00:00Z", "updatedAt": "2024-04-16T08:00:00Z"})"_oj;
    // The plain case: no version, no platforms, and updatedAt equal to publishedAt.
    d.news_posts["ember-trail"]["hallo-welt"] = R"({"slug": "hallo-welt", "title": "Hallo, Welt",
        "summary": "Ember Trail hat jetzt eine Seite.", "body": "Willkommen!", "versionName": null, "platforms": [],
        "releaseNotes": null, "publishedAt": "2024-03-01T09:00:00Z", "updatedAt": "2024-03-01T09:00:00Z"})"_oj;

    d.news["night-orchard"] = entries(R"([
      {"type": "POST", "slug": "ernte", "title": "Die Ernte beginnt", "summary": null, "versionName": null,
       "platforms": [], "releaseNotes": null, "date": "2024-02-20T18:45:00Z"}
    ])"_oj);
    // The summary is an empty string here but null in the list entry, so both forms of a missing
    // summary occur.
    d.news_posts["night-orchard"]["ernte"] = R"({"slug": "ernte", "title": "Die Ernte beginnt", "summary": "",
        "body": "Night Orchard 2.0 ist da.", "versionName": "2.0.0", "platforms": ["linux-x86_64"],
        "releaseNotes": null, "publishedAt": "2024-02-20T18:45:00Z", "updatedAt": "2024-02-20T18:45:00Z"})"_oj;

    // The ideas repeat id, slug, title and vote count of forum threads 11, 12 and 13, with 12, 5
    // and 30 votes. They are copies, so a change to one of those threads has to be made here as
    // well. The data also covers a milestone with null target, description and version, items
    // without ideas, and a dropped item under "later".
    d.roadmaps["ember-trail"] = R"({
      "milestones": [
        {"key": "spring-2024", "title": "Frühling 2024", "target": "Mai 2024",
         "description": "Level 3 und der **Fotomodus**.", "status": "DONE", "versionName": "1.2.0",
         "items": [
           {"key": "level-3", "title": "Level 3", "description": null, "status": "DONE", "ideas": []},
           {"key": "photo-mode", "title": "Fotomodus", "description": "Standbilder mit Filtern.", "status": "DONE",
            "ideas": []}]},
        {"key": "summer-2024", "title": "Sommer 2024", "target": null, "description": null,
         "status": "IN_PROGRESS", "versionName": null,
         "items": [
           {"key": "save-slots", "title": "Mehr Speicherplätze", "description": "Zehn statt drei.",
            "status": "IN_PROGRESS",
            "ideas": [{"threadId": 11, "slug": "mehr-speicherplaetze", "title": "Mehr Speicherplätze", "voteCount": 12}]},
           {"key": "lighting", "title": "Neue Beleuchtung", "description": null, "status": "PLANNED", "ideas": []}]}
      ],
      "later": [
        {"key": "controller", "title": "Controller-Unterstützung", "description": null, "status": "PLANNED",
         "ideas": [{"threadId": 12, "slug": "controller-unterstuetzung", "title": "Controller-Unterstützung",
                    "voteCount": 5}]},
        {"key": "multiplayer", "title": "Mehrspieler", "description": "Vorerst nicht.", "status": "DROPPED",
         "ideas": [{"threadId": 13, "slug": "mehrspieler", "title": "Mehrspieler-Modus", "voteCount": 30}]}
      ],
      "updatedAt": "2024-05-03T17:40:00Z"})"_oj;
    // The roadmap exists but is empty, which differs from a game with no entry in the map at all.
    d.roadmaps["night-orchard"] = R"({"milestones": [], "later": [], "updatedAt": null})"_oj;
}

}  // namespace fake
