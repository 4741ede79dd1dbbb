// The sample catalogue, community content and game files of the fake service.
#include "fake_service/fake_internal.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace fake {

namespace {

// The SplitMix64 step, used as a hash without state: the same x gives the same result in every
// run, and neighbouring inputs such as 0 and 8 give unrelated-looking bits.
uint64_t splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Size and hash are taken from content before it is moved into the struct; after the move the
// string can no longer be relied on to hold the bytes to measure.
ServedFile held_file(std::string name, std::string content) {
    ServedFile f;
    f.name = std::move(name);
    f.size = content.size();
    f.sha256 = sha256_hex(content);
    f.content = std::move(content);
    return f;
}

// Deterministic filler for the sample "pak" files.
std::string pattern_bytes(size_t n, uint64_t seed) {
    std::string out(n, '\0');
    synthetic_fill(seed, 0, n, out.data());
    return out;
}

ordered_json game(int64_t id, std::string name, std::string slug, std::optional<std::string> tagline,
                  std::optional<std::string> description, bool public_page) {
    // ordered_json keeps keys in the order they were inserted, so the order of these assignments
    // is the order in the JSON text. The same holds for the other builders below.
    ordered_json g;
    g["id"] = id;
    g["name"] = name;
    g["slug"] = slug;
    g["cover"] = "/media/covers/" + slug + ".svg";
    // A missing text is stored as an explicit null instead of dropping the key, so the object's
    // shape does not depend on the arguments.
    g["tagline"] = tagline ? ordered_json(*tagline) : ordered_json(nullptr);
    g["description"] = description ? ordered_json(*description) : ordered_json(nullptr);
    g["publicPage"] = public_page;
    return g;
}

ordered_json version(int64_t id, int64_t game_id, std::string game_slug, std::string name, std::string slug,
                     std::string exe, std::string channel, std::string os, std::optional<std::string> notes,
                     std::string created) {
    ordered_json v;
    v["id"] = id;
    v["gameId"] = game_id;
    v["gameSlug"] = game_slug;
    v["name"] = name;
    v["slug"] = slug;
    v["storagePath"] = "builds/" + game_slug + "/" + slug;
    v["launchExecutable"] = exe;
    v["channel"] = channel;
    v["operatingSystem"] = os;
    v["architecture"] = "x86_64";
    v["releaseNotes"] = notes ? ordered_json(*notes) : ordered_json(nullptr);
    v["createdAt"] = created;
    return v;
}

// The subject, actor, detail and path parameters are ordered_json so that a caller can pass text,
// a number or nullptr. Many neighbouring arguments share a type, so the compiler will not notice
// two that are swapped.
ordered_json notification(int64_t id, std::string kind, int64_t game_id, std::string game_slug, std::string game_name,
                          std::string text, ordered_json subject_id, ordered_json subject_key,
                          ordered_json subject_title, ordered_json actor, ordered_json detail, int count,
                          ordered_json path, bool read, std::string created, std::string updated) {
    ordered_json n;
    n["id"] = id;
    n["kind"] = kind;
    n["gameId"] = game_id;
    n["gameSlug"] = game_slug;
    n["gameName"] = game_name;
    n["text"] = text;
    n["subjectId"] = subject_id;
    n["subjectKey"] = subject_key;
    n["subjectTitle"] = subject_title;
    n["actorName"] = actor;
    n["detail"] = detail;
    n["count"] = count;
    n["path"] = path;
    n["read"] = read;
    n["createdAt"] = created;
    n["updatedAt"] = updated;
    return n;
}

ordered_json option(std::string key, std::string label) {
    ordered_json o;
    o["key"] = key;
    o["label"] = label;
    return o;
}

}  // namespace

// Synthetic content is a window into one fixed pseudo-random table, starting at a place chosen by the
// seed; serving it is then a copy, fast enough that the fake never limits a throughput benchmark.
namespace {
constexpr size_t kTableSize = (size_t{1} << 22) + 13;  // not a power of two, so files do not line up

// Built on the first call and only read afterwards. Initialising a local static is thread-safe, so
// simultaneous first callers wait for one table rather than build their own.
const std::string& random_table() {
    static const std::string table = [] {
        std::string t(kTableSize, '\0');
        // Each step hashes its own offset and yields eight bytes, low byte first whatever the
        // machine's byte order. The size is 4194317, which leaves 5 over when divided by 8, so the
        // inner bound cuts the last step to 5 bytes instead of writing past the end.
        for (size_t i = 0; i < kTableSize; i += 8) {
            uint64_t v = splitmix64(i);
            for (size_t k = 0; k < 8 && i + k < kTableSize; ++k) t[i + k] = static_cast<char>(v >> (8 * k));
        }
        return t;
    }();
    return table;
}
}  // namespace

