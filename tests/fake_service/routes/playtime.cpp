// Play sessions and the playtime they add up to.
#include "fake_service/routes/router.hpp"

namespace fake {

namespace {

PlaySession* find_session(Data& d, int64_t id) {
    for (auto& p : d.sessions)
        if (p.id == id) return &p;
    return nullptr;
}

// Measures from the start to now in whole seconds, cutting off fractions: 59.9 seconds give 59.
// The steady clock is unaffected by changes to the system time. A session with no recorded start
// gives 0.
int session_seconds(const Data& d, int64_t id) {
    auto it = d.session_started.find(id);
    if (it == d.session_started.end()) return 0;
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - it->second).count());
}

// heartbeat and stop
Reply session_call(Data& d, const Params& p, bool stop) {
    auto id = to_i64(p["id"]);
    // An id that does not parse is treated like an unknown session.
    PlaySession* ps = id ? find_session(d, *id) : nullptr;
    if (!ps) return not_found("Unknown play session");
    ordered_json out;
    out["sessionId"] = ps->id;
    if (!stop) {
        // After a stop, heartbeats get a not-found reply and are no longer counted.
        if (ps->stopped) return not_found("Play session already stopped");
        ++ps->heartbeats;
        out["timestamp"] = now_rfc3339();
    } else {
        // The flag makes sure a session's time is added just once; a repeated stop still gets a
        // normal answer.
        if (!ps->stopped) {
            ps->stopped = true;
            // The session knows only its version, so the game is found through it. Playtime is
            // kept per game: sessions of 120 and 60 seconds on two versions of one game add up to
            // 180.
            for (const auto& v : d.versions)
                if (v["id"] == ps->version_id) d.playtime[v["gameId"].get<int64_t>()] += session_seconds(d, ps->id);
        }
        out["endTime"] = now_rfc3339();
    }
    out["durationInSeconds"] = session_seconds(d, ps->id);
    return json_reply(200, out);
}

}  // namespace

void add_playtime_routes(Router& router) {
    router.add("GET", "/api/users/me/playtime", [](Data& d, const Request&, const Params&) {
        ordered_json games = ordered_json::array();
        for (const auto& [gid, secs] : d.playtime) {
            ordered_json g;
            g["gameId"] = gid;
            const ordered_json* game = find_game_by_id(d, gid);
            // Playtime can name a game the catalogue lacks, hence the placeholder. It is wrapped
            // in ordered_json so that both branches have the same type.
            g["gameName"] = game ? (*game)["name"] : ordered_json("?");
            g["totalDurationInSeconds"] = secs;
            games.push_back(g);
        }
        ordered_json out;
        out["games"] = games;
        return json_reply(200, out);
    });

    router.add("POST", "/api/playtime/start", [](Data& d, const Request& r, const Params&) {
        auto body = parse_body(r);
        if (!body) return bad_request("Body must be a JSON object");
        auto vid = int_field(*body, "gameVersionId");
        if (!vid) return bad_request("gameVersionId is required");
        // Matched by numeric id, not by slug. An id without a version is answered as a bad
        // request, not as not found.
        const ordered_json* v = nullptr;
        for (const auto& x : d.versions)
            if (x["id"] == *vid) v = &x;
        if (!v) return bad_request("Unknown game version");
        PlaySession ps;
        ps.id = d.next_session_id++;
        ps.version_id = *vid;
        // The session id inside the ticket keeps tickets distinct even if two random parts were
        // equal.
        ps.ticket = "ticket-" + std::to_string(ps.id) + "-" + random_hex(8);
        d.sessions.push_back(ps);
        // The start time is kept apart from the session, under its id. Without this entry
        // session_seconds would report 0 and the stop would add no playtime.
        d.session_started[ps.id] = std::chrono::steady_clock::now();
        ordered_json out;
        out["sessionId"] = ps.id;
        out["startTime"] = now_rfc3339();
        out["gameTicket"] = ps.ticket;
        return json_reply(200, out);
    });

    // Both routes share session_call, and the last argument chooses between heartbeat and stop.
    router.add("POST", "/api/playtime/heartbeat/{id}",
               [](Data& d, const Request&, const Params& p) { return session_call(d, p, false); });
    router.add("POST", "/api/playtime/stop/{id}",
               [](Data& d, const Request&, const Params& p) { return session_call(d, p, true); });
}

}  // namespace fake
