// The forum of a game for the signed-in player: writing, voting, reporting.
#include "fake_service/routes/forum.hpp"

#include <algorithm>
#include <set>

namespace fake {

namespace {

// Registers handlers on the router that read and change the threads, replies and forum settings
// held in Data. Routes below a thread go through on_thread, and those below a reply also through
// on_reply, so their handlers start with an element already found and work on it in place.
// Refusals come back as replies before anything is changed, so a failed request leaves the state
// as it was. Ids come from counters in Data, and a thread or reply created here is marked as the
// player's own, the mark that later editing and deleting require.
const std::string kForum = "/api/community/games/{slug}/forum";

// Writing is allowed unless the game's forum_me entry says otherwise: both a missing entry and an
// entry without canWrite count as true.
bool can_write(const Data& d, const std::string& game) {
    auto it = d.forum_me.find(game);
    return it == d.forum_me.end() || it->second.value("canWrite", true);
}

// A route below one thread: the handler runs once the game and the thread are known.
using ThreadHandler = std::function<Reply(Data& d, const Request& r, const Params& p, ForumThread& t)>;

// Wraps a thread handler into a plain route handler. The game is checked before the thread, and a
// thread id that does not parse gives the same not-found reply as an unknown one. The handler gets
// a reference into d.threads, so it must not use t after adding or removing threads.
Handler on_thread(ThreadHandler h) {
    return [h = std::move(h)](Data& d, const Request& r, const Params& p) {
        const std::string& slug = p["slug"];
        if (!public_game(d, slug)) return not_found("No forum for this game");
        auto tid = to_i64(p["thread"]);
        ForumThread* t = tid ? find_thread(d, slug, *tid) : nullptr;
        if (!t) return not_found("Unknown thread");
        return h(d, r, p, *t);
    };
}

// A route below one reply of a thread.
using ReplyHandler = std::function<Reply(Data& d, const Request& r, ForumThread& t, std::vector<ForumReply>::iterator)>;

// Builds on on_thread, so the game and thread checks have already passed when the reply is looked
// up, and only replies of that thread can match. The iterator points into t.replies and stays
// usable only until that vector grows or shrinks.
Handler on_reply(ReplyHandler h) {
    return on_thread([h = std::move(h)](Data& d, const Request& r, const Params& p, ForumThread& t) {
        auto rid = to_i64(p["reply"]);
        // An unparsable id makes the predicate false for every reply, so the search ends at end()
        // and rid is never dereferenced while empty.
        auto it = std::find_if(t.replies.begin(), t.replies.end(),
                               [&](const ForumReply& x) { return rid && x.id == *rid; });
        if (it == t.replies.end()) return not_found("Unknown reply");
        return h(d, r, t, it);
    });
}

// Shared by casting and withdrawing a vote; want is the state to reach, not a toggle.
Reply set_vote(const Data& d, ForumThread& t, bool want) {
    if (!is_idea(d, t)) return bad_request("Only ideas take votes");
    // A closed idea refuses withdrawal as well as voting, so its count stays frozen.
    if (t.idea_status && (*t.idea_status == "DONE" || *t.idea_status == "DECLINED"))
        return conflict("closed", "Voting on this idea is closed");
    // The count moves only when the state really changes, which makes repeated requests harmless.
    // From 4 votes and voted false, a PUT gives 5, a second PUT still 5, and a DELETE brings it
    // back to 4.
    if (want != t.voted) {
        t.voted = want;
        t.vote_count += want ? 1 : -1;
    }
    ordered_json out;
    out["voteCount"] = t.vote_count;
    out["voted"] = t.voted;
    return json_reply(200, out);
}

}  // namespace

void add_community_forum_routes(Router& router) {
    router.add("GET", kForum + "/me", [](Data& d, const Request&, const Params& p) {
        const std::string& slug = p["slug"];
        if (!public_game(d, slug)) return not_found("No forum for this game");
        auto it = d.forum_me.find(slug);
        // Here a missing entry is not found, whereas can_write takes the same absence as
        // permission to write.
        if (it == d.forum_me.end()) return not_found("No forum for this game");
        return json_reply(200, it->second);
    });

    // Checks that the report has a listed reason and points at an existing post of this game, then
    // answers without storing anything in d.
    router.add("POST", kForum + "/reports", [](Data& d, const Request& r, const Params& p) {
        const std::string& slug = p["slug"];
        if (!public_game(d, slug)) return not_found("No forum for this game");
        auto body = parse_body(r);
        if (!body) return bad_request("Body must be a JSON object");
        auto reason = str_field(*body, "reason");
        static const std::set<std::string> reasons{"SPAM", "OFFENSIVE", "ILLEGAL", "OTHER"};
        if (!reason || !reasons.count(*reason)) return bad_request("Invalid reason");
        auto tid = int_field(*body, "threadId");
        auto rid = int_field(*body, "replyId");
        if (!tid && !rid) return bad_request("threadId or replyId is required");
        bool found = false;
        for (const auto& t : d.threads) {
            if (t.game_slug != slug) continue;
            // A thread id alone must match a thread. With a reply id the thread id only narrows
            // the search: replyId 3 alone is sought in all threads of the game, but with threadId
            // 7 it must be among the replies of thread 7.
            if (tid && !rid && t.id == *tid) found = true;
            if (rid && (!tid || t.id == *tid))
                for (const auto& rp : t.replies)
                    if (rp.id == *rid) found = true;
        }
        if (!found) return not_found("Unknown post");
        return no_content();
    });

    router.add("POST", kForum + "/threads", [](Data& d, const Request& r, const Params& p) {
        const std::string& slug = p["slug"];
        if (!public_game(d, slug)) return not_found("No forum for this game");
        auto body = parse_body(r);
        if (!body) return bad_request("Body must be a JSON object");
        auto cat = str_field(*body, "category");
        auto title = str_field(*body, "title");
        auto text = str_field(*body, "body");
        if (!cat || !title || !text || title->empty() || text->empty())
            return bad_request("category, title and body are required");
        const ForumCategory* c = find_category(d, slug, *cat);
        if (!c) return not_found("Unknown category");
        if (!can_write(d, slug)) return forbidden("blocked", "The author is blocked in this forum");
        ForumThread t;
        // The id is taken only after all checks, so refused requests use none up. If the counter
        // stands at 12, the thread gets id 12 and slug "thread-12", and the counter moves to 13.
        t.id = d.next_thread_id++;
        t.game_slug = slug;
        t.slug = "thread-" + std::to_string(t.id);
        t.category = *cat;
        t.title = *title;
        t.body = *text;
        t.author_name = d.user["username"].get<std::string>();
        t.created_at = now_rfc3339();
        t.last_activity_at = t.created_at;
        t.mine = true;
        // Only threads in a category of kind IDEAS carry a status; for others it stays unset.
        if (c->kind == "IDEAS") t.idea_status = "OPEN";
        // Growing the vector may move its elements, so the reply is built from back(), the stored
        // copy.
        d.threads.push_back(t);
        return json_reply(200, detail_json(d, d.threads.back()));
    });

    router.add("GET", kForum + "/threads/{thread}",
               on_thread([](Data& d, const Request& r, const Params& p, ForumThread& t) {
                   int page = 0, size = 20;
                   if (!paging(r, 20, page, size)) return bad_request("Invalid page");
                   ordered_json viewer;
                   bool writable = can_write(d, p["slug"]);
                   viewer["canReply"] = writable && !t.locked;
                   // A lock outranks a block as the reason given, matching the order of checks
                   // when a reply is posted. Each branch is wrapped in ordered_json because the
                   // conditional needs one common type for text and null.
                   viewer["cannotReplyReason"] = t.locked ? ordered_json("locked")
                                                 : writable ? ordered_json(nullptr)
                                                            : ordered_json("blocked");
                   viewer["canVote"] = is_idea(d, t);
                   viewer["voted"] = t.voted;
                   ordered_json out;
                   out["thread"] = detail_json(d, t);
                   out["replies"] = page_of(t.replies, page, size, reply_json);
                   out["page"] = page;
                   out["size"] = size;
                   // Counts all replies of the thread, not just those on the requested page.
                   out["total"] = static_cast<int64_t>(t.replies.size());
                   out["viewer"] = viewer;
                   return json_reply(200, out);
               }));

    router.add("PATCH", kForum + "/threads/{thread}",
               on_thread([](Data& d, const Request& r, const Params&, ForumThread& t) {
                   if (!t.mine) return forbidden("not_author", "Only the author may edit this thread");
                   if (t.locked) return conflict("locked", "The thread is locked");
                   auto body = parse_body(r);
                   if (!body) return bad_request("Body must be a JSON object");
                   auto title = str_field(*body, "title");
                   auto text = str_field(*body, "body");
                   // Both fields are checked before either is written, so a good title sent with
                   // an empty body changes nothing. An absent field is allowed and keeps its old
                   // value.
                   if ((title && title->empty()) || (text && text->empty())) return bad_request("Empty title or body");
                   if (title) t.title = *title;
                   if (text) t.body = *text;
                   t.edited_at = now_rfc3339();
                   return json_reply(200, detail_json(d, t));
               }));

    router.add("DELETE", kForum + "/threads/{thread}",
               on_thread([](Data& d, const Request&, const Params&, ForumThread& t) {
                   if (!t.mine) return forbidden("not_author", "Only the author may delete this thread");
                   // The game and id are copied because t refers to an element of the vector being
                   // compacted. Deleting 5 from threads 5, 6, 7 moves 6 into the slot t refers to,
                   // so t.id would change in mid-scan. After the erase t must not be used.
                   std::string game = t.game_slug;
                   int64_t id = t.id;
                   d.threads.erase(std::remove_if(d.threads.begin(), d.threads.end(),
                                                  [&](const ForumThread& x) { return x.game_slug == game && x.id == id; }),
                                   d.threads.end());
                   return no_content();
               }));

    // PUT and DELETE on the same path set and clear the vote through set_vote, so both return the
    // resulting count and state.
    router.add("PUT", kForum + "/threads/{thread}/vote",
               on_thread([](Data& d, const Request&, const Params&, ForumThread& t) { return set_vote(d, t, true); }));
    router.add("DELETE", kForum + "/threads/{thread}/vote",
               on_thread([](Data& d, const Request&, const Params&, ForumThread& t) { return set_vote(d, t, false); }));

    router.add("POST", kForum + "/threads/{thread}/replies",
               on_thread([](Data& d, const Request& r, const Params& p, ForumThread& t) {
                   if (t.locked) return conflict("locked", "The thread is locked");
                   if (!can_write(d, p["slug"])) return forbidden("blocked", "The author is blocked in this forum");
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
                   t.replies.push_back(rp);
                   // Takes the reply's own timestamp, so the thread's last activity equals the
                   // creation time of its newest reply exactly.
                   t.last_activity_at = rp.created_at;
                   return json_reply(200, reply_json(rp));
               }));

    router.add("PATCH", kForum + "/threads/{thread}/replies/{reply}",
               on_reply([](Data&, const Request& r, ForumThread& t, std::vector<ForumReply>::iterator it) {
                   // Authorship is tested before the lock, so someone else's reply in a locked
                   // thread is reported as not_author rather than locked.
                   if (!it->mine) return forbidden("not_author", "Only the author may edit this reply");
                   if (t.locked) return conflict("locked", "The thread is locked");
                   auto body = parse_body(r);
                   if (!body) return bad_request("Body must be a JSON object");
                   auto text = str_field(*body, "body");
                   // Unlike a thread edit, where either field may be left out, the text is the
                   // only editable part here and must be present.
                   if (!text || text->empty()) return bad_request("body is required");
                   it->body = *text;
                   it->edited_at = now_rfc3339();
                   return json_reply(200, reply_json(*it));
               }));

    router.add("DELETE", kForum + "/threads/{thread}/replies/{reply}",
               on_reply([](Data&, const Request&, ForumThread& t, std::vector<ForumReply>::iterator it) {
                   if (!it->mine) return forbidden("not_author", "Only the author may delete this reply");
                   // Erasing invalidates the iterator, so nothing may read it afterwards. A lock
                   // does not prevent deletion, and the thread's last_activity_at keeps its value
                   // even if the newest reply goes.
                   t.replies.erase(it);
                   return no_content();
               }));
}

}  // namespace fake