// The start is the seed's hash plus the offset, so a read at offset 100 begins where a read of the
// first 100 bytes stopped, and a file can be produced in chunks. The caller must provide room for
// len bytes at out. Content longer than the table repeats itself.
void synthetic_fill(uint64_t seed, uint64_t offset, size_t len, char* out) {
    const std::string& t = random_table();
    size_t pos = static_cast<size_t>((splitmix64(seed) + offset) % kTableSize);
    while (len > 0) {
        // Copies up to the table's end, then goes on from its start. With 10 bytes left before the
        // end and a len of 30, the first round copies 10 and the second 20; a len of 0 copies
        // nothing.
        size_t n = std::min(len, kTableSize - pos);
        std::memcpy(out, t.data() + pos, n);
        out += n;
        len -= n;
        pos = 0;
    }
}

// Hashes what synthetic_fill produces for this seed and size without holding it all in memory.
// Going through the same function keeps the hash in step with the bytes if the way they are
// generated changes.
std::string synthetic_sha256(uint64_t seed, uint64_t size) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::string buf(1 << 20, '\0');
    for (uint64_t off = 0; off < size;) {
        // The last chunk may be short: 2.5 MiB runs as 1 MiB, 1 MiB and 0.5 MiB. The explicit type
        // is there because size_t and uint64_t need not be the same type.
        size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - off));
        synthetic_fill(seed, off, n, buf.data());
        EVP_DigestUpdate(ctx.get(), buf.data(), n);
        off += n;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &md_len);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < md_len; ++i) {
        // High half first, so the byte 0xaf becomes "af"; the 32 bytes of a SHA-256 give 64
        // characters.
        out.push_back(digits[md[i] >> 4]);
        out.push_back(digits[md[i] & 15]);
    }
    return out;
}

std::string cover_svg(const std::string& name, const std::string& slug) {
    // A portrait cover in a colour of its own per game, so the library is easy to tell apart.
    unsigned hue = 0;
    // A rolling hash reduced at every step, so hue stays within 0 to 359. For "ab" it is 97, then
    // (97 * 31 + 98) % 360 = 225. Reading unsigned char keeps bytes above 127 from turning
    // negative.
    for (unsigned char c : slug) hue = (hue * 31 + c) % 360;
    // The second colour lies 40 degrees further on and wraps round the circle: 225 gives 265, 340
    // gives 20.
    const std::string h1 = std::to_string(hue), h2 = std::to_string((hue + 40) % 360);
    std::string text;
    // The name becomes text inside an XML element, where a bare < or & would break the document.
    // Quotes can stay, as the name is not put into an attribute.
    for (char c : name) {
        if (c == '<') text += "&lt;";
        else if (c == '>') text += "&gt;";
        else if (c == '&') text += "&amp;";
        else text += c;
    }
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" height=\"900\" viewBox=\"0 0 600 900\">"
           "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
           "<stop offset=\"0\" stop-color=\"hsl(" + h1 + ",60%,45%)\"/>"
           "<stop offset=\"1\" stop-color=\"hsl(" + h2 + ",55%,18%)\"/></linearGradient></defs>"
           "<rect width=\"600\" height=\"900\" fill=\"url(#g)\"/>"
           "<circle cx=\"300\" cy=\"330\" r=\"150\" fill=\"hsl(" + h1 + ",70%,70%)\" opacity=\"0.35\"/>"
           "<text x=\"300\" y=\"760\" font-family=\"sans-serif\" font-size=\"64\" font-weight=\"700\" "
           "fill=\"#ffffff\" text-anchor=\"middle\">" + text + "</text></svg>";
}

// Log file, running time and exit code come from environment variables with defaults, so a test
// can steer the game without changing the file and its hash. The default log name and quit are
// relative to the working directory.
std::string test_game_script(std::string_view title) {
    // Written to a temporary name first, so a reader never sees half a log.
    std::string s = R"(#!/bin/sh
# Test game )";
    // The title lands in a shell comment, so it must hold no line break; text after one would be
    // run as a command.
    s += title;
    // The SH delimiter is needed because the script contains )" after pwd, which would end a plain
    // raw literal. Its loop sleeps a tenth of a second per round, so the default of 5 seconds
    // becomes 50 rounds. The ${NAME+set} tests tell an unset variable from one set to nothing.
    s += R"SH(: records how it was started, then runs until ./quit appears or the time is up.
log="${KESTRUM_TEST_GAME_LOG:-game-run.log}"
{
  echo "cwd=$(pwd)"
  if [ "${KESTRUM_API_URL+set}" = set ]; then echo "KESTRUM_API_URL=$KESTRUM_API_URL"; fi
  if [ "${KESTRUM_TICKET+set}" = set ]; then echo "KESTRUM_TICKET=$KESTRUM_TICKET"; fi
  echo "pid=$$"
  echo "args=$*"
} > "$log.tmp" && mv -f "$log.tmp" "$log"
limit=$(( ${KESTRUM_TEST_GAME_SECONDS:-5} * 10 ))
i=0
while [ "$i" -lt "$limit" ]; do
  [ -e quit ] && break
  sleep 0.1
  i=$((i + 1))
done
exit "${KESTRUM_TEST_GAME_EXIT:-0}"
)SH";
    return s;
}

