// The REST operations below /api/. Every function here runs with Impl::m held.
#include "fake_service/fake_internal.hpp"

#include <algorithm>
#include <charconv>

namespace fake {

namespace {

// Accepts the text only if all of it is a decimal number. "12x" stops before the end, "+5" and "
// 5" do not start as a number, and a value too large for 64 bits sets ec; each gives nullopt. "-5"
// is accepted, so a caller that needs a range must check it.
std::optional<int64_t> to_i64(std::string_view s) {
    int64_t v = 0;
    if (s.empty()) return std::nullopt;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// The false argument turns parse exceptions off: malformed or empty text comes back as a discarded
// value. Valid JSON that is not an object is refused too, so callers can look up fields directly.
std::optional<ordered_json> parse_body(const Request& r) {
    ordered_json j = ordered_json::parse(r.rec->body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// A missing key, null and a value of another type all give nullopt. An empty string counts as
// present, so callers that refuse empty text test for it themselves.
std::optional<std::string> str_field(const ordered_json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A number written as 3.0 is a float to the parser and is refused, as is the string "3".
std::optional<int64_t> int_field(const ordered_json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

Reply bad_request(std::string_view msg) { return error_reply(400, "bad_request", msg); }
Reply not_found(std::string_view msg) { return error_reply(404, "not_found", msg); }
Reply forbidden(std::string_view error, std::string_view msg) { return error_reply(403, error, msg); }
Reply conflict(std::string_view error, std::string_view msg) { return error_reply(409, error, msg); }

// Paging pairs: absent means the default; a malformed or negative value is refused.
bool paging(const Request& r, int default_size, int& page, int& size) {
    // Both outputs get their defaults first, so an absent parameter needs no branch of its own.
    page = 0;
    size = default_size;
    if (auto p = r.q("page")) {
        auto v = to_i64(*p);
        // With size capped at 100, this limit keeps the largest index near 100 million and the
        // cast to int within range.
        if (!v || *v < 0 || *v > 1000000) return false;
        page = static_cast<int>(*v);
    }
    if (auto s = r.q("size")) {
        auto v = to_i64(*s);
        if (!v || *v < 1 || *v > 100) return false;
        size = static_cast<int>(*v);
    }
    return true;
}

// Gives an explicit null for an unset value, so the key stays in the answer instead of vanishing.
ordered_json or_null(const std::optional<std::string>& s) { return s ? ordered_json(*s) : ordered_json(nullptr); }

ordered_json author_json(const std::optional<std::string>& name, bool team) {
    ordered_json a;
    a["name"] = or_null(name);
    a["team"] = team;
    return a;
}

// One shape for a reply wherever it is served: in a thread's page, after posting and after
// editing. Keys come out in the order they are assigned here, because ordered_json keeps insertion
// order.
ordered_json reply_json(const ForumReply& r) {
    ordered_json j;
    j["id"] = r.id;
    j["author"] = author_json(r.author_name, r.author_team);
    j["body"] = r.body;
    j["state"] = r.state;
    j["createdAt"] = r.created_at;
    j["editedAt"] = or_null(r.edited_at);
    j["mine"] = r.mine;
    j["moderationReason"] = or_null(r.moderation_reason);
    return j;
}

}  // namespace

// Picks the operation by the number of path segments, the fixed words among them and the method. A
// block that finds no match falls through to the 404 at the end. The lambdas below return pointers
// into the shared data, which hold only until the container they point into changes.
Reply FakeService::Impl::route_api(const Request& r) {
    const auto& s = r.segments;
    const std::string& M = r.method;
    const size_t n = s.size();
    // An index past the end gives false instead of reading outside the vector, so routes may test
    // a segment without checking n first.
    auto seg = [&](size_t i, std::string_view v) { return i < n && s[i] == v; };
    auto& d = data;

    // Returns the stored record itself, or null when no game has this id.
    auto find_game_by_id = [&](int64_t id) -> const ordered_json* {
        for (const auto& g : d.catalogue)
            if (g["id"] == id) return &g;
        return nullptr;
    };
    auto find_game_by_slug = [&](const std::string& slug) -> const ordered_json* {
        for (const auto& g : d.catalogue)
            if (g["slug"] == slug) return &g;
        return nullptr;
    };
    // Looks through the versions of all games, locked ones included, so callers check the account
    // separately.
    auto find_version = [&](const std::string& slug) -> const ordered_json* {
        for (const auto& v : d.versions)
            if (v["slug"] == slug) return &v;
        return nullptr;
    };
    auto is_unlocked = [&](int64_t game_id) { return d.unlocked.count(game_id) > 0; };
    // An unknown slug and a game without a public page both give null, so callers answer the same
    // 404 for either. Whether the account owns the game plays no part here.
    auto public_game = [&](const std::string& slug) -> const ordered_json* {
        const ordered_json* g = find_game_by_slug(slug);
        if (!g || !(*g)["publicPage"].get<bool>()) return nullptr;
        return g;
    };
    // Category slugs are matched together with the game, so two games may use the same slug for
    // different categories.
    auto category = [&](const std::string& game, const std::string& slug) -> const ForumCategory* {
        for (const auto& c : d.categories)
            if (c.game_slug == game && c.slug == slug) return &c;
        return nullptr;
    };
    // Returns a mutable pointer because edits, votes and replies are written straight through it.
    // Adding or erasing threads can invalidate it. An id that belongs to another game's thread
    // gives null.
    auto thread = [&](const std::string& game, int64_t id) -> ForumThread* {
        for (auto& t : d.threads)
            if (t.game_slug == game && t.id == id) return &t;
        return nullptr;
    };
    // Thread count and last activity are worked out from the threads on each call, so creating or
    // deleting a thread needs no counter update.
    auto category_json = [&](const ForumCategory& c) {
        ordered_json j;
        j["slug"] = c.slug;
        j["name"] = c.name;
        j["description"] = c.description;
        j["kind"] = c.kind;
        int64_t count = 0;
        std::optional<std::string> last;
        for (const auto& t : d.threads)
            if (t.game_slug == c.game_slug && t.category == c.slug) {
                ++count;
                // Timestamps are compared as text, which matches their order in time only while
                // they share one format and offset. A category without threads leaves last unset
                // and reports null.
                if (!last || t.last_activity_at > *last) last = t.last_activity_at;
            }
        j["threadCount"] = count;
        j["lastActivityAt"] = or_null(last);
        return j;
    };
    // The short form for lists: it leaves out the body, the edit time and the moderation reason,
    // which detail_json carries.
    auto summary_json = [&](const ForumThread& t) {
        ordered_json j;
        j["id"] = t.id;
        j["slug"] = t.slug;
        j["categorySlug"] = t.category;
        j["title"] = t.title;
        j["author"] = author_json(t.author_name, t.author_team);
        j["state"] = t.state;
        j["createdAt"] = t.created_at;
        j["lastActivityAt"] = t.last_activity_at;
        j["replyCount"] = static_cast<int>(t.replies.size());
        j["voteCount"] = t.vote_count;
        j["ideaStatus"] = or_null(t.idea_status);
        j["pinned"] = t.pinned;
        j["locked"] = t.locked;
        return j;
    };
    // The full form, answered when a thread is read, created or edited.
    auto detail_json = [&](const ForumThread& t) {
        ordered_json j;
        j["id"] = t.id;
        j["slug"] = t.slug;
        const ForumCategory* c = category(t.game_slug, t.category);
        ordered_json cref;
        cref["slug"] = t.category;
        // If the thread's category is not in the list, its slug stands in for the name and the
        // kind falls back to DISCUSSION.
        cref["name"] = c ? c->name : t.category;
        cref["kind"] = c ? c->kind : "DISCUSSION";
        j["category"] = cref;
        j["title"] = t.title;
        j["body"] = t.body;
        j["author"] = author_json(t.author_name, t.author_team);
        j["state"] = t.state;
        j["createdAt"] = t.created_at;
        j["editedAt"] = or_null(t.edited_at);
        j["lastActivityAt"] = t.last_activity_at;
        j["replyCount"] = static_cast<int>(t.replies.size());
        j["voteCount"] = t.vote_count;
        j["ideaStatus"] = or_null(t.idea_status);
        // Unlike the nullable fields around it, this key is left out altogether when the thread
        // has no roadmap item.
        if (t.roadmap_item) j["roadmapItem"] = *t.roadmap_item;
        j["pinned"] = t.pinned;
        j["locked"] = t.locked;
        j["mine"] = t.mine;
        j["moderationReason"] = or_null(t.moderation_reason);
        return j;
    };
    // A thread whose category cannot be found is not an idea, so it takes no votes.
    auto is_idea = [&](const ForumThread& t) {
        const ForumCategory* c = category(t.game_slug, t.category);
        return c && c->kind == "IDEAS";
    };
    // Writing is allowed unless the forum's entry says otherwise: a game without an entry, or an
    // entry without canWrite, counts as allowed.
    auto can_write = [&](const std::string& game) {
        auto it = d.forum_me.find(game);
        return it == d.forum_me.end() || it->second.value("canWrite", true);
    };
    // Works on a copy of the record, so the results added for one answer never end up in the
    // stored poll.
    auto poll_json = [&](const Poll& p) {
        ordered_json j = p.record;
        std::string vis = j["resultsVisibility"].get<std::string>();
        // An AFTER_ANSWER poll shows results once the player has answered, even while it is open;
        // an AFTER_CLOSE poll shows them once it is closed, answered or not. Any other visibility
        // keeps them hidden.
        bool show = (vis == "AFTER_ANSWER" && j["answered"].get<bool>()) || (vis == "AFTER_CLOSE" && !j["open"].get<bool>());
        ordered_json out;
        // ordered_json appends new keys at the end, so the object is rebuilt key by key to get
        // results into its place in the middle.
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (it.key() == "resultsVisibility" && show) {
                ordered_json res;
                res["participants"] = p.participants;
                res["options"] = ordered_json::array();
                for (const auto& o : j["options"]) {
                    ordered_json v;
                    v["key"] = o["key"];
                    v["label"] = o["label"];
                    auto vit = p.votes.find(o["key"].get<std::string>());
                    // An option without an entry in votes is shown with 0 instead of failing.
                    v["votes"] = vit == p.votes.end() ? 0 : vit->second;
                    res["options"].push_back(v);
                }
                out["results"] = res;  // its declared place is just before resultsVisibility
            }
            out[it.key()] = it.value();
        }
        return out;
    };
    // Finds stopped sessions too; callers look at the stopped flag themselves.
    auto session = [&](int64_t id) -> PlaySession* {
        for (auto& p : d.sessions)
            if (p.id == id) return &p;
        return nullptr;
    };
    // Measured on the steady clock up to the moment of the call, so changes to the wall clock do
    // not matter. Part seconds are cut off: 59.9 s gives 59. A session without a start time gives
    // 0.
    auto session_seconds = [&](int64_t id) {
        auto it = d.session_started.find(id);
        if (it == d.session_started.end()) return 0;
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - it->second).count());
    };

    // ---------- games ----------
    if (seg(1, "games")) {
        // The catalogue holds every game; only those unlocked for the account go out, in catalogue
        // order.
        if (n == 2 && M == "GET") {
            ordered_json out = ordered_json::array();
            for (const auto& g : d.catalogue)
                if (is_unlocked(g["id"].get<int64_t>())) out.push_back(g);
            return json_reply(200, out);
        }
        if (n == 3 && seg(2, "versions") && M == "GET") {
            auto os = r.q("os");
            // Only os is mandatory; without architecture or channel that filter is simply not
            // applied.
            if (!os) return bad_request("Query parameter os is required");
            auto arch = r.q("architecture");
            auto channel = r.q("channel");
            // The newest version of each game and channel that fits the filters.
            std::map<std::pair<int64_t, std::string>, const ordered_json*> newest;
            for (const auto& v : d.versions) {
                if (!is_unlocked(v["gameId"].get<int64_t>())) continue;
                if (v["operatingSystem"] != *os) continue;
                if (arch && v["architecture"] != *arch) continue;
                if (channel && v["channel"] != *channel) continue;
                // Game and channel form the key, so a live and a beta version of one game both
                // appear, while an older live version gives way to the newer one. Architecture is
                // not part of it: without that filter, builds for different architectures compete
                // for one slot.
                auto key = std::make_pair(v["gameId"].get<int64_t>(), v["channel"].get<std::string>());
                // The first version for a key creates a null slot, which the next line always
                // fills. The filters run before this, so no null slot is left for the output loop.
                auto& slot = newest[key];
                // The strict comparison keeps the earlier entry when two have the same createdAt.
                // Taking &v relies on the loop variable being a reference into the stored
                // versions; with a copy the pointer would dangle.
                if (!slot || v["createdAt"].get<std::string>() > (*slot)["createdAt"].get<std::string>()) slot = &v;
            }
            ordered_json out = ordered_json::array();
            // The map is sorted by its key, so the answer runs by game id and then by channel
            // name.
            for (const auto& [k, v] : newest) out.push_back(*v);
            return json_reply(200, out);
        }
        // Pairs the account's username with the full version record once the game proves to be
        // unlocked. An unknown slug gives 404, a version of a locked game 403.
        if (n == 5 && seg(2, "versions") && seg(4, "authorize") && M == "GET") {
            const ordered_json* v = find_version(s[3]);
            if (!v) return not_found("Unknown version");
            if (!is_unlocked((*v)["gameId"].get<int64_t>())) return forbidden("forbidden", "Game not on this account");
            ordered_json out;
            out["username"] = d.user["username"];
            out["version"] = *v;
            return json_reply(200, out);
        }
        if (n == 3 && seg(2, "unlock") && M == "POST") {
            auto body = parse_body(r);
            if (!body) return bad_request("Body must be a JSON object");
            auto code = str_field(*body, "code");
            if (!code) return bad_request("code is required");
            // Tested before the table lookup, so this code gets its own 400 whatever the table
            // holds.
            if (*code == kUsedUnlockCode) return error_reply(400, "code_used", "This access code was already redeemed");
            auto it = d.unlock_codes.find(*code);
            if (it == d.unlock_codes.end()) return not_found("Unknown access code");
            // The code stays in the table and the insert has no effect on a game already unlocked,
            // so redeeming the same code again answers the same way.
            d.unlocked.insert(it->second);
            ordered_json out;
            out["game"] = *find_game_by_id(it->second);
            // Takes the first live linux version in stored order. Without one, the answer has no
            // version key.
            for (const auto& v : d.versions)
                if (v["gameId"] == it->second && v["channel"] == "live" && v["operatingSystem"] == "linux") {
                    out["version"] = v;
                    break;
                }
            return json_reply(200, out);
        }
        if (n >= 4) {
            auto gid = to_i64(s[2]);
            // A third segment that is not a number matches nothing in this block and ends at the
            // final 404.
            if (gid) {
                // May be null here; each branch below checks it before anything else.
                const ordered_json* g = find_game_by_id(*gid);
                if (n == 5 && seg(3, "versions") && seg(4, "history") && M == "GET") {
                    if (!g) return not_found("Unknown game");
                    if (!is_unlocked(*gid)) return forbidden("forbidden", "Game not on this account");
                    auto os = r.q("os");
                    auto channel = r.q("channel");
                    if (!os || !channel) return bad_request("Query parameters os and channel are required");
                    auto arch = r.q("architecture");
                    std::vector<const ordered_json*> list;
                    for (const auto& v : d.versions)
                        if (v["gameId"] == *gid && v["operatingSystem"] == *os && v["channel"] == *channel &&
                            (!arch || v["architecture"] == *arch))
                            list.push_back(&v);
                    // Newest first. The sort is stable, so versions with the same createdAt keep
                    // their stored order.
                    std::stable_sort(list.begin(), list.end(), [](const ordered_json* a, const ordered_json* b) {
                        return (*a)["createdAt"].get<std::string>() > (*b)["createdAt"].get<std::string>();
                    });
                    ordered_json out = ordered_json::array();
                    for (auto* v : list) out.push_back(*v);
                    return json_reply(200, out);
                }
                // Covers the list of a game's polls and the two actions on one of them; the checks
                // for an unknown and a locked game apply to all three.
                if (seg(3, "polls")) {
                    if (!g) return not_found("Unknown game");
                    if (!is_unlocked(*gid)) return forbidden("forbidden", "Game not on this account");
                    if (n == 4 && M == "GET") {
                        ordered_json out = ordered_json::array();
                        for (const auto& p : d.polls)
                            if (p.game_id == *gid) out.push_back(poll_json(p));
                        return json_reply(200, out);
                    }
                    if (n == 6 && (s[5] == "answer" || s[5] == "dismiss") && M == "POST") {
                        Poll* p = nullptr;
                        for (auto& x : d.polls)
                            if (x.game_id == *gid && x.record["key"] == s[4]) p = &x;
                        if (!p) return not_found("Unknown poll");
                        // Dismissing reads no body and looks at neither the open nor the answered
                        // flag, so it may be repeated and also works on a closed poll.
                        if (s[5] == "dismiss") {
                            p->record["dismissed"] = true;
                            return no_content();
                        }
                        // Closed is tested first, so a poll that is both closed and answered
                        // reports "closed".
                        if (!p->record["open"].get<bool>()) return conflict("closed", "The poll is closed");
                        if (p->record["answered"].get<bool>()) return conflict("answered", "Already answered");
                        auto body = parse_body(r);
                        if (!body) return bad_request("Body must be a JSON object");
                        auto opts = body->find("options");
                        if (opts == body->end() || !opts->is_array() || opts->empty())
                            return bad_request("Choose at least one option");
                        if (p->record["kind"] == "SINGLE" && opts->size() > 1)
                            return bad_request("Only one option allowed");
                        // All options are checked before any vote is counted, so one unknown
                        // option leaves the poll untouched. An option can be chosen only if votes
                        // has an entry for it.
                        for (const auto& o : *opts)
                            if (!o.is_string() || !p->votes.count(o.get<std::string>()))
                                return bad_request("Unknown option");
                        for (const auto& o : *opts) ++p->votes[o.get<std::string>()];
                        // Counts players, not choices: an answer with two different options adds
                        // one vote to each but only one participant.
                        ++p->participants;
                        // Must come before poll_json below, or an AFTER_ANSWER poll would leave
                        // the results out of this very answer.
                        p->record["answered"] = true;
                        return json_reply(200, poll_json(*p));
                    }
                }
            }
        }
    }

    // ---------- manifests ----------
    if (seg(1, "manifest")) {
        if (n == 2 && M == "GET") {
            auto slug = r.q("version");
            if (!slug) return bad_request("Query parameter version is required");
            const ordered_json* v = find_version(*slug);
            // The version record and its file list are stored apart. The record is needed for the
            // ownership check, the list for the answer, so a missing one of either is a 404.
            auto it = d.manifests.find(*slug);
            if (!v || it == d.manifests.end()) return not_found("Unknown version");
            if (!is_unlocked((*v)["gameId"].get<int64_t>())) return forbidden("forbidden", "Game not on this account");
            ordered_json out = ordered_json::array();
            for (const auto& f : it->second) {
                ordered_json e;
                e["fileName"] = f.name;
                e["hash"] = f.sha256;
                e["size"] = f.size;
                out.push_back(e);
            }
            return json_reply(200, out);
        }
        // The file name travels in the query because it may contain slashes, as
        // "bin/ember-trail.sh" does. It is only compared with the names in the manifest, character
        // for character, and never opened as a path.
        if (n == 4 && seg(3, "file") && M == "GET") {
            const ordered_json* v = find_version(s[2]);
            auto it = d.manifests.find(s[2]);
            if (!v || it == d.manifests.end()) return not_found("Unknown version");
            if (!is_unlocked((*v)["gameId"].get<int64_t>())) return forbidden("forbidden", "Game not on this account");
            auto path = r.q("path");
            if (!path) return bad_request("Query parameter path is required");
            for (const auto& f : it->second) {
                if (f.name != *path) continue;
                Reply rep;
                rep.content_type = "application/octet-stream";
                // Files with stored content are sent from memory. The others exist only as a seed
                // and a size, and their bytes are generated by offset when needed, so a large file
                // is never held whole.
                if (f.content) {
                    rep.body = *f.content;
                } else {
                    uint64_t seed = f.seed;
                    rep.stream_size = f.size;
                    // The lambda keeps its own copy of the seed instead of a reference to f, so it
                    // does not depend on the manifest entry once this function has returned.
                    rep.stream_fill = [seed](uint64_t off, size_t len, char* out) { synthetic_fill(seed, off, len, out); };
                }
                return rep;
            }
            return not_found("No such file in this version");
        }
    }

    // ---------- play sessions ----------
    if (seg(1, "playtime")) {
        if (n == 3 && seg(2, "start") && M == "POST") {
            auto body = parse_body(r);
            if (!body) return bad_request("Body must be a JSON object");
            auto vid = int_field(*body, "gameVersionId");
            if (!vid) return bad_request("gameVersionId is required");
            const ordered_json* v = nullptr;
            for (const auto& x : d.versions)
                if (x["id"] == *vid) v = &x;
            // The id comes from the body, not from the path, and an unknown one is answered with
            // 400.
            if (!v) return bad_request("Unknown game version");
            PlaySession ps;
            ps.id = d.next_session_id++;
            ps.version_id = *vid;
            // With id 7 the ticket starts with "ticket-7-". The random tail keeps it from being
            // predictable from the id alone.
            ps.ticket = "ticket-" + std::to_string(ps.id) + "-" + random_hex(8);
            d.sessions.push_back(ps);
            // The start is kept in a map beside the sessions, under the session id;
            // session_seconds reads it from there.
            d.session_started[ps.id] = std::chrono::steady_clock::now();
            ordered_json out;
            out["sessionId"] = ps.id;
            out["startTime"] = now_rfc3339();
            out["gameTicket"] = ps.ticket;
            return json_reply(200, out);
        }
        if (n == 4 && (seg(2, "heartbeat") || seg(2, "stop")) && M == "POST") {
            auto id = to_i64(s[3]);
            // A malformed id and an unknown one both leave ps null and get the same 404.
            PlaySession* ps = id ? session(*id) : nullptr;
            if (!ps) return not_found("Unknown play session");
            ordered_json out;
            out["sessionId"] = ps->id;
            if (s[2] == "heartbeat") {
                // A heartbeat after the stop is refused, while a second stop is still answered
                // with 200.
                if (ps->stopped) return not_found("Play session already stopped");
                ++ps->heartbeats;
                out["timestamp"] = now_rfc3339();
            } else {
                // Only the first stop adds to the play time, so a client that repeats the call is
                // not credited twice.
                if (!ps->stopped) {
                    ps->stopped = true;
                    // The session knows only its version, while play time is kept per game, so the
                    // version record supplies the game id. A game without play time so far starts
                    // from 0.
                    for (const auto& v : d.versions)
                        if (v["id"] == ps->version_id) d.playtime[v["gameId"].get<int64_t>()] += session_seconds(ps->id);
                }
                out["endTime"] = now_rfc3339();
            }
            // Shared by both answers: heartbeat and stop each report the seconds since the start.
            out["durationInSeconds"] = session_seconds(ps->id);
            return json_reply(200, out);
        }
    }

    // ---------- sign-out ----------
    if (n == 3 && seg(1, "auth") && seg(2, "logout") && M == "POST") return no_content();

    // ---------- the player ----------
    if (seg(1, "users") && seg(2, "me")) {
        if (n == 3 && M == "GET") return json_reply(200, d.user);
        if (n == 4 && seg(3, "playtime") && M == "GET") {
            ordered_json games = ordered_json::array();
            // Only games with recorded play time are listed; a game never played has no entry
            // instead of a 0.
            for (const auto& [gid, secs] : d.playtime) {
                ordered_json g;
                g["gameId"] = gid;
                const ordered_json* game = find_game_by_id(gid);
                // Play time may refer to a game that is not in the catalogue; it is then listed
                // under "?".
                g["gameName"] = game ? (*game)["name"] : ordered_json("?");
                g["totalDurationInSeconds"] = secs;
                games.push_back(g);
            }
            ordered_json out;
            out["games"] = games;
            return json_reply(200, out);
        }
        if (seg(3, "feedback")) {
            // Gives null for a malformed or unknown id, otherwise the stored entry itself, so the
            // routes below can change it in place.
            auto find = [&](const std::string& seg_id) -> Feedback* {
                auto id = to_i64(seg_id);
                if (!id) return nullptr;
                for (auto& f : d.feedback)
                    if (f.record["id"] == *id) return &f;
                return nullptr;
            };
            if (n == 4 && M == "GET") {
                ordered_json out = ordered_json::array();
                for (const auto& f : d.feedback) out.push_back(f.record);
                return json_reply(200, out);
            }
            if (n == 4 && M == "POST") {
                auto body = parse_body(r);
                if (!body) return bad_request("Body must be a JSON object");
                auto gid = int_field(*body, "gameId");
                auto text = str_field(*body, "text");
                if (!gid || !text || text->empty()) return bad_request("gameId and text are required");
                const ordered_json* g = find_game_by_id(*gid);
                if (!g) return not_found("Unknown game");
                // Stays null when versionSlug is absent or unknown; a wrong slug does not make the
                // feedback fail.
                ordered_json version_name = nullptr;
                if (auto vs = str_field(*body, "versionSlug"))
                    if (const ordered_json* v = find_version(*vs)) version_name = (*v)["name"];
                // A source that is absent or not a string becomes "LAUNCHER"; any other string is
                // stored unchecked.
                auto source = str_field(*body, "source").value_or("LAUNCHER");
                // Read once, so the record's two times and the first message's time agree exactly.
                std::string now = now_rfc3339();
                Feedback f;
                int64_t id = d.next_feedback_id++;
                f.record["id"] = id;
                f.record["gameId"] = *gid;
                f.record["gameName"] = (*g)["name"];
                f.record["versionName"] = version_name;
                f.record["operatingSystem"] = "linux";
                f.record["source"] = source;
                f.record["status"] = "NEW";
                f.record["createdAt"] = now;
                f.record["lastMessageAt"] = now;
                // The text is stored twice: here for the list and as the first message of the
                // conversation. That is why messageCount starts at 1.
                f.record["comment"] = *text;
                f.record["hasBundle"] = false;
                f.record["messageCount"] = 1;
                f.record["unreadReplies"] = 0;
                ordered_json m;
                m["id"] = d.next_message_id++;
                m["team"] = false;
                m["authorName"] = d.user["username"];
                m["body"] = *text;
                m["createdAt"] = now;
                f.messages = ordered_json::array({m});
                // Inserted at the front because the list is served in stored order, which puts the
                // newest feedback first.
                d.feedback.insert(d.feedback.begin(), f);
                ordered_json out;
                // Only the id goes back; a client that wants the whole record has to fetch it.
                out["id"] = id;
                return json_reply(200, out);
            }
            if (n >= 5) {
                // Looked up once for every route below. It may be null, and each route checks it
                // before use.
                Feedback* f = find(s[4]);
                // Reading the conversation leaves unreadReplies as it is; only the separate "read"
                // call clears it.
                if (n == 5 && M == "GET") {
                    if (!f) return not_found("Unknown feedback");
                    ordered_json out;
                    out["feedback"] = f->record;
                    out["messages"] = f->messages;
                    return json_reply(200, out);
                }
                if (n == 6 && seg(5, "messages") && M == "POST") {
                    if (!f) return not_found("Unknown feedback");
                    auto body = parse_body(r);
                    if (!body) return bad_request("Body must be a JSON object");
                    auto text = str_field(*body, "body");
                    if (!text || text->empty()) return bad_request("body is required");
                    ordered_json m;
                    m["id"] = d.next_message_id++;
                    m["team"] = false;
                    m["authorName"] = d.user["username"];
                    m["body"] = *text;
                    m["createdAt"] = now_rfc3339();
                    f->messages.push_back(m);
                    // The list serves records without their messages, so the count and the last
                    // time must be kept in step with the messages by hand.
                    f->record["messageCount"] = f->record["messageCount"].get<int64_t>() + 1;
                    f->record["lastMessageAt"] = m["createdAt"];
                    return json_reply(200, m);
                }
                if (n == 6 && seg(5, "read") && M == "POST") {
                    if (!f) return not_found("Unknown feedback");
                    f->record["unreadReplies"] = 0;
                    return no_content();
                }
            }
        }
        if (seg(3, "notifications")) {
            // Counted from the read flags on each call, so it cannot drift from them. It covers
            // all notifications, not just the page being served.
            auto unread_count = [&] {
                int64_t c = 0;
                for (const auto& x : d.notifications)
                    if (!x["read"].get<bool>()) ++c;
                return c;
            };
            if (n == 4 && M == "GET") {
                int page = 0, size = 20;
                if (!paging(r, 20, page, size)) return bad_request("Invalid page or size");
                ordered_json entries = ordered_json::array();
                // Page 2 with size 20 covers indexes 40 to 59. A page past the end gives an empty
                // list with status 200. The cast makes the product a size_t.
                for (size_t i = static_cast<size_t>(page) * size;
                     i < d.notifications.size() && i < static_cast<size_t>(page + 1) * size; ++i)
                    entries.push_back(d.notifications[i]);
                ordered_json out;
                out["entries"] = entries;
                out["unread"] = unread_count();
                out["page"] = page;
                out["size"] = size;
                // The length of the whole list, so a client can work out how many pages there are.
                out["total"] = static_cast<int64_t>(d.notifications.size());
                return json_reply(200, out);
            }
            if (n == 5 && seg(4, "unread") && M == "GET") {
                ordered_json out;
                out["unread"] = unread_count();
                return json_reply(200, out);
            }
            if (n == 5 && seg(4, "read") && M == "POST") {
                std::optional<int64_t> gid;
                if (auto g = r.q("gameId")) {
                    gid = to_i64(*g);
                    // A malformed gameId is refused rather than ignored; ignoring it would drop
                    // the filter and mark the notifications of every game as read.
                    if (!gid) return bad_request("Invalid gameId");
                }
                std::vector<std::string> kinds;
                // Goes through all query pairs because kind may be repeated: "kind=A&kind=B" marks
                // both kinds.
                for (const auto& [k, v] : r.query)
                    if (k == "kind") kinds.push_back(v);
                for (auto& x : d.notifications) {
                    // The two filters narrow each other: with both given, an entry must match the
                    // game and one of the kinds. With neither, everything is marked.
                    if (gid && x["gameId"] != *gid) continue;
                    if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), x["kind"].get<std::string>()) == kinds.end())
                        continue;
                    x["read"] = true;
                }
                return no_content();
            }
            if (n == 6 && seg(5, "read") && M == "POST") {
                auto id = to_i64(s[4]);
                // A malformed id leaves id empty, matches nothing and ends in the 404 below.
                for (auto& x : d.notifications)
                    if (id && x["id"] == *id) {
                        x["read"] = true;
                        return no_content();
                    }
                return not_found("Unknown notification");
            }
        }
    }

