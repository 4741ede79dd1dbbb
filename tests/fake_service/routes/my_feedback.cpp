// The player's feedback and the conversation with the team about each.
#include "fake_service/routes/router.hpp"

namespace fake {

namespace {

// An id that does not parse and an id that matches nothing both give null, so callers need just
// one not-found reply. The pointer leads into d.feedback and must not be kept across an insert
// there.
Feedback* find_feedback(Data& d, const std::string& seg_id) {
    auto id = to_i64(seg_id);
    if (!id) return nullptr;
    for (auto& f : d.feedback)
        if (f.record["id"] == *id) return &f;
    return nullptr;
}

// Each call uses up a message id from the counter shared by all feedback, so call it only once the
// request has passed its checks.
ordered_json player_message(Data& d, const std::string& text, const std::string& created) {
    ordered_json m;
    m["id"] = d.next_message_id++;
    m["team"] = false;
    m["authorName"] = d.user["username"];
    m["body"] = text;
    m["createdAt"] = created;
    return m;
}

}  // namespace

void add_my_feedback_routes(Router& router) {
    router.add("GET", "/api/users/me/feedback", [](Data& d, const Request&, const Params&) {
        ordered_json out = ordered_json::array();
        // Only the records are listed; the messages are left to the route for a single feedback.
        for (const auto& f : d.feedback) out.push_back(f.record);
        return json_reply(200, out);
    });

    router.add("POST", "/api/users/me/feedback", [](Data& d, const Request& r, const Params&) {
        auto body = parse_body(r);
        if (!body) return bad_request("Body must be a JSON object");
        auto gid = int_field(*body, "gameId");
        auto text = str_field(*body, "text");
        // Missing and empty text are refused alike, but text made only of spaces passes.
        if (!gid || !text || text->empty()) return bad_request("gameId and text are required");
        const ordered_json* g = find_game_by_id(d, *gid);
        if (!g) return not_found("Unknown game");
        // Stays null when versionSlug is missing or unknown: the version is optional detail and
        // never makes the request fail.
        ordered_json version_name = nullptr;
        if (auto vs = str_field(*body, "versionSlug"))
            if (const ordered_json* v = find_version(d, *vs)) version_name = (*v)["name"];
        auto source = str_field(*body, "source").value_or("LAUNCHER");
        // Taken once so that createdAt, lastMessageAt and the first message carry exactly the same
        // time.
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
        f.record["comment"] = *text;
        f.record["hasBundle"] = false;
        // Starts at 1 because the text is stored twice, as the record's comment and as the first
        // message. This number is kept by hand and has to match the length of messages.
        f.record["messageCount"] = 1;
        f.record["unreadReplies"] = 0;
        // The explicit array() guarantees a list with one element; braces around a single JSON
        // value alone may be taken as a copy of that value.
        f.messages = ordered_json::array({player_message(d, *text, now)});
        // Inserting at the front lets the list route answer newest first without sorting. The
        // feedback must be complete by now, since a copy is stored.
        d.feedback.insert(d.feedback.begin(), f);
        ordered_json out;
        out["id"] = id;
        return json_reply(200, out);
    });

    router.add("GET", "/api/users/me/feedback/{id}", [](Data& d, const Request&, const Params& p) {
        Feedback* f = find_feedback(d, p["id"]);
        if (!f) return not_found("Unknown feedback");
        ordered_json out;
        out["feedback"] = f->record;
        out["messages"] = f->messages;
        return json_reply(200, out);
    });

    router.add("POST", "/api/users/me/feedback/{id}/messages", [](Data& d, const Request& r, const Params& p) {
        Feedback* f = find_feedback(d, p["id"]);
        if (!f) return not_found("Unknown feedback");
        // The feedback is looked up first, so an unknown id is reported even if the body is
        // malformed as well.
        auto body = parse_body(r);
        if (!body) return bad_request("Body must be a JSON object");
        auto text = str_field(*body, "body");
        if (!text || text->empty()) return bad_request("body is required");
        ordered_json m = player_message(d, *text, now_rfc3339());
        f->messages.push_back(m);
        // The count moves together with the push above: a feedback with one message goes to 2. The
        // time comes from the message itself, so the two cannot differ.
        f->record["messageCount"] = f->record["messageCount"].get<int64_t>() + 1;
        f->record["lastMessageAt"] = m["createdAt"];
        return json_reply(200, m);
    });

    router.add("POST", "/api/users/me/feedback/{id}/read", [](Data& d, const Request&, const Params& p) {
        Feedback* f = find_feedback(d, p["id"]);
        if (!f) return not_found("Unknown feedback");
        // Only the counter is reset, the messages are untouched, and a repeated call gives the
        // same result.
        f->record["unreadReplies"] = 0;
        return no_content();
    });
}

}  // namespace fake
