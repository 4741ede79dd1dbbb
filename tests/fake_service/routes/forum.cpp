/*
 * Looks up forum categories and threads inside Data and turns them, with replies, into JSON
 * records. The lookups scan linearly and return pointers to the stored objects, so a result lasts
 * only as long as its container is left unchanged, and null means no match. The JSON builders only
 * read. Since ordered_json keeps insertion order, the order of the assignments is the order of the
 * keys in the answer.
 */
#include "fake_service/routes/forum.hpp"

namespace fake {

namespace {

ordered_json author_json(const std::optional<std::string>& name, bool team) {
    ordered_json a;
    a["name"] = or_null(name);
    a["team"] = team;
    return a;
}

}  // namespace

// Slug and game must both match, so two games can each have a category with the same slug.
const ForumCategory* find_category(const Data& d, const std::string& game, const std::string& slug) {
    for (const auto& c : d.categories)
        if (c.game_slug == game && c.slug == slug) return &c;
    return nullptr;
}

ForumThread* find_thread(Data& d, const std::string& game, int64_t id) {
    for (auto& t : d.threads)
        if (t.game_slug == game && t.id == id) return &t;
    return nullptr;
}

// A thread whose category can't be found counts as no idea, which agrees with the DISCUSSION
// fallback in detail_json.
bool is_idea(const Data& d, const ForumThread& t) {
    const ForumCategory* c = find_category(d, t.game_slug, t.category);
    return c && c->kind == "IDEAS";
}

ordered_json category_json(const Data& d, const ForumCategory& c) {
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
            // Timestamps are compared as text, which gives time order only while they share one
            // fixed format. With no matching thread, last stays empty and the count is 0.
            if (!last || t.last_activity_at > *last) last = t.last_activity_at;
        }
    j["threadCount"] = count;
    j["lastActivityAt"] = or_null(last);
    return j;
}

ordered_json summary_json(const ForumThread& t) {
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
}

ordered_json detail_json(const Data& d, const ForumThread& t) {
    ordered_json j;
    j["id"] = t.id;
    j["slug"] = t.slug;
    const ForumCategory* c = find_category(d, t.game_slug, t.category);
    ordered_json cref;
    cref["slug"] = t.category;
    // If the category is gone, the thread's own slug stands in for the name, so the category
    // object is complete either way.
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
    // Unlike the optional fields passed through or_null, this key is left out entirely when the
    // thread has no roadmap item.
    if (t.roadmap_item) j["roadmapItem"] = *t.roadmap_item;
    j["pinned"] = t.pinned;
    j["locked"] = t.locked;
    j["mine"] = t.mine;
    j["moderationReason"] = or_null(t.moderation_reason);
    return j;
}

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

}  // namespace fake