    // ---------- public pages ----------
    if (seg(1, "public") && seg(2, "games") && n >= 5 && M == "GET") {
        const std::string& slug = s[3];
        // Checked once here for news, roadmap and forum alike.
        if (!public_game(slug)) return not_found("No public page for this game");
        if (n == 5 && seg(4, "news")) {
            int page = 0, size = 10;
            if (!paging(r, 10, page, size)) return bad_request("Invalid page or size");
            // The index operator creates an empty list for a game without news, so the answer is
            // an empty page and not a 404.
            const auto& all = d.news[slug];
            ordered_json entries = ordered_json::array();
            for (size_t i = static_cast<size_t>(page) * size; i < all.size() && i < static_cast<size_t>(page + 1) * size; ++i)
                entries.push_back(all[i]);
            ordered_json out;
            out["entries"] = entries;
            out["page"] = page;
            out["size"] = size;
            out["total"] = static_cast<int64_t>(all.size());
            return json_reply(200, out);
        }
        if (n == 6 && seg(4, "news")) {
            auto& posts = d.news_posts[slug];
            auto it = posts.find(s[5]);
            if (it == posts.end()) return not_found("Unknown news post");
            return json_reply(200, it->second);
        }
        if (n == 5 && seg(4, "roadmap")) {
            // Unlike the news list, a missing roadmap is a 404, and find adds no entry to the map.
            auto it = d.roadmaps.find(slug);
            if (it == d.roadmaps.end()) return not_found("No roadmap");
            return json_reply(200, it->second);
        }
        if (n == 5 && seg(4, "forum")) {
            ordered_json cats = ordered_json::array();
            for (const auto& c : d.categories)
                if (c.game_slug == slug) cats.push_back(category_json(c));
            // Collects pointers, so sorting moves neither the threads nor their texts and the
            // stored order stays as it is.
            std::vector<const ForumThread*> list;
            for (const auto& t : d.threads)
                if (t.game_slug == slug) list.push_back(&t);
            std::stable_sort(list.begin(), list.end(),
                             [](auto* a, auto* b) { return a->last_activity_at > b->last_activity_at; });
            ordered_json latest = ordered_json::array();
            // The overview shows at most five threads, taken from all categories of the game by
            // latest activity. Pinned threads get no preference here.
            for (size_t i = 0; i < list.size() && i < 5; ++i) latest.push_back(summary_json(*list[i]));
            ordered_json out;
            out["categories"] = cats;
            out["latest"] = latest;
            return json_reply(200, out);
        }
        if (n == 7 && seg(4, "forum") && seg(5, "categories")) {
            const ForumCategory* c = category(slug, s[6]);
            if (!c) return not_found("Unknown category");
            int page = 0, size = 20;
            if (!paging(r, 20, page, size)) return bad_request("Invalid page or size");
            // An unknown sort is not refused: it orders by activity, and the answer repeats the
            // value as sent.
            std::string sort = r.q("sort").value_or("activity");
            std::vector<const ForumThread*> list;
            for (const auto& t : d.threads)
                if (t.game_slug == slug && t.category == c->slug) list.push_back(&t);
            // Pinned threads come first under every sort, so a pinned thread with 1 vote stands
            // above an unpinned one with 50. Ties keep the stored order, which keeps pages
            // consistent between requests while the data is unchanged.
            std::stable_sort(list.begin(), list.end(), [&](auto* a, auto* b) {
                if (a->pinned != b->pinned) return a->pinned;
                if (sort == "votes" || sort == "top") return a->vote_count > b->vote_count;
                if (sort == "newest") return a->created_at > b->created_at;
                return a->last_activity_at > b->last_activity_at;
            });
            ordered_json threads = ordered_json::array();
            for (size_t i = static_cast<size_t>(page) * size; i < list.size() && i < static_cast<size_t>(page + 1) * size; ++i)
                threads.push_back(summary_json(*list[i]));
            ordered_json out;
            out["category"] = category_json(*c);
            out["threads"] = threads;
            out["sort"] = sort;
            out["page"] = page;
            out["size"] = size;
            out["total"] = static_cast<int64_t>(list.size());
            return json_reply(200, out);
        }
    }

