// The player's notifications, newest first.
#include "fake_service/routes/router.hpp"

#include <algorithm>

namespace fake {

namespace {

// Counts over the whole list, so the list route and the unread route agree whichever page is asked
// for.
int64_t unread_count(const Data& d) {
    int64_t c = 0;
    for (const auto& x : d.notifications)
        if (!x["read"].get<bool>()) ++c;
    return c;
}

}  // namespace

void add_notifications_routes(Router& router) {
    router.add("GET", "/api/users/me/notifications", [](Data& d, const Request& r, const Params&) {
        int page = 0, size = 20;
        if (!paging(r, 20, page, size)) return bad_request("Invalid page or size");
        ordered_json out;
        // Slices the list in its stored order. Nothing is sorted here, so newest first relies on
        // how d.notifications is filled.
        out["entries"] = page_of(d.notifications, page, size, [](const ordered_json& x) { return x; });
        out["unread"] = unread_count(d);
        out["page"] = page;
        out["size"] = size;
        // Like unread, this covers the full list: with 45 notifications, a page of 20 still
        // reports 45.
        out["total"] = static_cast<int64_t>(d.notifications.size());
        return json_reply(200, out);
    });

    router.add("GET", "/api/users/me/notifications/unread", [](Data& d, const Request&, const Params&) {
        ordered_json out;
        out["unread"] = unread_count(d);
        return json_reply(200, out);
    });

    router.add("POST", "/api/users/me/notifications/read", [](Data& d, const Request& r, const Params&) {
        // An empty gid means no filter by game. One that is given but does not parse is refused
        // before any notification is marked, rather than widening the request to all games.
        std::optional<int64_t> gid;
        if (auto g = r.q("gameId")) {
            gid = to_i64(*g);
            if (!gid) return bad_request("Invalid gameId");
        }
        std::vector<std::string> kinds;
        // Walks the query pairs instead of asking for one value, so that several kinds can be
        // collected.
        for (const auto& [k, v] : r.query)
            if (k == "kind") kinds.push_back(v);
        for (auto& x : d.notifications) {
            // Both filters must let a notification through; with neither given, all of them are
            // marked.
            if (gid && x["gameId"] != *gid) continue;
            if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), x["kind"].get<std::string>()) == kinds.end())
                continue;
            x["read"] = true;
        }
        return no_content();
    });

    router.add("POST", "/api/users/me/notifications/{id}/read", [](Data& d, const Request&, const Params& p) {
        // An id that does not parse matches nothing in the loop and ends in the not-found reply.
        // Marking one that is already read succeeds again.
        auto id = to_i64(p["id"]);
        for (auto& x : d.notifications)
            if (id && x["id"] == *id) {
                x["read"] = true;
                return no_content();
            }
        return not_found("Unknown notification");
    });
}

}  // namespace fake