// Expects a fresh Data: threads, feedback and polls are appended to rather than replaced, so a
// second call on the same object would double them. Entries refer to each other by ids, slugs and
// names typed out by hand, and nothing here checks them, so a change to one has to be carried to
// the others.
void build_sample_data(Data& d) {
    d.catalogue = ordered_json::array();
    d.catalogue.push_back(game(kEmberTrailId, "Ember Trail", "ember-trail", "Ein Funke, ein Pfad, eine lange Nacht.",
                               "Ember Trail ist ein ruhiges Abenteuer über glühende Wälder und alte Wege.", true));
    // Unlocked but without a public page, so public_game returns null for it while is_unlocked
    // says yes. Accordingly it gets no forum, news or roadmap below.
    d.catalogue.push_back(game(kGlassHarborId, "Glass Harbor", "glass-harbor", std::nullopt,
                               "Ein Hafen aus Glas, ein Rätsel pro Pier.", false));
    d.catalogue.push_back(game(kNightOrchardId, "Night Orchard", "night-orchard", "Ernte im Mondlicht.", std::nullopt,
                               true));
    // Night Orchard is left out here and tied to the unlock code in the next statement: a locked
    // game with a public page, the reverse of Glass Harbor.
    d.unlocked = {kEmberTrailId, kGlassHarborId};
    d.unlock_codes = {{kValidUnlockCode, kNightOrchardId}};

    // The second argument is the game's id as a literal and has to equal the constant used in the
    // catalogue. Ember Trail has two live Linux versions, a beta, and a Windows build that shares
    // the name 1.2.0 with a Linux one, so neither name nor channel alone picks a version. Some
    // times carry an offset: 12:00+02:00 is 10:00Z, so comparing these strings as text is not
    // comparing times.
    d.versions = {
        version(101, 1, "ember-trail", "1.1.0", kEmberOldSlug, kTestGameExecutable, "live", "linux",
                "Erste öffentliche Version.", "2024-03-01T10:00:00Z"),
        version(102, 1, "ember-trail", "1.2.0", kEmberLiveSlug, kTestGameExecutable, "live", "linux",
                "## Neu\n- Level 3\n- Fotomodus", "2024-05-01T12:00:00+02:00"),
        version(103, 1, "ember-trail", "1.3.0 Beta", kEmberBetaSlug, kTestGameExecutable, "beta", "linux",
                "Beta: neue Beleuchtung.", "2024-06-01T08:30:00Z"),
        version(104, 1, "ember-trail", "1.2.0", kEmberWindowsSlug, "EmberTrail.exe", "live", "windows",
                "## Neu\n- Level 3", "2024-05-01T12:00:00+02:00"),
        version(201, 2, "glass-harbor", "0.9.0", kGlassLiveSlug, "bin/glass-harbor.sh", "live", "linux", std::nullopt,
                "2024-04-15T09:00:00Z"),
        version(301, 3, "night-orchard", "2.0.0", kNightLiveSlug, "bin/night-orchard.sh", "live", "linux",
                "Die Ernte beginnt.", "2024-02-20T18:45:00Z"),
    };

    const std::string readme = "Ember Trail\n===========\nStarte bin/ember-trail.sh.\n";
    // Manifests are keyed by version slug, and each holds the file its version names as launch
    // executable; the two paths must stay the same.
    d.manifests[kEmberOldSlug] = {held_file(kTestGameExecutable, test_game_script("Ember Trail 1.1.0")),
                                  held_file("README.txt", "Ember Trail 1.1.0\n")};
    // The pak has 48 * 1024 + 7 = 49159 bytes, so it does not end on a whole kilobyte, and the
    // space in its name has to be encoded in a URL.
    d.manifests[kEmberLiveSlug] = {
        held_file(kTestGameExecutable, test_game_script("Ember Trail 1.2.0")),
        held_file("data/level 1.pak", pattern_bytes(48 * 1024 + 7, 0x1e5e1)),
        held_file("data/config.json", "{\"difficulty\":\"normal\",\"language\":\"de\"}\n"),
        held_file("data/empty.dat", ""),
        held_file("README.txt", readme),
    };
    // Compared with the live version, the script and the pak differ (65536 bytes from another
    // seed), beta-notes.txt is new, and three files are gone. Moving between the two therefore
    // meets changed, added and dropped files.
    d.manifests[kEmberBetaSlug] = {
        held_file(kTestGameExecutable, test_game_script("Ember Trail 1.3.0 Beta")),
        held_file("data/level 1.pak", pattern_bytes(64 * 1024, 0xbe7a)),
        held_file("data/beta-notes.txt", "Danke fürs Testen!\n"),
    };
    d.manifests[kEmberWindowsSlug] = {held_file("EmberTrail.exe", "MZ fake windows build\n")};
    d.manifests[kGlassLiveSlug] = {held_file("bin/glass-harbor.sh", test_game_script("Glass Harbor 0.9.0")),
                                   held_file("assets/piers.dat", pattern_bytes(10000, 0x91a55))};
    d.manifests[kNightLiveSlug] = {held_file("bin/night-orchard.sh", test_game_script("Night Orchard 2.0.0")),
                                   held_file("assets/moon.dat", pattern_bytes(4096, 0x300))};

    // Only the unlocked games have an entry, so a lookup for Night Orchard has to cope with a
    // missing key.
    d.playtime = {{kEmberTrailId, 7260}, {kGlassHarborId, 540}};

    d.user = ordered_json::object();
    d.user["email"] = "tester@example.org";
    d.user["username"] = "tester";
    d.user["roles"] = {"PLAYER"};

    // ---- forum (ember-trail; night-orchard has an empty one) ----
    d.categories = {
        {"ember-trail", "ideas", "Ideen", "Vorschläge für das Spiel; stimme für die besten.", "IDEAS"},
        {"ember-trail", "general", "Allgemein", "Alles rund um Ember Trail.", "DISCUSSION"},
        {"ember-trail", "bugs", "Fehler", "Fehlerberichte und Abstürze.", "DISCUSSION"},
        {"night-orchard", "general", "Allgemein", "Alles rund um Night Orchard.", "DISCUSSION"},
    };
    // Fields not set here, such as state and edited_at, keep the defaults of ForumReply; a caller
    // that wants others sets them on the returned value, as thread 31 does.
    auto reply = [](int64_t id, std::optional<std::string> author, bool team, std::string body, std::string created,
                    bool mine = false) {
        ForumReply r;
        r.id = id;
        r.author_name = std::move(author);
        r.author_team = team;
        r.body = std::move(body);
        r.created_at = std::move(created);
        r.mine = mine;
        return r;
    };
    {
        ForumThread t;
        t.id = 11;
        t.game_slug = "ember-trail";
        t.slug = "mehr-speicherplaetze";
        t.category = "ideas";
        t.title = "Mehr Speicherplätze";
        t.body = "Drei Speicherplätze sind zu wenig. **Zehn** wären schön.";
        t.author_name = "mira";
        t.created_at = "2024-04-02T09:15:00Z";
        // Typed out, not worked out: it equals the time of the newest reply below, so the two have
        // to be changed together.
        t.last_activity_at = "2024-05-03T17:40:00Z";
        t.vote_count = 12;
        t.idea_status = "PLANNED";
        // A copy made by hand of the roadmap item save-slots built further down; key, title and
        // status must match it. The status is the item's, IN_PROGRESS, while the idea itself is
        // PLANNED.
        ordered_json ri;
        ri["key"] = "save-slots";
        ri["title"] = "Mehr Speicherplätze";
        ri["status"] = "IN_PROGRESS";
        t.roadmap_item = ri;
        t.replies = {reply(1101, "jonas", false, "Unbedingt, +1!", "2024-04-02T10:00:00Z"),
                     reply(1102, "Lena", true, "Ist eingeplant für 1.3.", "2024-05-03T17:40:00Z")};
        d.threads.push_back(t);
    }
    {
        ForumThread t;
        t.id = 12;
        t.game_slug = "ember-trail";
        t.slug = "controller-unterstuetzung";
        t.category = "ideas";
        t.title = "Controller-Unterstützung";
        t.body = "Bitte Gamepads unterstützen.";
        t.author_name = "tester";
        t.mine = true;
        t.created_at = "2024-04-20T20:00:00Z";
        t.last_activity_at = "2024-04-20T20:00:00Z";
        t.vote_count = 5;
        t.idea_status = "OPEN";
        d.threads.push_back(t);
    }
    {
        ForumThread t;
        t.id = 13;
        t.game_slug = "ember-trail";
        t.slug = "mehrspieler";
        t.category = "ideas";
        t.title = "Mehrspieler-Modus";
        t.body = "Zu zweit durch den Wald.";
        t.author_name = std::nullopt;  // deleted account
        t.created_at = "2024-03-10T12:00:00Z";
        t.last_activity_at = "2024-03-12T08:00:00Z";
        // The highest vote count but the oldest activity of the three ideas, so sorting by votes
        // gives 13, 11, 12 and sorting by latest activity gives 11, 12, 13.
        t.vote_count = 30;
        t.voted = true;
        t.idea_status = "DECLINED";
        t.replies = {reply(1301, "Lena", true, "Passt leider nicht zum Spiel.", "2024-03-12T08:00:00Z")};
        d.threads.push_back(t);
    }
    {
        ForumThread t;
        t.id = 21;
        t.game_slug = "ember-trail";
        t.slug = "willkommen";
        t.category = "general";
        t.title = "Willkommen im Forum";
        t.body = "Bitte bleibt freundlich. Regeln: ...";
        t.author_name = "Lena";
        t.author_team = true;
        t.created_at = "2024-03-01T10:00:00Z";
        t.last_activity_at = "2024-03-01T10:30:00Z";
        t.idea_status = std::nullopt;
        // This thread has the oldest activity in its category, so by latest activity alone it
        // would come last; the flag is what sets it apart.
        t.pinned = true;
        t.locked = true;
        t.replies = {reply(2101, "Lena", true, "Viel Spaß!", "2024-03-01T10:30:00Z")};
        d.threads.push_back(t);
    }
    {
        ForumThread t;
        t.id = 22;
        t.game_slug = "ember-trail";
        t.slug = "level-3-tipps";
        t.category = "general";
        t.title = "Tipps für Level 3?";
        t.body = "Ich hänge am Fluss fest.";
        t.author_name = "jonas";
        t.created_at = "2024-05-04T18:00:00Z";
        t.last_activity_at = "2024-05-06T07:20:00Z";
        t.replies = {reply(2201, "mira", false, "Nimm die Laterne mit.", "2024-05-04T19:00:00Z"),
                     reply(2202, "tester", false, "Links am Baum vorbei.", "2024-05-05T09:00:00Z", true),
                     reply(2203, "jonas", false, "Danke, geschafft!", "2024-05-06T07:20:00Z")};
        d.threads.push_back(t);
    }
    {
        ForumThread t;
        t.id = 31;
        t.game_slug = "ember-trail";
        t.slug = "absturz-beim-start";
        t.category = "bugs";
        t.title = "Absturz beim Start";
        t.body = "Version 1.2.0 stürzt bei mir sofort ab.";
        t.author_name = "kai";
        t.created_at = "2024-05-02T11:00:00Z";
        t.last_activity_at = "2024-05-02T15:00:00Z";
        // Built apart from the list because the helper has no parameters for moderation or
        // editing. The thread then holds a hidden reply and one in the default state, so code that
        // lists or counts replies meets both.
        auto hidden = reply(3101, "spam-bot", false, "Billige Münzen hier!", "2024-05-02T12:00:00Z");
        hidden.state = "HIDDEN";
        hidden.moderation_reason = "Werbung";
        auto edited = reply(3102, "Lena", true, "Behoben in 1.2.1.", "2024-05-02T14:00:00Z");
        edited.edited_at = "2024-05-02T15:00:00+02:00";
        t.replies = {hidden, edited};
        d.threads.push_back(t);
    }
    // Enough threads in "general" that paging has a second page at size 5.
    for (int i = 0; i < 6; ++i) {
        ForumThread t;
        // Ids 40 to 45 keep clear of the threads above. With the two written out, "general" holds
        // eight threads, which at size 5 makes pages of five and three.
        t.id = 40 + i;
        t.game_slug = "ember-trail";
        t.slug = "screenshot-" + std::to_string(i + 1);
        t.category = "general";
        t.title = "Screenshot #" + std::to_string(i + 1);
        t.body = "Mein Lieblingsort.";
        t.author_name = "mira";
        // One digit is put after the zero, which works for days 1 to 9; a tenth round would
        // produce the invalid date 2024-04-010.
        t.created_at = "2024-04-0" + std::to_string(i + 1) + "T08:00:00Z";
        t.last_activity_at = t.created_at;
        d.threads.push_back(t);
    }

    ordered_json me;
    me["username"] = "tester";
    me["team"] = false;
    me["canWrite"] = true;
    me["reason"] = nullptr;
    me["blockedUntil"] = nullptr;
    me["hasPosted"] = true;
    d.forum_me["ember-trail"] = me;
    // The player has no post in the empty forum; otherwise the same object serves both games.
    me["hasPosted"] = false;
    d.forum_me["night-orchard"] = me;

    // ---- feedback ----
    {
        Feedback f;
        // r refers into f, so the record has to be finished before f is added to the list; a later
        // write would reach only the local f.
        ordered_json& r = f.record;
        r["id"] = 501;
        r["gameId"] = kEmberTrailId;
        r["gameName"] = "Ember Trail";
        r["versionName"] = "1.2.0";
        r["operatingSystem"] = "linux";
        r["source"] = "LAUNCHER";
        r["status"] = "READ";
        r["createdAt"] = "2024-05-02T08:00:00Z";
        r["lastMessageAt"] = "2024-05-03T09:30:00Z";
        r["comment"] = "Der Ton knackt in Level 2.";
        r["hasBundle"] = false;
        // Both counts are typed out and must fit the messages below: two in all, one of them from
        // the team and unread.
        r["messageCount"] = 2;
        r["unreadReplies"] = 1;
        ordered_json m1, m2;
        m1["id"] = 5011;
        m1["team"] = false;
        m1["authorName"] = "tester";
        m1["body"] = "Der Ton knackt in Level 2.";
        m1["createdAt"] = "2024-05-02T08:00:00Z";
        m2["id"] = 5012;
        m2["team"] = true;
        m2["authorName"] = "Lena";
        m2["body"] = "Danke! Welche Soundkarte nutzt du?";
        m2["createdAt"] = "2024-05-03T09:30:00Z";
        f.messages = {m1, m2};
        d.feedback.push_back(f);
    }
    {
        Feedback f;
        ordered_json& r = f.record;
        r["id"] = 502;
        r["gameId"] = kGlassHarborId;
        r["gameName"] = "Glass Harbor";
        // Version, system, comment and the message's author are all null in this entry, which a
        // client has to accept; the player's text is found only in the message.
        r["versionName"] = nullptr;
        r["operatingSystem"] = nullptr;
        r["source"] = "GAME";
        r["status"] = "DONE";
        r["createdAt"] = "2024-04-20T16:00:00Z";
        r["lastMessageAt"] = "2024-04-20T16:00:00Z";
        r["comment"] = nullptr;
        r["hasBundle"] = true;
        r["messageCount"] = 1;
        r["unreadReplies"] = 0;
        ordered_json m1;
        m1["id"] = 5021;
        m1["team"] = false;
        m1["authorName"] = nullptr;
        m1["body"] = "Pier 4 lädt nicht.";
        m1["createdAt"] = "2024-04-20T16:00:00Z";
        f.messages = {m1};
        d.feedback.push_back(f);
    }

    // ---- polls (results are computed when answered or closed) ----
    auto poll = [](int64_t game_id, std::string key, std::string question, ordered_json description,
                   std::string kind, ordered_json options, bool allow_comment, bool open, ordered_json trigger,
                   bool answered, std::string visibility, ordered_json closes_at) {
        Poll p;
        p.game_id = game_id;
        ordered_json& r = p.record;
        r["key"] = key;
        r["question"] = question;
        r["description"] = description;
        r["kind"] = kind;
        r["options"] = options;
        r["allowComment"] = allow_comment;
        r["opensAt"] = "2024-05-01T00:00:00Z";
        r["closesAt"] = closes_at;
        r["open"] = open;
        r["trigger"] = trigger;
        r["answered"] = answered;
        r["dismissed"] = false;
        r["resultsVisibility"] = visibility;
        // Each option starts with a count of zero, so a poll nobody has answered still has a
        // number for every key. A caller that assigns votes afterwards replaces the whole set and
        // must name every option again.
        for (const auto& o : options) p.votes[o["key"].get<std::string>()] = 0;
        return p;
    };
    {
        auto p = poll(kEmberTrailId, "difficulty-1-2", "Wie schwer ist Version 1.2?", "Sag uns ehrlich, wie es läuft.",
                      "SINGLE",
                      {option("easy", "Zu leicht"), option("right", "Genau richtig"), option("hard", "Zu schwer")},
                      true, true, nullptr, false, "AFTER_ANSWER", "2030-12-31T23:59:59Z");
        // In a SINGLE poll each participant picks one option, so the counts add up to the
        // participants: 3 + 10 + 4 = 17.
        p.votes = {{"easy", 3}, {"right", 10}, {"hard", 4}};
        p.participants = 17;
        d.polls.push_back(p);
    }
    {
        auto p = poll(kEmberTrailId, "next-feature", "Was sollen wir als Nächstes bauen?", nullptr, "MULTIPLE",
                      {option("photo", "Fotomodus"), option("slots", "Mehr Speicherplätze"),
                       option("music", "Neue Musik")},
                      false, true, nullptr, true, "AFTER_ANSWER", nullptr);
        // In a MULTIPLE poll the sum may be higher: 8 + 12 + 5 = 25 choices from 15 participants.
        p.votes = {{"photo", 8}, {"slots", 12}, {"music", 5}};
        p.participants = 15;
        d.polls.push_back(p);
    }
    {
        // Carries a trigger and keeps the zero counts set by the lambda, the only poll here with
        // no votes.
        auto p = poll(kEmberTrailId, "boss-fight", "Wie war der Kampf am Fluss?", nullptr, "SINGLE",
                      {option("good", "Gut"), option("bad", "Unfair")}, false, true, "level-3-complete", false,
                      "HIDDEN", nullptr);
        d.polls.push_back(p);
    }
    {
        // The one closed poll. The open flag is stored, not worked out from closesAt here, so both
        // have to be changed together.
        auto p = poll(kEmberTrailId, "launch-feedback", "Wie gefiel dir der Start?", nullptr, "SINGLE",
                      {option("yes", "Gut"), option("no", "Nicht so")}, false, false, nullptr, false, "AFTER_CLOSE",
                      "2024-04-01T00:00:00Z");
        p.votes = {{"yes", 40}, {"no", 2}};
        p.participants = 42;
        d.polls.push_back(p);
    }

    // ---- notifications, newest first ----
    d.notifications = {
        notification(801, "FEEDBACK_REPLY", 1, "ember-trail", "Ember Trail", "Das Team hat auf dein Feedback geantwortet.",
                     501, nullptr, "Der Ton knackt in Level 2.", "Lena", "Danke! Welche Soundkarte nutzt du?", 1,
                     nullptr, false, "2024-05-03T09:30:00Z", "2024-05-03T09:30:00Z"),
        notification(802, "FORUM_REPLY", 1, "ember-trail", "Ember Trail", "Neue Antworten in deinem Thema.", 12,
                     "controller-unterstuetzung", "Controller-Unterstützung", "mira", nullptr, 3,
                     "/forum/threads/12", false, "2024-05-02T10:00:00Z", "2024-05-03T08:00:00Z"),
        notification(803, "POLL", 1, "ember-trail", "Ember Trail", "Neue Umfrage: Wie schwer ist Version 1.2?",
                     nullptr, "difficulty-1-2", "Wie schwer ist Version 1.2?", nullptr, nullptr, 1, nullptr, false,
                     "2024-05-01T12:00:00Z", "2024-05-01T12:00:00Z"),
        notification(804, "RELEASE", 1, "ember-trail", "Ember Trail", "Version 1.2.0 ist erschienen.", 102, nullptr,
                     "1.2.0", nullptr, nullptr, 1, nullptr, true, "2024-05-01T10:00:00Z", "2024-05-01T10:00:00Z"),
        notification(805, "IDEA_STATUS", 1, "ember-trail", "Ember Trail", "Deine Idee ist jetzt geplant.", 11,
                     "mehr-speicherplaetze", "Mehr Speicherplätze", "Lena", "PLANNED", 1, nullptr, true,
                     "2024-04-28T15:00:00Z", "2024-04-28T15:00:00Z"),
        notification(806, "FEEDBACK_DONE", 2, "glass-harbor", "Glass Harbor", "Dein Feedback wurde erledigt.", 502,
                     nullptr, "Pier 4 lädt nicht.", "Ola", nullptr, 1, nullptr, true, "2024-04-21T09:00:00Z",
                     "2024-04-21T09:00:00Z"),
        notification(807, "NEWS_POST", 1, "ember-trail", "Ember Trail", "Neu: Das Frühlings-Update", nullptr,
                     "fruehlings-update", "Das Frühlings-Update", nullptr, nullptr, 1, nullptr, true,
                     "2024-04-15T12:00:00Z", "2024-04-15T12:00:00Z"),
    };

    // ---- news ----
    {
        // Releases and posts share one set of keys; those that do not apply are null, or an empty
        // array for platforms, so a reader finds every key in every entry. The entries run from
        // newest to oldest.
        ordered_json e1, e2, e3;
        e1["type"] = "RELEASE";
        e1["slug"] = nullptr;
        e1["title"] = nullptr;
        e1["summary"] = nullptr;
        e1["versionName"] = "1.2.0";
        e1["platforms"] = {"linux-x86_64", "windows-x86_64"};
        e1["releaseNotes"] = "## Neu\n- Level 3\n- Fotomodus";
        e1["date"] = "2024-05-01T12:00:00+02:00";
        e2["type"] = "POST";
        // Has to be a key in news_posts below, where the full text is kept; the same goes for
        // hallo-welt.
        e2["slug"] = "fruehlings-update";
        e2["title"] = "Das Frühlings-Update";
        e2["summary"] = "Was im Mai kommt.";
        e2["versionName"] = nullptr;
        e2["platforms"] = ordered_json::array();
        e2["releaseNotes"] = nullptr;
        e2["date"] = "2024-04-15T12:00:00Z";
        e3["type"] = "POST";
        e3["slug"] = "hallo-welt";
        e3["title"] = "Hallo, Welt";
        e3["summary"] = "Ember Trail hat jetzt eine Seite.";
        e3["versionName"] = nullptr;
        e3["platforms"] = ordered_json::array();
        e3["releaseNotes"] = nullptr;
        e3["date"] = "2024-03-01T09:00:00Z";
        d.news["ember-trail"] = {e1, e2, e3};

        ordered_json p1, p2;
        p1["slug"] = "fruehlings-update";
        p1["title"] = "Das Frühlings-Update";
        p1["summary"] = "Was im Mai kommt.";
        // Markdown with a raw script element in it, stored as plain text, so a client that renders
        // the body as HTML has to deal with the element itself.
        p1["body"] = "# Frühling\n\nLevel 3, ein **Fotomodus** und mehr.\n\n<script>alert(1)</script>";
        p1["versionName"] = "1.2.0";
        p1["platforms"] = {"linux-x86_64"};
        p1["releaseNotes"] = "- Level 3";
        p1["publishedAt"] = "2024-04-15T12:00:00Z";
        p1["updatedAt"] = "2024-04-16T08:00:00Z";
        p2["slug"] = "hallo-welt";
        p2["title"] = "Hallo, Welt";
        p2["summary"] = "Ember Trail hat jetzt eine Seite.";
        p2["body"] = "Willkommen!";
        p2["versionName"] = nullptr;
        p2["platforms"] = ordered_json::array();
        p2["releaseNotes"] = nullptr;
        p2["publishedAt"] = "2024-03-01T09:00:00Z";
        p2["updatedAt"] = "2024-03-01T09:00:00Z";
        d.news_posts["ember-trail"]["fruehlings-update"] = p1;
        d.news_posts["ember-trail"]["hallo-welt"] = p2;

        ordered_json n1;
        n1["type"] = "POST";
        n1["slug"] = "ernte";
        n1["title"] = "Die Ernte beginnt";
        n1["summary"] = nullptr;
        n1["versionName"] = nullptr;
        n1["platforms"] = ordered_json::array();
        n1["releaseNotes"] = nullptr;
        n1["date"] = "2024-02-20T18:45:00Z";
        d.news["night-orchard"] = {n1};
        ordered_json np;
        np["slug"] = "ernte";
        np["title"] = "Die Ernte beginnt";
        np["summary"] = "";
        np["body"] = "Night Orchard 2.0 ist da.";
        np["versionName"] = "2.0.0";
        np["platforms"] = {"linux-x86_64"};
        np["releaseNotes"] = nullptr;
        np["publishedAt"] = "2024-02-20T18:45:00Z";
        np["updatedAt"] = "2024-02-20T18:45:00Z";
        d.news_posts["night-orchard"]["ernte"] = np;
    }

    // ---- roadmap ----
    {
        // Points back to a forum thread. Id, slug, title and votes are copied by hand from threads
        // 11, 12 and 13 and do not follow a change there.
        auto idea = [](int64_t id, std::string slug, std::string title, int votes) {
            ordered_json i;
            i["threadId"] = id;
            i["slug"] = slug;
            i["title"] = title;
            i["voteCount"] = votes;
            return i;
        };
        // desc may be null, but an item without ideas is given an empty array, so the list can be
        // looped over without a null test.
        auto item = [](std::string key, std::string title, ordered_json desc, std::string status, ordered_json ideas) {
            ordered_json i;
            i["key"] = key;
            i["title"] = title;
            i["description"] = desc;
            i["status"] = status;
            i["ideas"] = ideas;
            return i;
        };
        ordered_json m1, m2;
        m1["key"] = "spring-2024";
        m1["title"] = "Frühling 2024";
        m1["target"] = "Mai 2024";
        m1["description"] = "Level 3 und der **Fotomodus**.";
        m1["status"] = "DONE";
        m1["versionName"] = "1.2.0";
        m1["items"] = {item("level-3", "Level 3", nullptr, "DONE", ordered_json::array()),
                       item("photo-mode", "Fotomodus", "Standbilder mit Filtern.", "DONE", ordered_json::array())};
        m2["key"] = "summer-2024";
        m2["title"] = "Sommer 2024";
        m2["target"] = nullptr;
        m2["description"] = nullptr;
        m2["status"] = "IN_PROGRESS";
        m2["versionName"] = nullptr;
        m2["items"] = {item("save-slots", "Mehr Speicherplätze", "Zehn statt drei.", "IN_PROGRESS",
                            {idea(11, "mehr-speicherplaetze", "Mehr Speicherplätze", 12)}),
                       item("lighting", "Neue Beleuchtung", nullptr, "PLANNED", ordered_json::array())};
        ordered_json rm;
        rm["milestones"] = {m1, m2};
        // These items belong to no milestone. The dropped one links to thread 13, whose
        // idea_status is DECLINED.
        rm["later"] = {item("controller", "Controller-Unterstützung", nullptr, "PLANNED",
                            {idea(12, "controller-unterstuetzung", "Controller-Unterstützung", 5)}),
                       item("multiplayer", "Mehrspieler", "Vorerst nicht.", "DROPPED",
                            {idea(13, "mehrspieler", "Mehrspieler-Modus", 30)})};
        rm["updatedAt"] = "2024-05-03T17:40:00Z";
        d.roadmaps["ember-trail"] = rm;
        // A public game with nothing planned still gets an entry, so a lookup by slug finds two
        // empty lists instead of nothing. Glass Harbor, which has no public page, has no entry at
        // all.
        ordered_json empty;
        empty["milestones"] = ordered_json::array();
        empty["later"] = ordered_json::array();
        empty["updatedAt"] = nullptr;
        d.roadmaps["night-orchard"] = empty;
    }
}

}  // namespace fake
