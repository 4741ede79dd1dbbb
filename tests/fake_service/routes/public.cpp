// The public pages of a game: news and roadmap, readable without signing in.
#include "fake_service/routes/router.hpp"

namespace fake {

// No handler here looks at the account or its unlocked games; public_game alone decides whether a
// slug is answered, so a new route needs that check first.
void add_public_routes(Router& router) {
    router.add("GET", "/api/public/games/{slug}/news", [](Data& d, const Request& r, const Params& p) {
        const std::string& slug = p["slug"];
        if (!public_game(d, slug)) return not_found("No public page for this game");
        int page = 0, size = 10;
        if (!paging(r, 10, page, size)) return bad_request("Invalid page or size");
        // A public game without news gives an empty list with a total of 0, not an error.
        const auto& all = d.news[slug];
        ordered_json out;
        out["entries"] = page_of(all, page, size, [](const ordered_json& e) { return e; });
        out["page"] = page;
        out["size"] = size;
        // Counts all entries, not those on this page, so a client can work out how many pages
        // there are.
        out["total"] = static_cast<int64_t>(all.size());
        return json_reply(200, out);
    });

    router.add("GET", "/api/public/games/{slug}/news/{post}", [](Data& d, const Request&, const Params& p) {
        const std::string& slug = p["slug"];
        if (!public_game(d, slug)) return not_found("No public page for this game");
        // Full posts are stored apart from the entries of the list route, so a listed post can be
        // opened only if it is present here as well.
        auto& posts = d.news_posts[slug];
        auto it = posts.find(p["post"]);
        if (it == posts.end()) return not_found("Unknown news post");
        return json_reply(200, it->second);
    });

    router.add("GET", "/api/public/games/{slug}/roadmap", [](Data& d, const Request&, const Params& p) {
        const std::string& slug = p["slug"];
        if (!public_game(d, slug)) return not_found("No public page for this game");
        // Using find leaves the map unchanged and tells a game without a roadmap from one whose
        // roadmap is empty.
        auto it = d.roadmaps.find(slug);
        if (it == d.roadmaps.end()) return not_found("No roadmap");
        return json_reply(200, it->second);
    });
}

}  // namespace fake
