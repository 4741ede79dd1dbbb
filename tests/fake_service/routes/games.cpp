// The account's games and their versions.
#include "fake_service/routes/router.hpp"

#include <algorithm>

namespace fake {

void add_games_routes(Router& router) {
    router.add("GET", "/api/games", [](Data& d, const Request&, const Params&) {
        ordered_json out = ordered_json::array();
        // The catalogue holds locked games too, so the account filter is applied here; catalogue
        // order is kept.
        for (const auto& g : d.catalogue)
            if (is_unlocked(d, g["id"].get<int64_t>())) out.push_back(g);
        return json_reply(200, out);
    });

    router.add("GET", "/api/games/versions", [](Data& d, const Request& r, const Params&) {
        // Only os is mandatory. A missing architecture or channel stays an empty optional and its
        // check below is skipped.
        auto os = r.q("os");
        if (!os) return bad_request("Query parameter os is required");
        auto arch = r.q("architecture");
        auto channel = r.q("channel");
        // The newest version of each game and channel that fits the filters.
        std::map<std::pair<int64_t, std::string>, const ordered_json*> newest;
        for (const auto& v : d.versions) {
            if (!is_unlocked(d, v["gameId"].get<int64_t>())) continue;
            if (v["operatingSystem"] != *os) continue;
            if (arch && v["architecture"] != *arch) continue;
            if (channel && v["channel"] != *channel) continue;
            // Architecture is not part of the key: without that filter, two builds of one game and
            // channel for different architectures compete and only the newer one is answered.
            auto key = std::make_pair(v["gameId"].get<int64_t>(), v["channel"].get<std::string>());
            // The map creates a null slot the first time a key is seen, so the first fitting
            // version always goes in. After that only a strictly later createdAt replaces it:
            // versions stamped 10:00, 12:00 and 11:00 on one day leave the 12:00 one, and a tie
            // keeps the one stored first.
            auto& slot = newest[key];
            if (!slot || v["createdAt"].get<std::string>() > (*slot)["createdAt"].get<std::string>()) slot = &v;
        }
        ordered_json out = ordered_json::array();
        // The map iterates by key, so the answer is sorted by game id and then by channel name,
        // not by date.
        for (const auto& [k, v] : newest) out.push_back(*v);
        return json_reply(200, out);
    });

    router.add("GET", "/api/games/versions/{slug}/authorize", [](Data& d, const Request&, const Params& p) {
        const ordered_json* v = find_version(d, p["slug"]);
        // The null check has to come before the account check, which reads the game id through the
        // pointer.
        if (!v) return not_found("Unknown version");
        if (!is_unlocked(d, (*v)["gameId"].get<int64_t>())) return forbidden("forbidden", "Game not on this account");
        ordered_json out;
        out["username"] = d.user["username"];
        out["version"] = *v;
        return json_reply(200, out);
    });

    router.add("POST", "/api/games/unlock", [](Data& d, const Request& r, const Params&) {
        auto body = parse_body(r);
        if (!body) return bad_request("Body must be a JSON object");
        auto code = str_field(*body, "code");
        if (!code) return bad_request("code is required");
        // This fixed code is tested before the lookup, so it gets the code_used error whether or
        // not unlock_codes contains it.
        if (*code == kUsedUnlockCode) return error_reply(400, "code_used", "This access code was already redeemed");
        auto it = d.unlock_codes.find(*code);
        if (it == d.unlock_codes.end()) return not_found("Unknown access code");
        // The entry in unlock_codes is left in place, so sending the same code again follows the
        // same path and gets the same kind of answer.
        d.unlocked.insert(it->second);
        ordered_json out;
        out["game"] = *find_game_by_id(d, it->second);
        // Takes the first live linux version in stored order, without comparing dates. If the game
        // has none, the answer has no version key.
        for (const auto& v : d.versions)
            if (v["gameId"] == it->second && v["channel"] == "live" && v["operatingSystem"] == "linux") {
                out["version"] = v;
                break;
            }
        return json_reply(200, out);
    });

    router.add("GET", "/api/games/{id}/versions/history", [](Data& d, const Request& r, const Params& p) {
        auto gid = to_i64(p["id"]);
        // An id that does not parse is answered as if no route matched, while a number without a
        // game gets the not-found reply below.
        if (!gid) return no_route();
        if (!find_game_by_id(d, *gid)) return not_found("Unknown game");
        if (!is_unlocked(d, *gid)) return forbidden("forbidden", "Game not on this account");
        auto os = r.q("os");
        auto channel = r.q("channel");
        if (!os || !channel) return bad_request("Query parameters os and channel are required");
        auto arch = r.q("architecture");
        // Collects pointers so that sorting moves no JSON records; they stay valid because the
        // handler never changes d.versions.
        std::vector<const ordered_json*> list;
        for (const auto& v : d.versions)
            if (v["gameId"] == *gid && v["operatingSystem"] == *os && v["channel"] == *channel &&
                (!arch || v["architecture"] == *arch))
                list.push_back(&v);
        // Newest first by comparing the timestamps as text; the stable sort keeps versions with
        // equal stamps in stored order.
        std::stable_sort(list.begin(), list.end(), [](const ordered_json* a, const ordered_json* b) {
            return (*a)["createdAt"].get<std::string>() > (*b)["createdAt"].get<std::string>();
        });
        ordered_json out = ordered_json::array();
        for (auto* v : list) out.push_back(*v);
        return json_reply(200, out);
    });
}

}  // namespace fake
