// The forum of a game as anyone may read it.
#include "fake_service/routes/forum.hpp"

#include <algorithm>

namespace fake {

void add_public_forum_routes(Router& router) {
    router.add("GET", "/api/public/games/{slug}/forum", [](Data& d, const Request&, const Params& p) {
        const std::string& slug = p["slug"];
        if (!public_game(d, slug)) return not_found("No public page for this game");
        ordered_json cats = ordered_json::array();
        // category_json scans all threads again for each category, so the work grows with
        // categories times threads.
        for (const auto& c : d.categories)
            if (c.game_slug == slug) cats.push_back(category_json(d, c));
        std::vector<const ForumThread*> list;
        for (const auto& t : d.threads)
            if (t.game_slug == slug) list.push_back(&t);
        // Orders by latest activity across all categories. Pinned threads get no preference here,
        // unlike in the category route.
        std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->last_activity_at > b->last_activity_at; });
        ordered_json out;
        out["categories"] = cats;
        // Always the first page of five, so a forum with fewer threads simply lists them all.
        out["latest"] = page_of(list, 0, 5, [](const ForumThread* t) { return summary_json(*t); });
        return json_reply(200, out);
    });

    router.add("GET", "/api/public/games/{slug}/forum/categories/{category}", [](Data& d, const Request& r, const Params& p) {
        const std::string& slug = p["slug"];
        if (!public_game(d, slug)) return not_found("No public page for this game");
        const ForumCategory* c = find_category(d, slug, p["category"]);
        if (!c) return not_found("Unknown category");
        int page = 0, size = 20;
        if (!paging(r, 20, page, size)) return bad_request("Invalid page or size");
        // An unknown value is not refused: it falls through to activity order below and is echoed
        // back as it was sent.
        std::string sort = r.q("sort").value_or("activity");
        std::vector<const ForumThread*> list;
        for (const auto& t : d.threads)
            if (t.game_slug == slug && t.category == c->slug) list.push_back(&t);
        // Pinned threads come first under every sort, so a pinned one with 1 vote stands above an
        // unpinned one with 50. The chosen sort decides only between threads with equal pinning.
        // The comparisons must stay strict, as std::stable_sort requires; ties keep stored order.
        std::stable_sort(list.begin(), list.end(), [&](auto* a, auto* b) {
            if (a->pinned != b->pinned) return a->pinned;
            if (sort == "votes" || sort == "top") return a->vote_count > b->vote_count;
            if (sort == "newest") return a->created_at > b->created_at;
            return a->last_activity_at > b->last_activity_at;
        });
        ordered_json out;
        // Its threadCount equals total below, because both select threads by the same game and
        // category.
        out["category"] = category_json(d, *c);
        out["threads"] = page_of(list, page, size, [](const ForumThread* t) { return summary_json(*t); });
        out["sort"] = sort;
        out["page"] = page;
        out["size"] = size;
        out["total"] = static_cast<int64_t>(list.size());
        return json_reply(200, out);
    });
}

}  // namespace fake
