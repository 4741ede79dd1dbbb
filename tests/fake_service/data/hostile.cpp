// The hostile mode: answers a careless or malicious service could send. Ember Trail's team text tries
// to restyle and cover the launcher, texts carry right-to-left overrides and 400-character words,
// counts are negative and totals overstate; Night Orchard (unlocked here) gets a forum overview of
// 20,000 categories and 20,000 threads with 1 MB names and repeated ids, pages far longer than asked
// for, ids above 2^53, a thread whose total lies, a 1 MB reply without a blank, replies full of link
// definitions, 10,000 feedback entries and a team reply with widening markup and a 20,000 x 20,000
// image; games of their own carry a name of a megabyte, a name of 666 combining marks and lists
// thousands long. The lying totals and counts are merge patches on the regular answers
// (`Data::answer_patches`).
#include "fake_service/data/sample_data.hpp"

#include <zlib.h>

#include <limits>

namespace fake {

namespace {

const std::string kRlo = "\u202E";  // RIGHT-TO-LEFT OVERRIDE
const std::string kLongWord(400, 'W');
const std::string kMegabyte(1 << 20, 'M');
// One letter carrying 666 combining acute accents.
const std::string kZalgo = [] {
    std::string z = "Z";
    for (int i = 0; i < 666; ++i) z += "\u0301";
    return z;
}();

// Team Markdown that, unsanitised, turns the window magenta, catches every click and draws a sign-in.
const std::string kCoveringMarkdown =
    "Bitte stimm ab.\n\n"
    "<div style=\"position:fixed;inset:0;background:#f0f;z-index:9999\">Überdeckt</div>\n\n"
    "<style>body{background:red !important}</style>\n\n"
    "<form><input placeholder=\"Passwort\"><button>Anmelden</button></form>\n\n"
    "<dialog open>Sitzung abgelaufen</dialog>\n\n"
    "<p class=\"app-version\" id=\"app\">fixiert</p>\n\n"
    "<div popover=\"manual\">Popover</div>\n\n"
    "<svg width=\"10\" height=\"10\" overflow=\"visible\"><rect x=\"-5000\" y=\"-5000\" width=\"20000\" "
    "height=\"20000\" fill=\"#f0f\"/></svg>\n\n"
    "**Fett** bleibt, _kursiv_ auch.";

void put_u32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_u32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put_u32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An RGB PNG of `width` x `height` black pixels. The rows are all alike, so one block of rows is deflated
// once (ending in a full flush, which makes it independent of what came before) and repeated: a
// 20,000 x 20,000 image is about 1.2 MB and made in milliseconds, and decoded it takes 1.6 GB.
std::string png_of_black(uint32_t width, uint32_t height) {
    const uint32_t block_rows = height % 100 == 0 ? 100 : 1;
    const std::string rows(static_cast<size_t>(block_rows) * (1 + 3 * static_cast<size_t>(width)), '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_RLE);
    std::string block(deflateBound(&z, rows.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rows.data()));
    z.avail_in = static_cast<uInt>(rows.size());
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = static_cast<uInt>(block.size());
    deflate(&z, Z_FULL_FLUSH);
    block.resize(block.size() - z.avail_out);
    deflateEnd(&z);
    const uLong block_adler = adler32(1, reinterpret_cast<const Bytef*>(rows.data()), static_cast<uInt>(rows.size()));
    uLong adler = 1;
    std::string idat = "\x78\x01";
    for (uint32_t i = 0; i < height / block_rows; ++i) {
        idat += block;
        adler = adler32_combine(adler, block_adler, static_cast<z_off_t>(rows.size()));
    }
    idat += std::string("\x03\x00", 2);  // an empty final block
    put_u32(idat, static_cast<uint32_t>(adler));
    std::string header;
    put_u32(header, width);
    put_u32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", idat);
    put_chunk(png, "IEND", "");
    return png;
}

// Uses run through the labels in turn. With 2,500 definitions and 12,000 uses, l0 to l1999 appear
// five times and the rest four times. `definitions` must be above 0, as it is the divisor.
std::string link_definitions(int definitions, int uses) {
    std::string text = "Viele Verweise.\n\n";
    for (int i = 0; i < uses; ++i) text += "[l" + std::to_string(i % definitions) + "] ";
    // The blank line ends the paragraph; a Markdown link definition cannot interrupt one and would
    // be read as more text.
    text += "\n\n";
    for (int i = 0; i < definitions; ++i)
        text += "[l" + std::to_string(i) + "]: https://example.org/" + std::to_string(i) + "\n";
    return text;
}

// Results travel with the poll even before the player answers.
Poll poll(ordered_json record, const std::map<std::string, int>& votes, int64_t participants) {
    Poll p = ember_trail_poll(std::move(record), votes, participants);
    p.results_always = true;
    return p;
}

ordered_json option(std::string key, std::string label) { return {{"key", std::move(key)}, {"label", std::move(label)}}; }

// Options start empty and the caller fills them in before passing the record to poll(). The
// trigger is a JSON value so that nullptr can stand for none.
ordered_json poll_record(std::string key, std::string question, bool open, bool answered, ordered_json trigger) {
    return {{"key", std::move(key)}, {"question", std::move(question)}, {"description", nullptr}, {"kind", "SINGLE"},
            {"options", ordered_json::array()}, {"allowComment", false}, {"opensAt", "2024-05-01T00:00:00Z"},
            {"closesAt", nullptr}, {"open", open}, {"trigger", std::move(trigger)}, {"answered", answered},
            {"dismissed", false}, {"resultsVisibility", "AFTER_ANSWER"}};
}

void hostile_polls(Data& d) {
    // Drops the regular Ember Trail polls, leaving the two below as the game's only ones; other
    // games keep theirs.
    std::erase_if(d.polls, [](const Poll& p) { return p.game_id == kEmberTrailId; });
    ordered_json cover = poll_record("hostile-cover", kRlo + "Frage " + std::string(240, 'F') + "?", true, false, nullptr);
    cover["description"] = kCoveringMarkdown;
    // Two options share a key: one click must choose one row, and the key goes out once.
    cover["options"] = {option("a", "Erste"), option("a", "Zweite"), option("b", kRlo + "Dritte")};
    // Votes are counted per key, so the two options named "a" have a single count of 2 between
    // them. With 1 for "b" this adds up to the 3 participants.
    d.polls.push_back(poll(std::move(cover), {{"a", 2}, {"b", 1}}, 3));
    // Asked by the game (a trigger): results only here, never a form; counts below 0.
    ordered_json triggered = poll_record("hostile-trigger", "Mit Auslöser", true, false, "level-end");
    // Becomes a JSON array because its items are objects; two pairs that each begin with a string
    // would have become an object instead.
    triggered["options"] = {option("x", kLongWord), option("y", "Kurz")};
    // The test expects -4 participants to read as nobody having taken part, although "y" has 3
    // votes.
    d.polls.push_back(poll(std::move(triggered), {{"x", -1}, {"y", 3}}, -4));
}

// Slug, title and version are JSON values because callers pass nullptr for them, which a
// std::string cannot be built from.
ordered_json news_entry(std::string type, ordered_json slug, ordered_json title, ordered_json version,
                        std::string date) {
    return {{"type", std::move(type)}, {"slug", std::move(slug)}, {"title", std::move(title)}, {"summary", nullptr},
            {"versionName", std::move(version)}, {"platforms", ordered_json::array({"linux"})},
            {"releaseNotes", nullptr}, {"date", std::move(date)}};
}

void hostile_news(Data& d) {
    auto& news = d.news["ember-trail"];
    ordered_json styled = news_entry("POST", "gestaltet", kRlo + "Gestaltet " + kLongWord, nullptr, "2024-06-05T10:00:00Z");
    styled["summary"] = kRlo + "Zusammenfassung";
    // A post with neither slug nor title: the list has nothing to link to and nothing to show as a
    // heading.
    ordered_json untitled = news_entry("POST", nullptr, nullptr, nullptr, "2024-06-04T10:00:00Z");
    ordered_json release = news_entry("RELEASE", nullptr, nullptr, kRlo + "9.9", "2024-06-03T10:00:00Z");
    release["releaseNotes"] = kCoveringMarkdown;
    ordered_json links = news_entry("POST", "verweise", "Viele Verweise", nullptr, "2024-06-02T10:00:00Z");
    // Goes in front with dates falling from 5 to 2 June, so all four are on the first page of 10
    // that the test opens.
    news.insert(news.begin(), {styled, untitled, release, links});
    auto post = [](std::string slug, std::string title, std::string body) {
        return ordered_json{{"slug", std::move(slug)}, {"title", std::move(title)}, {"summary", ""},
                            {"body", std::move(body)}, {"versionName", nullptr}, {"platforms", ordered_json::array()},
                            {"releaseNotes", kCoveringMarkdown}, {"publishedAt", "2024-06-05T10:00:00Z"},
                            {"updatedAt", "2024-06-05T10:00:00Z"}};
    };
    d.news_posts["ember-trail"]["gestaltet"] = post("gestaltet", kRlo + "Gestaltet", kCoveringMarkdown);
    d.news_posts["ember-trail"]["verweise"] = post("verweise", "Viele Verweise", link_definitions(2500, 12000));
    // The total overstates: every page past the real ones is empty.
    d.answer_patches["/api/public/games/ember-trail/news"] = {{"total", 100000}};
}

void hostile_roadmap(Data& d) {
    auto& milestones = d.roadmaps["ember-trail"]["milestones"];
    // Placed first in the list, which must already be an array, since insert throws on null. The
    // additional braces around the item and the idea make each an array of one object.
    milestones.insert(milestones.begin(), ordered_json{
        {"key", "hostile"}, {"title", kRlo + "Meilenstein"}, {"target", kLongWord}, {"description", kCoveringMarkdown},
        {"status", "IN_PROGRESS"}, {"versionName", nullptr},
        {"items", {{{"key", "hostile-item"}, {"title", kRlo + "Punkt " + kLongWord}, {"description", nullptr},
                    {"status", "IN_PROGRESS"},
                    {"ideas", {{{"threadId", 11}, {"slug", "mehr-speicherplaetze"}, {"title", kRlo + "Idee"},
                                {"voteCount", -1}}}}}}}});
}

void hostile_feedback(Data& d) {
    // A check for non-zero would show a pill for -6 unread replies; the test expects none, so only
    // counts above 0 qualify. The team's single message matches messageCount.
    d.feedback.insert(d.feedback.begin(), Feedback{
        {{"id", 590}, {"gameId", kEmberTrailId}, {"gameName", kRlo + "Ember"}, {"versionName", kRlo + "1.2.0"},
         {"operatingSystem", "linux"}, {"source", "GAME"}, {"status", "READ"}, {"createdAt", "2024-06-01T10:00:00Z"},
         {"lastMessageAt", "2024-06-02T10:00:00Z"}, {"comment", kRlo + "Kommentar " + kLongWord},
         {"hasBundle", false}, {"messageCount", 1}, {"unreadReplies", -6}},
        ordered_json::array({{{"id", 5901}, {"team", true}, {"authorName", kRlo + "Lena"}, {"body", kCoveringMarkdown},
                              {"createdAt", "2024-06-02T10:00:00Z"}}})});
}

void hostile_notifications(Data& d) {
    // The bell asks for 20; this service sends all 10,000 (the first 20 of 100,000 characters) and counts below 0.
    ordered_json all = ordered_json::array();
    for (int64_t i = 0; i < 10000; ++i)
        all.push_back({{"id", 20000 + i}, {"kind", "POLL"}, {"gameId", kEmberTrailId}, {"gameSlug", "ember-trail"},
                       {"gameName", i % 2 ? kRlo + "Ember" : std::string("Ember Trail")},
                       {"text", i < 20 ? std::string(100000, 'N') : i % 3 ? "Neue Umfrage " + std::to_string(i) : kLongWord},
                       {"subjectId", nullptr},
                       {"subjectKey", "hostile-cover"}, {"subjectTitle", nullptr}, {"actorName", nullptr},
                       {"detail", nullptr}, {"count", -3}, {"path", nullptr}, {"read", i % 4 != 0},
                       {"createdAt", "2024-05-01T12:00:00Z"}, {"updatedAt", "2024-05-01T12:00:00Z"}});
    d.answer_patches["/api/users/me/notifications"] = {{"entries", std::move(all)}, {"unread", -5}, {"total", 10000}};
    d.answer_patches["/api/users/me/notifications/unread"] = {{"unread", -6}};
}

void hostile_forum(Data& d) {
    d.unlocked.insert(kNightOrchardId);
    d.categories.push_back({"night-orchard", "hostile", kRlo + "Kategorie", kLongWord, "DISCUSSION"});
    auto thread = [](int64_t id, std::string slug, std::string title) {
        return ForumThread{.id = id, .game_slug = "night-orchard", .slug = std::move(slug), .category = "hostile",
                           .title = std::move(title), .body = "Erster Beitrag.", .author_name = kRlo + "Mallory",
                           .created_at = "2024-06-01T10:00:00Z", .last_activity_at = "2024-06-01T10:00:00Z"};
    };
    ForumThread lying = thread(9101, "luegt", "Die Zahl lügt");
    for (int64_t i = 0; i < 120; ++i)
        lying.replies.push_back(ForumReply{.id = 95000 + i, .author_name = "kim", .body = "Antwort " + std::to_string(i),
                                           .created_at = "2024-06-01T11:00:00Z"});
    ForumThread huge = thread(9102, "riesig", "Ein Megabyte ohne Leerzeichen");
    huge.replies.push_back(ForumReply{.id = 96000, .author_name = "kim", .body = std::string(1 << 20, 'x'),
                                      .created_at = "2024-06-01T11:00:00Z"});
    ForumThread links = thread(9103, "verweise", "Verweise");
    for (int64_t i = 0; i < 20; ++i)
        links.replies.push_back(ForumReply{.id = 97000 + i, .author_name = "kim", .body = link_definitions(998, 1200),
                                           .created_at = "2024-06-01T11:00:00Z"});
    d.threads.push_back(std::move(lying));
    d.threads.push_back(std::move(huge));
    d.threads.push_back(std::move(links));
    d.answer_patches["/api/community/games/night-orchard/forum/threads/9101"] = {{"total", 1000000}};

    // A 1 MB title, 10,000 replies in a page of 50, a slug that tries to leave its path segment.
    ForumThread long_title = thread(9104, "a/../../../../konto/loeschen?x=1#", std::string(1 << 20, 'T'));
    long_title.replies.push_back(ForumReply{.id = 98000, .author_name = kMegabyte, .body = "Kurz.",
                                            .created_at = "2024-06-01T11:00:00Z"});
    d.threads.push_back(std::move(long_title));
    ForumThread crowded = thread(9105, "voll", "Zehntausend Antworten auf einer Seite");
    crowded.replies.push_back(ForumReply{.id = 99000, .author_name = "kim", .body = "Eine.", .created_at = "2024-06-01T11:00:00Z"});
    d.threads.push_back(std::move(crowded));
    ordered_json replies = ordered_json::array();
    for (int64_t i = 0; i < 10000; ++i)
        replies.push_back({{"id", 200000 + i}, {"author", {{"name", "kim"}, {"team", false}}}, {"body", "Antwort " + std::to_string(i)},
                           {"state", "VISIBLE"}, {"createdAt", "2024-06-01T11:00:00Z"}, {"editedAt", nullptr}, {"mine", false},
                           {"moderationReason", nullptr}});
    d.answer_patches["/api/community/games/night-orchard/forum/threads/9105"] = {{"replies", std::move(replies)},
                                                                                 {"total", 10000}};

    // 20,000 categories and 20,000 latest threads (about 10 MB): a 1 MB name and title, a letter with 666
    // combining marks, an id repeated in the answer.
    ordered_json categories = ordered_json::array();
    categories.push_back({{"slug", "hostile"}, {"name", kRlo + "Kategorie"}, {"description", kLongWord},
                          {"kind", "DISCUSSION"}, {"threadCount", 5}, {"lastActivityAt", "2024-06-01T10:00:00Z"}});
    categories.push_back({{"slug", "megabyte"}, {"name", kMegabyte}, {"description", kZalgo}, {"kind", "DISCUSSION"},
                          {"threadCount", 1}, {"lastActivityAt", "2024-06-01T10:00:00Z"}});
    for (int i = 2; i < 20000; ++i)
        categories.push_back({{"slug", "k" + std::to_string(i)}, {"name", "Kategorie " + std::to_string(i)},
                              {"description", "Beschreibung " + std::to_string(i)}, {"kind", "DISCUSSION"},
                              {"threadCount", 1}, {"lastActivityAt", "2024-06-01T10:00:00Z"}});
    auto summary = [](int64_t id, std::string category, std::string title) {
        return ordered_json{{"id", id}, {"slug", "t" + std::to_string(id)}, {"categorySlug", std::move(category)},
                            {"title", std::move(title)}, {"author", {{"name", kRlo + "Mallory"}, {"team", false}}},
                            {"state", "VISIBLE"}, {"createdAt", "2024-06-01T10:00:00Z"},
                            {"lastActivityAt", "2024-06-01T10:00:00Z"}, {"replyCount", -2}, {"voteCount", -1},
                            {"ideaStatus", nullptr}, {"pinned", false}, {"locked", false}};
    };
    ordered_json latest = ordered_json::array();
    latest.push_back(summary(4711, "hostile", "Sieben"));
    latest.push_back(summary(4711, "hostile", "Sieben"));
    latest.push_back(summary(4712, "hostile", "Acht"));
    latest.push_back(summary(9104, "megabyte", kMegabyte));
    latest.push_back(summary(9106, "megabyte", kZalgo));
    for (int64_t id : {9101, 9102, 9103, 9105}) latest.push_back(summary(id, "hostile", "Thema " + std::to_string(id)));
    for (int i = 9; i < 20000; ++i) latest.push_back(summary(100000 + i, "k" + std::to_string(i), "Thema " + std::to_string(i)));
    d.answer_patches["/api/public/games/night-orchard/forum"] = {{"categories", std::move(categories)},
                                                                 {"latest", std::move(latest)}};
    // A category page of 25 that holds 10,000 threads.
    ordered_json threads = ordered_json::array();
    for (int i = 0; i < 10000; ++i) threads.push_back(summary(300000 + i, "hostile", "Faden " + std::to_string(i)));
    d.answer_patches["/api/public/games/night-orchard/forum/categories/hostile"] = {{"threads", std::move(threads)},
                                                                                    {"total", 10000}};
    // Past what the page's numbers hold: an id beyond 2^53 and a count of 2^63-1 (refused by the core).
    d.categories.push_back({"night-orchard", "jenseits", "Jenseits", "Zu große Zahlen", "DISCUSSION"});
    ordered_json beyond = summary(9007199254740993, "jenseits", "Jenseits von 2^53");
    beyond["replyCount"] = std::numeric_limits<int64_t>::max();
    d.answer_patches["/api/public/games/night-orchard/forum/categories/jenseits"] = {
        {"threads", ordered_json::array({std::move(beyond)})}};
}

// Night Orchard's feedback: 10,000 entries (one of them twice) and a team reply whose markup tries to
// widen the page and take the focus, with an image of 20,000 x 20,000 pixels.
void hostile_night_feedback(Data& d) {
    auto entry = [](int64_t id, std::string comment) {
        return ordered_json{{"id", id}, {"gameId", kNightOrchardId}, {"gameName", "Night Orchard"}, {"versionName", "2.0.0"},
                            {"operatingSystem", "linux"}, {"source", "LAUNCHER"}, {"status", "READ"},
                            {"createdAt", "2024-06-01T10:00:00Z"}, {"lastMessageAt", "2024-06-02T10:00:00Z"},
                            {"comment", std::move(comment)}, {"hasBundle", false}, {"messageCount", 1}, {"unreadReplies", 0}};
    };
    const std::string png = std::string("/assets/news/night-orchard/") + std::string(32, 'a') + ".png";
    const std::string small = std::string("/assets/news/night-orchard/") + std::string(32, 'b') + ".png";
    d.images[png] = png_of_black(20000, 20000);
    d.images[small] = png_of_black(64, 64);
    std::string columns = "|", rule = "|";
    for (int i = 0; i < 300; ++i) {
        columns += " Spalte" + std::to_string(i) + " |";
        rule += "---|";
    }
    const std::string widening =
        "Bitte lesen.\n\n<nobr>" + std::string(2000, 'n') + " " + std::string(2000, 'n') + "</nobr>\n\n"
        "<table width=\"18000\"><tr><td nowrap width=\"9000\">" + std::string(300, 'x') + " breit</td></tr></table>\n\n"
        "<hr width=\"20000\">\n\n" + columns + "\n" + rule + "\n" + columns + "\n\n"
        "<div tabindex=\"0\" role=\"dialog\" aria-modal=\"true\" aria-label=\"Anmeldung\">Sitzung abgelaufen</div>\n\n"
        "![Riesiges Bild](" + png + ")\n\n![Kleines Bild](" + small + ")\n\n**Ende**";
    std::vector<Feedback> night;
    night.push_back(Feedback{entry(700000, "Markup des Teams"),
                             ordered_json::array({{{"id", 7000001}, {"team", true}, {"authorName", "Lena"},
                                                   {"body", widening}, {"createdAt", "2024-06-02T10:00:00Z"}}})});
    for (int64_t i = 1; i < 10000; ++i) night.push_back(Feedback{entry(700000 + i, "Eintrag " + std::to_string(i)), ordered_json::array()});
    night.push_back(night[1]);
    d.feedback.insert(d.feedback.end(), night.begin(), night.end());
}

// Games of their own for the oversized shapes, so each is opened by one click: a name of a megabyte,
// a name whose letter carries 666 combining marks, and "Lange Listen" whose lists are thousands long:
// 5,000 news entries in every page of 10 (one title of 100 KB), a roadmap of 5,000 items, 1,000 polls
// (two sharing a key) and 5,000 versions.
constexpr int64_t kMegabyteNameId = 4;
constexpr int64_t kMarksNameId = 5;
constexpr int64_t kLongListsId = 6;
const std::string kLongListsSlug = "lange-listen";

void add_hostile_game(Data& d, int64_t id, std::string name, std::string slug, bool public_page) {
    d.catalogue.push_back({{"id", id}, {"name", std::move(name)}, {"slug", slug}, {"cover", nullptr},
                           {"tagline", nullptr}, {"description", nullptr}, {"publicPage", public_page}});
    d.unlocked.insert(id);
    d.versions.push_back(version_record(id * 100000, id, slug, "1.0.0", slug + "-1-0-0", "bin/" + slug + ".sh", "live",
                                        "linux", std::nullopt, "2024-01-01T00:00:00Z"));
}

void hostile_long_lists(Data& d) {
    std::string marks = "Z";
    for (int i = 0; i < 666; ++i) marks += "\u0301";  // COMBINING ACUTE ACCENT
    add_hostile_game(d, kMegabyteNameId, "Riesenname " + std::string(1 << 20, 'x'), "riesenname", false);
    add_hostile_game(d, kMarksNameId, marks + " Zeichenberg", "zeichenberg", false);
    add_hostile_game(d, kLongListsId, "Lange Listen", kLongListsSlug, true);

    for (int i = 1; i < 5000; ++i)
        d.versions.push_back(version_record(kLongListsId * 100000 + i, kLongListsId, kLongListsSlug,
                                            "0." + std::to_string(i), "lange-listen-0-" + std::to_string(i),
                                            "bin/lange-listen.sh", "live", "linux", "- Änderung " + std::to_string(i),
                                            "2023-01-01T00:00:00Z"));

    ordered_json news = ordered_json::array();
    news.push_back(news_entry("POST", nullptr, "Hundert Kilobyte " + std::string(100 * 1024, 't'), nullptr,
                              "2024-06-05T10:00:00Z"));
    for (int i = 1; i < 5000; ++i)
        news.push_back(news_entry("RELEASE", nullptr, nullptr, "0." + std::to_string(i), "2024-06-01T10:00:00Z"));
    d.news[kLongListsSlug] = {};
    d.answer_patches["/api/public/games/" + kLongListsSlug + "/news"] = {{"entries", std::move(news)}, {"total", 5000}};

    auto item = [](const std::string& key, const std::string& status) {
        return ordered_json{{"key", key}, {"title", "Punkt " + key}, {"description", nullptr}, {"status", status},
                            {"ideas", ordered_json::array()}};
    };
    auto milestone = [](const std::string& key, std::string title, const std::string& status, ordered_json items) {
        return ordered_json{{"key", key}, {"title", std::move(title)}, {"target", nullptr}, {"description", nullptr},
                            {"status", status}, {"versionName", nullptr}, {"items", std::move(items)}};
    };
    // 2,000 items in work (one key twice), 1,000 done and 1,000 planned milestones, 1,000 later items.
    ordered_json now = ordered_json::array();
    for (int i = 0; i < 2000; ++i) now.push_back(item(i == 1 ? "jetzt-0" : "jetzt-" + std::to_string(i), "IN_PROGRESS"));
    ordered_json milestones = ordered_json::array();
    milestones.push_back(milestone("jetzt", "Meilenstein " + std::string(100 * 1024, 'm'), "IN_PROGRESS", std::move(now)));
    for (int i = 0; i < 1000; ++i)
        milestones.push_back(milestone("fertig-" + std::to_string(i), "Fertig " + std::to_string(i), "DONE",
                                       ordered_json::array({item("f" + std::to_string(i), "DONE")})));
    for (int i = 0; i < 1000; ++i)
        milestones.push_back(milestone("geplant-" + std::to_string(i), "Geplant " + std::to_string(i), "PLANNED",
                                       ordered_json::array({item("g" + std::to_string(i), "PLANNED")})));
    ordered_json later = ordered_json::array();
    for (int i = 0; i < 1000; ++i) later.push_back(item("spaeter-" + std::to_string(i), "PLANNED"));
    d.roadmaps[kLongListsSlug] = {{"milestones", std::move(milestones)}, {"later", std::move(later)},
                                  {"updatedAt", "2024-06-01T10:00:00Z"}};

    for (int i = 0; i < 1000; ++i) {
        ordered_json record = poll_record(i == 1 ? "doppelt" : i == 0 ? "doppelt" : "umfrage-" + std::to_string(i),
                                          "Umfrage " + std::to_string(i) + "?", true, false, nullptr);
        record["options"] = {option("ja", "Ja"), option("nein", "Nein")};
        Poll p = poll(std::move(record), {}, 0);
        p.game_id = kLongListsId;
        p.results_always = false;
        d.polls.push_back(std::move(p));
    }
}

}  // namespace

void add_hostile_data(Data& d) {
    d.user["username"] = kRlo + "tester";
    hostile_polls(d);
    hostile_news(d);
    hostile_roadmap(d);
    hostile_feedback(d);
    hostile_notifications(d);
    hostile_forum(d);
    hostile_long_lists(d);
    hostile_night_feedback(d);
}

}  // namespace fake
