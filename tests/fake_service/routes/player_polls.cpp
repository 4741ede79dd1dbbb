// Polls of a game for the signed-in player; results show once answered or closed, as the poll says.
#include "fake_service/routes/router.hpp"

namespace fake {

namespace {

// Copies the record key by key instead of whole, because results has to be slotted in at a fixed
// place. Votes and participants live outside the record, so they reach the answer only through
// this step.
ordered_json poll_json(const Poll& p) {
    const ordered_json& j = p.record;
    std::string vis = j["resultsVisibility"].get<std::string>();
    // One condition is enough. An AFTER_CLOSE poll that is answered but still open hides its
    // results; once open is false they show. With other visibility values, only results_always
    // shows them.
    bool show = p.results_always || (vis == "AFTER_ANSWER" && j["answered"].get<bool>()) ||
                (vis == "AFTER_CLOSE" && !j["open"].get<bool>());
    ordered_json out;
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
                // An option without a tally is reported with 0 votes rather than left out.
                v["votes"] = vit == p.votes.end() ? 0 : vit->second;
                res["options"].push_back(v);
            }
            out["results"] = res;  // its declared place is just before resultsVisibility
        }
        out[it.key()] = it.value();
    }
    return out;
}

// The game of a polls route: a reply when it is unknown or not on the account.
std::optional<Reply> refuse_game(const Data& d, int64_t gid) {
    // Existence comes first, so an unknown id is told apart from a game that exists but is locked.
    if (!find_game_by_id(d, gid)) return not_found("Unknown game");
    if (!is_unlocked(d, gid)) return forbidden("forbidden", "Game not on this account");
    return std::nullopt;
}

// The scan runs to the end, so if a game had two polls with one key, the later one would be
// returned. The pointer leads into d.polls, which lets callers change the poll in place.
Poll* find_poll(Data& d, int64_t gid, const std::string& key) {
    Poll* p = nullptr;
    for (auto& x : d.polls)
        if (x.game_id == gid && x.record["key"] == key) p = &x;
    return p;
}

}  // namespace

void add_player_polls_routes(Router& router) {
    router.add("GET", "/api/games/{id}/polls", [](Data& d, const Request&, const Params& p) {
        auto gid = to_i64(p["id"]);
        if (!gid) return no_route();
        if (auto refused = refuse_game(d, *gid)) return *refused;
        ordered_json out = ordered_json::array();
        // Closed, answered and dismissed polls are listed too, with their flags in the record.
        for (const auto& poll : d.polls)
            if (poll.game_id == *gid) out.push_back(poll_json(poll));
        return json_reply(200, out);
    });

    router.add("POST", "/api/games/{id}/polls/{key}/dismiss", [](Data& d, const Request&, const Params& p) {
        auto gid = to_i64(p["id"]);
        if (!gid) return no_route();
        if (auto refused = refuse_game(d, *gid)) return *refused;
        Poll* poll = find_poll(d, *gid, p["key"]);
        if (!poll) return not_found("Unknown poll");
        // Sets just this flag: votes and the answered state stay as they are, and a dismissed poll
        // can still be answered.
        poll->record["dismissed"] = true;
        return no_content();
    });

    router.add("POST", "/api/games/{id}/polls/{key}/answer", [](Data& d, const Request& r, const Params& p) {
        auto gid = to_i64(p["id"]);
        if (!gid) return no_route();
        if (auto refused = refuse_game(d, *gid)) return *refused;
        Poll* poll = find_poll(d, *gid, p["key"]);
        if (!poll) return not_found("Unknown poll");
        // The poll's state is checked before the body is read, and closed comes before answered,
        // so a poll that is both is reported as closed.
        if (!poll->record["open"].get<bool>()) return conflict("closed", "The poll is closed");
        if (poll->record["answered"].get<bool>()) return conflict("answered", "Already answered");
        auto body = parse_body(r);
        if (!body) return bad_request("Body must be a JSON object");
        auto opts = body->find("options");
        if (opts == body->end() || !opts->is_array() || opts->empty()) return bad_request("Choose at least one option");
        if (poll->record["kind"] == "SINGLE" && opts->size() > 1) return bad_request("Only one option allowed");
        // The whole list is checked before anything is counted, so a refused answer leaves no
        // partial votes behind. An option counts as known only if votes has its key, so votes
        // needs an entry for every option from the start, even at 0.
        for (const auto& o : *opts)
            if (!o.is_string() || !poll->votes.count(o.get<std::string>())) return bad_request("Unknown option");
        for (const auto& o : *opts) ++poll->votes[o.get<std::string>()];
        // Goes up once per answer, not per option: picking two different options adds two votes
        // but one participant.
        ++poll->participants;
        poll->record["answered"] = true;
        // Built after the flag and tallies are updated, so an AFTER_ANSWER poll shows its results
        // right away, with this vote included.
        return json_reply(200, poll_json(*poll));
    });
}

}  // namespace fake