    // ---------- signed-in forum ----------
    if (seg(1, "community") && seg(2, "games") && n >= 5 && seg(4, "forum")) {
        const std::string& slug = s[3];
        if (!public_game(slug)) return not_found("No forum for this game");
        if (n == 6 && seg(5, "me") && M == "GET") {
            auto it = d.forum_me.find(slug);
            // Here a missing entry is a 404, whereas can_write takes the same gap as permission to
            // write.
            if (it == d.forum_me.end()) return not_found("No forum for this game");
            return json_reply(200, it->second);
        }
        // Checks that the reported post exists, then answers without storing anything; a test sees
        // the report through the recorded request.
        if (n == 6 && seg(5, "reports") && M == "POST") {
            auto body = parse_body(r);
            if (!body) return bad_request("Body must be a JSON object");
            auto reason = str_field(*body, "reason");
            static const std::set<std::string> reasons{"SPAM", "OFFENSIVE", "ILLEGAL", "OTHER"};
            if (!reason || !reasons.count(*reason)) return bad_request("Invalid reason");
            auto tid = int_field(*body, "threadId");
            auto rid = int_field(*body, "replyId");
            if (!tid && !rid) return bad_request("threadId or replyId is required");
            // With only threadId the thread itself must exist. With only replyId the reply may be
            // in any thread of this game. With both, the reply must be in that very thread.
            bool found = false;
            for (const auto& t : d.threads) {
                if (t.game_slug != slug) continue;
                if (tid && !rid && t.id == *tid) found = true;
                if (rid && (!tid || t.id == *tid))
                    for (const auto& rp : t.replies)
                        if (rp.id == *rid) found = true;
            }
            if (!found) return not_found("Unknown post");
            return no_content();
        }
        if (n == 6 && seg(5, "threads") && M == "POST") {
            auto body = parse_body(r);
            if (!body) return bad_request("Body must be a JSON object");
            auto cat = str_field(*body, "category");
            auto title = str_field(*body, "title");
            auto text = str_field(*body, "body");
            // The checks run from 400 for missing text through 404 for an unknown category to 403
            // for a blocked player, so a blocked player still learns of a malformed request first.
            if (!cat || !title || !text || title->empty() || text->empty())
                return bad_request("category, title and body are required");
            if (!category(slug, *cat)) return not_found("Unknown category");
            if (!can_write(slug)) return forbidden("blocked", "The author is blocked in this forum");
            ForumThread t;
            t.id = d.next_thread_id++;
            t.game_slug = slug;
            // Built from the id, not from the title: id 120 gives "thread-120".
            t.slug = "thread-" + std::to_string(t.id);
            t.category = *cat;
            t.title = *title;
            t.body = *text;
            t.author_name = d.user["username"].get<std::string>();
            t.created_at = now_rfc3339();
            // Equal to the creation time, so a new thread counts as active from the start and
            // sorts accordingly.
            t.last_activity_at = t.created_at;
            // This flag is what lets the edit and delete routes accept the thread later.
            t.mine = true;
            // Only threads in an IDEAS category get a status; elsewhere it stays unset and is
            // served as null.
            if (const ForumCategory* c = category(slug, *cat); c && c->kind == "IDEAS") t.idea_status = "OPEN";
            d.threads.push_back(t);
            return json_reply(200, detail_json(d.threads.back()));
        }
        if (n >= 7 && seg(5, "threads")) {
            auto tid = to_i64(s[6]);
            ForumThread* t = tid ? thread(slug, *tid) : nullptr;
            // Applies to every route below a thread, so an unknown thread is a 404 before rights
            // or body are looked at.
            if (!t) return not_found("Unknown thread");
            if (n == 7 && M == "GET") {
                int page = 0, size = 20;
                if (!paging(r, 20, page, size)) return bad_request("Invalid page");
                ordered_json replies = ordered_json::array();
                // Replies are paged in stored order, and new ones are appended, so a fresh reply
                // lands on the last page.
                for (size_t i = static_cast<size_t>(page) * size;
                     i < t->replies.size() && i < static_cast<size_t>(page + 1) * size; ++i)
                    replies.push_back(reply_json(t->replies[i]));
                ordered_json viewer;
                bool writable = can_write(slug);
                viewer["canReply"] = writable && !t->locked;
                // The lock wins over the block: a blocked player in a locked thread is told
                // "locked". The reason is null exactly when canReply is true.
                viewer["cannotReplyReason"] = t->locked ? ordered_json("locked") : writable ? ordered_json(nullptr)
                                                                                           : ordered_json("blocked");
                viewer["canVote"] = is_idea(*t);
                viewer["voted"] = t->voted;
                ordered_json out;
                out["thread"] = detail_json(*t);
                out["replies"] = replies;
                out["page"] = page;
                out["size"] = size;
                out["total"] = static_cast<int64_t>(t->replies.size());
                out["viewer"] = viewer;
                return json_reply(200, out);
            }
            if (n == 7 && M == "PATCH") {
                // Authorship is checked before the lock, so somebody else's locked thread answers
                // 403 and not 409.
                if (!t->mine) return forbidden("not_author", "Only the author may edit this thread");
                if (t->locked) return conflict("locked", "The thread is locked");
                auto body = parse_body(r);
                if (!body) return bad_request("Body must be a JSON object");
                auto title = str_field(*body, "title");
                auto text = str_field(*body, "body");
                // Both fields are checked before either is written, so an empty body cannot leave
                // a half-applied edit with a new title. A field that is absent keeps its old
                // value.
                if ((title && title->empty()) || (text && text->empty())) return bad_request("Empty title or body");
                if (title) t->title = *title;
                if (text) t->body = *text;
                // Only the edit time moves. last_activity_at stays, so editing does not push the
                // thread up the lists.
                t->edited_at = now_rfc3339();
                return json_reply(200, detail_json(*t));
            }
            if (n == 7 && M == "DELETE") {
                if (!t->mine) return forbidden("not_author", "Only the author may delete this thread");
                // Copied first because remove_if moves elements within the container t points
                // into; reading t->id during the removal could yield another thread's id.
                int64_t id = t->id;
                d.threads.erase(std::remove_if(d.threads.begin(), d.threads.end(),
                                               [&](const ForumThread& x) { return x.game_slug == slug && x.id == id; }),
                                d.threads.end());
                return no_content();
            }
            if (n == 8 && seg(7, "vote") && (M == "PUT" || M == "DELETE")) {
                if (!is_idea(*t)) return bad_request("Only ideas take votes");
                // A finished or declined idea refuses both directions, so a vote cannot be
                // withdrawn either.
                if (t->idea_status && (*t->idea_status == "DONE" || *t->idea_status == "DECLINED"))
                    return conflict("closed", "Voting on this idea is closed");
                bool want = M == "PUT";
                // Only a change of state moves the count. From 7 votes, PUT gives 8, a second PUT
                // still 8, and DELETE goes back to 7.
                if (want != t->voted) {
                    t->voted = want;
                    t->vote_count += want ? 1 : -1;
                }
                ordered_json out;
                out["voteCount"] = t->vote_count;
                out["voted"] = t->voted;
                return json_reply(200, out);
            }
            if (n == 8 && seg(7, "replies") && M == "POST") {
                // Lock before block, the same order in which the viewer object gives its reason.
                if (t->locked) return conflict("locked", "The thread is locked");
                if (!can_write(slug)) return forbidden("blocked", "The author is blocked in this forum");
                auto body = parse_body(r);
                if (!body) return bad_request("Body must be a JSON object");
                auto text = str_field(*body, "body");
                if (!text || text->empty()) return bad_request("body is required");
                ForumReply rp;
                rp.id = d.next_reply_id++;
                rp.author_name = d.user["username"].get<std::string>();
                rp.body = *text;
                rp.created_at = now_rfc3339();
                rp.mine = true;
                t->replies.push_back(rp);
                // A reply counts as activity: it moves the thread up in lists sorted that way and
                // shows in its category's lastActivityAt.
                t->last_activity_at = rp.created_at;
                return json_reply(200, reply_json(rp));
            }
            if (n == 9 && seg(7, "replies")) {
                auto rid = to_i64(s[8]);
                // A malformed reply id matches no reply, so it ends in the same 404 as an unknown
                // one. Only replies of this thread are searched.
                auto it = std::find_if(t->replies.begin(), t->replies.end(),
                                       [&](const ForumReply& x) { return rid && x.id == *rid; });
                if (it == t->replies.end()) return not_found("Unknown reply");
                if (M == "PATCH") {
                    if (!it->mine) return forbidden("not_author", "Only the author may edit this reply");
                    if (t->locked) return conflict("locked", "The thread is locked");
                    auto body = parse_body(r);
                    if (!body) return bad_request("Body must be a JSON object");
                    auto text = str_field(*body, "body");
                    if (!text || text->empty()) return bad_request("body is required");
                    it->body = *text;
                    // The thread's own times are left alone when a reply is edited.
                    it->edited_at = now_rfc3339();
                    return json_reply(200, reply_json(*it));
                }
                if (M == "DELETE") {
                    if (!it->mine) return forbidden("not_author", "Only the author may delete this reply");
                    // The iterator is invalid after this, so nothing may read the reply any more.
                    // Reply counts follow by themselves, since they are taken from the list's
                    // size.
                    t->replies.erase(it);
                    return no_content();
                }
            }
        }
    }

    // A known path with a method no branch handles can also end here, so it gets a 404 instead of
    // a 405.
    return not_found("No such route");
}

}  // namespace fake
