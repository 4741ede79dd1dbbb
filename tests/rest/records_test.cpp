// One realistic answer of each record family, read into the records.
#include <gtest/gtest.h>

#include "rest/json/read.hpp"
#include "rest/models/models.hpp"

namespace {

using namespace rest;
namespace m = rest::models;

// Feeds JSON answers, written as raw string literals, through the parser and checks the fields
// that come out. Each body goes through read, which reports a parse failure and hands back a
// record to inspect, and dates are compared as text through when. The checks centre on how a key
// that is null differs from one that is left out, how wire names become enum values, how nested
// records and lists fill, and how large numbers and date offsets survive. The tests share no
// state, so their order does not matter.
template <class T>
T read(std::string_view text) {
    // T is named at the call, since nothing in the arguments lets it be deduced.
    auto r = json::from_str<T>(text);
    // This has to be an EXPECT: the ASSERT macros return without a value and do not compile in a
    // function that returns T. The streamed message is evaluated on failure alone, so error() is
    // not called on a good result.
    EXPECT_TRUE(r) << r.error().to_string();
    // After a failed parse the caller goes on with an empty T, so T must be default constructible.
    // That is why callers assert sizes and presence before they index or dereference.
    return r ? std::move(r).value() : T{};
}

// Gives "-" when no date is there, so a missing date shows up as a readable mismatch instead of a
// bad dereference.
std::string when(const std::optional<DateTime>& d) { return d ? d->to_rfc3339() : "-"; }
// Overload for fields that can tell null from absent. This text does not keep that difference, so
// use is_null or is_absent where it matters.
std::string when(const Nullable<DateTime>& d) { return d.has_value() ? d.value().to_rfc3339() : "-"; }

TEST(Records, GamesVersionsAndManifest) {
    // The first entry sends a null tagline and the second has no tagline key at all. The nested
    // studio object is read by no check; it just must not make the parse fail.
    auto games = read<std::vector<m::GameResponse>>(R"([
      {"id": 7, "name": "Sternfall", "slug": "sternfall", "cover": "/covers/7.png",
       "tagline": null, "description": "Ein Spiel.", "publicPage": true, "studio": {"name": "x"}},
      {"id": 8, "name": "Moor"}
    ])");
    // Fatal on purpose: after a failed parse the vector is empty, and games[0] would be out of
    // bounds.
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].id, 7);
    EXPECT_EQ(games[0].cover, "/covers/7.png");
    EXPECT_TRUE(games[0].tagline.is_null());
    EXPECT_EQ(games[0].description.value(), "Ein Spiel.");
    EXPECT_EQ(games[0].public_page, true);
    // Counterpart of the null check above: a key that was not sent must be reported as absent, not
    // as null.
    EXPECT_TRUE(games[1].tagline.is_absent());
    // No publicPage key was sent for this entry, and the field then tests false.
    EXPECT_FALSE(games[1].public_page);

    auto versions = read<std::vector<m::GameVersionResponse>>(R"([{
      "id": 31, "gameId": 7, "gameSlug": "sternfall", "name": "1.2.0", "slug": "1-2-0",
      "storagePath": "games/7/31", "launchExecutable": "bin/sternfall", "channel": "live",
      "operatingSystem": "linux", "architecture": "x86_64", "releaseNotes": "Fixes",
      "createdAt": "2024-03-01T10:15:30.250+01:00"}])");
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].launch_executable, "bin/sternfall");
    EXPECT_EQ(versions[0].release_notes.value(), "Fixes");
    // The milliseconds and the +01:00 offset come back as sent. A conversion to UTC would give
    // 09:15:30.250 and fail here.
    EXPECT_EQ(when(versions[0].created_at), "2024-03-01T10:15:30.250+01:00");

    // The two entries use different shapes: an object with named keys, and an array whose values
    // are taken by position. In the array, "data/a.pak" comes first and lands in file_name, so the
    // order of the record's fields matters for this form.
    auto manifest = read<std::vector<m::ManifestEntry>>(R"([
      {"fileName": "bin/sternfall", "hash": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", "size": 4},
      ["data/a.pak", "00", 0]])");
    ASSERT_EQ(manifest.size(), 2u);
    EXPECT_EQ(manifest[0].size, 4);
    EXPECT_EQ(manifest[1].file_name, "data/a.pak");

    // Both nested records carry just a few of their keys, and the parse must still succeed.
    auto unlock = read<m::UnlockGameResponse>(R"({"game": {"id": 9, "name": "Neu"}, "version": {"id": 90, "slug": "v1"}})");
    // Guards the -> accesses below, which must not run on an empty field.
    ASSERT_TRUE(unlock.game && unlock.version);
    EXPECT_EQ(unlock.game->name, "Neu");
    EXPECT_EQ(unlock.version->slug, "v1");

    auto launch = read<m::LaunchAuthorizationResponse>(R"({"username": "neo", "version": {"id": 31, "launchExecutable": "run.sh"}})");
    EXPECT_EQ(launch.username, "neo");
    ASSERT_TRUE(launch.version);
    EXPECT_EQ(launch.version->launch_executable, "run.sh");
}

TEST(Records, PlaySessionsAndUser) {
    auto me = read<m::CurrentUserResponse>(R"({"email": "neo@example.org", "username": "neo", "roles": ["PLAYER", "TESTER"]})");
    EXPECT_EQ(me.username, "neo");
    // Compares the whole list, so the order of the roles counts as well as their values.
    EXPECT_EQ(me.roles, (std::vector<std::string>{"PLAYER", "TESTER"}));

    auto playtime = read<m::UserPlaytimeResponse>(
        R"({"games": [{"gameId": 7, "gameName": "Sternfall", "totalDurationInSeconds": 7200}]})");
    // Checked before the size, because reading the size already dereferences games.
    ASSERT_TRUE(playtime.games);
    ASSERT_EQ(playtime.games->size(), 1u);
    EXPECT_EQ((*playtime.games)[0].total_duration_in_seconds, 7200);

    auto start = read<m::StartPlaySessionResponse>(
        R"({"sessionId": 555, "startTime": "2024-05-01T12:00:00Z", "gameTicket": "tkt-1"})");
    EXPECT_EQ(start.session_id, 555);
    EXPECT_EQ(start.game_ticket, "tkt-1");
    // A trailing Z is written back as +00:00, so this text differs from the input although the
    // instant is the same.
    EXPECT_EQ(when(start.start_time), "2024-05-01T12:00:00+00:00");

    auto stop = read<m::StopPlaySessionResponse>(
        R"({"sessionId": 555, "endTime": "2024-05-01T13:00:00+02:00", "durationInSeconds": 3600})");
    EXPECT_EQ(stop.duration_in_seconds, 3600);
    // An offset other than zero is kept: 13:00+02:00 stays as it is and does not become
    // 11:00+00:00.
    EXPECT_EQ(when(stop.end_time), "2024-05-01T13:00:00+02:00");

    auto beat = read<m::HeartbeatResponse>(R"({"sessionId": 555, "timestamp": "2024-05-01T12:00:30Z", "durationInSeconds": 30})");
    EXPECT_EQ(beat.duration_in_seconds, 30);
}

TEST(Records, Forum) {
    // The threadCount of 2147483648 is one more than the largest signed 32-bit value, so a
    // narrower field could not hold it.
    auto overview = read<m::ForumOverviewResponse>(R"({
      "categories": [{"slug": "ideen", "name": "Ideen", "description": null, "kind": "IDEAS",
                      "threadCount": 2147483648, "lastActivityAt": null}],
      "latest": [{"id": 1, "slug": "mehr-karten", "categorySlug": "ideen", "title": "Mehr Karten",
                  "author": {"name": null, "team": false}, "state": "VISIBLE",
                  "createdAt": "2024-04-01T08:00:00Z", "lastActivityAt": "2024-04-02T08:00:00Z",
                  "replyCount": 3, "voteCount": 12, "ideaStatus": "UNDER_REVIEW", "pinned": false, "locked": false}]})");
    ASSERT_TRUE(overview.categories && overview.latest);
    // at(0) throws on an empty list, which the test framework reports as a failure, so no separate
    // size check is needed. The reference points into overview, which outlives it.
    const auto& cat = overview.categories->at(0);
    EXPECT_EQ(cat.kind, m::forum_category_response::Kind::Ideas);
    // description and lastActivityAt are both null in the body, but description is just tested for
    // truth while last_activity_at is asked whether it is null.
    EXPECT_FALSE(cat.description);
    EXPECT_TRUE(cat.last_activity_at.is_null());
    // The LL suffix keeps the comparison in 64 bits.
    EXPECT_EQ(cat.thread_count, 2147483648LL);
    const auto& t = overview.latest->at(0);
    EXPECT_EQ(t.idea_status.value(), m::forum_thread_summary_response::IdeaStatus::UnderReview);
    ASSERT_TRUE(t.author);
    // The author object itself is present; it is the name inside it that is null.
    EXPECT_TRUE(t.author->name.is_null());

    // The category is partial here and the thread list is an empty array, not null.
    auto page = read<m::ForumThreadPageResponse>(R"({"category": {"slug": "talk", "kind": "DISCUSSION"},
      "threads": [], "sort": "activity", "page": 0, "size": 20, "total": 0})");
    ASSERT_TRUE(page.category);
    EXPECT_EQ(page.category->kind, m::forum_category_response::Kind::Discussion);
    EXPECT_EQ(page.sort, "activity");
    // An empty array must give a list that is present with no elements. Testing presence first
    // keeps the second half from dereferencing an empty field.
    EXPECT_TRUE(page.threads && page.threads->empty());

    // The thread carries a full category object and also a flat categorySlug, whose value no check
    // reads. The reply is a hidden one: its body is null, and a moderation reason is given.
    auto thread = read<m::ForumThreadResponse>(R"({
      "thread": {"id": 1, "slug": "mehr-karten", "category": {"slug": "ideen", "name": "Ideen", "kind": "IDEAS"},
                 "categorySlug": "ignored", "title": "Mehr Karten", "body": "Bitte **mehr**.",
                 "author": {"name": "anna", "team": true}, "state": "VISIBLE",
                 "createdAt": "2024-04-01T08:00:00Z", "editedAt": null, "lastActivityAt": "2024-04-02T08:00:00Z",
                 "replyCount": 1, "voteCount": 12, "ideaStatus": "PLANNED",
                 "roadmapItem": {"key": "maps", "title": "Karten", "status": "IN_PROGRESS"},
                 "pinned": true, "locked": false, "mine": false, "moderationReason": null},
      "replies": [{"id": 10, "author": {"name": "ben"}, "body": null, "state": "HIDDEN",
                   "createdAt": "2024-04-02T08:00:00+02:00", "editedAt": "2024-04-02T09:00:00+02:00",
                   "mine": true, "moderationReason": "Spam"}],
      "page": 0, "size": 50, "total": 1,
      "viewer": {"canReply": false, "cannotReplyReason": "LOCKED", "canVote": true, "voted": true}})");
    ASSERT_TRUE(thread.thread && thread.replies && thread.viewer);
    // The category inside a thread is compared with forum_category_ref::Kind, while the overview
    // above uses forum_category_response::Kind, though both read the wire text IDEAS.
    EXPECT_EQ(thread.thread->category->kind, m::forum_category_ref::Kind::Ideas);
    EXPECT_TRUE(thread.thread->edited_at.is_null());
    EXPECT_EQ(thread.thread->roadmap_item->status, m::linked_roadmap_item::Status::InProgress);
    EXPECT_TRUE(thread.thread->moderation_reason.is_null());
    const auto& reply = thread.replies->at(0);
    EXPECT_EQ(reply.state, m::forum_reply_response::State::Hidden);
    // A hidden reply arrives without its text, so code that shows replies has to cope with a null
    // body.
    EXPECT_TRUE(reply.body.is_null());
    EXPECT_EQ(when(reply.edited_at), "2024-04-02T09:00:00+02:00");
    EXPECT_EQ(reply.moderation_reason.value(), "Spam");
    // The reason is compared as plain text, unlike state and kind, which are enums. The same goes
    // for the reason in the answer below.
    EXPECT_EQ(thread.viewer->cannot_reply_reason.value(), "LOCKED");

    auto me = read<m::ForumMeResponse>(R"({"username": "neo", "team": false, "canWrite": false,
      "reason": "BLOCKED", "blockedUntil": "2024-06-01T00:00:00+02:00", "hasPosted": true})");
    EXPECT_EQ(me.reason.value(), "BLOCKED");
    EXPECT_EQ(when(me.blocked_until), "2024-06-01T00:00:00+02:00");

    auto vote = read<m::VoteResponse>(R"({"voteCount": 13, "voted": true})");
    EXPECT_EQ(vote.vote_count, 13);
    EXPECT_EQ(vote.voted, true);
}

TEST(Records, Feedback) {
    // One entry with a null operatingSystem and comment between filled fields, read as a list with
    // a single element.
    auto list = read<std::vector<m::MyFeedbackResponse>>(R"([{"id": 4, "gameId": 7, "gameName": "Sternfall",
      "versionName": "1.2.0", "operatingSystem": null, "source": "LAUNCHER", "status": "READ",
      "createdAt": "2024-04-01T08:00:00Z", "lastMessageAt": "2024-04-03T08:00:00Z", "comment": null,
      "hasBundle": false, "messageCount": 3, "unreadReplies": 1}])");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].source, m::my_feedback_response::Source::Launcher);
    EXPECT_EQ(list[0].status, m::my_feedback_response::Status::Read);
    EXPECT_TRUE(list[0].operating_system.is_null());
    EXPECT_EQ(list[0].unread_replies, 1);

    // The feedback record has just its id. The second message is an array, taken by position as
    // id, team, authorName, body and createdAt.
    auto detail = read<m::MyFeedbackDetailResponse>(R"({"feedback": {"id": 4},
      "messages": [{"id": 1, "team": false, "authorName": null, "body": "Absturz", "createdAt": "2024-04-01T08:00:00Z"},
                   [2, true, "Team", "Danke!", "2024-04-02T08:00:00Z"]]})");
    ASSERT_TRUE(detail.feedback && detail.messages);
    ASSERT_EQ(detail.messages->size(), 2u);
    EXPECT_TRUE(detail.messages->at(0).author_name.is_null());
    // "Team" is the third array value, so this fails if the positional order shifts. The next
    // check covers the second value in the same way.
    EXPECT_EQ(detail.messages->at(1).author_name.value(), "Team");
    EXPECT_EQ(detail.messages->at(1).team, true);

    // Here read's result is a temporary that lives until the end of the full expression, which is
    // long enough for the comparison.
    EXPECT_EQ(read<m::FeedbackCreatedResponse>(R"({"id": 77})").id, 77);
}

TEST(Records, Polls) {
    // The poll offers two options but its results list one, so the two lists must be read
    // independently of each other.
    auto polls = read<std::vector<m::GamePollResponse>>(R"([{"key": "p1", "question": "Welche Karte?",
      "description": null, "kind": "MULTIPLE",
      "options": [{"key": "a", "label": "Wald"}, {"key": "b", "label": "Wüste"}],
      "allowComment": true, "opensAt": "2024-04-01T00:00:00Z", "closesAt": null, "open": true,
      "trigger": null, "answered": false, "dismissed": false,
      "results": {"participants": 10, "options": [{"key": "a", "label": "Wald", "votes": 7}]},
      "resultsVisibility": "AFTER_ANSWER"}])");
    ASSERT_EQ(polls.size(), 1u);
    const auto& p = polls[0];
    EXPECT_EQ(p.kind, m::game_poll_response::Kind::Multiple);
    // The words of a wire name are joined by an underscore, and AFTER_ANSWER must map to
    // AfterAnswer.
    EXPECT_EQ(p.results_visibility, m::game_poll_response::ResultsVisibility::AfterAnswer);
    EXPECT_TRUE(p.closes_at.is_null());
    EXPECT_TRUE(p.trigger.is_null());
    // The order matters: results is tested before results->options is reached, and && stops at the
    // first empty one.
    ASSERT_TRUE(p.options && p.results && p.results->options);
    // The umlaut must come through the parser unchanged.
    EXPECT_EQ(p.options->at(1).label, "Wüste");
    EXPECT_EQ(p.results->options->at(0).votes, 7);
}

TEST(Records, NewsAndRoadmap) {
    // Two entries of different type share one record, and each leaves null what belongs to the
    // other: the post has no versionName, the release no slug or title.
    auto news = read<m::NewsPageResponse>(R"({"entries": [
        {"type": "POST", "slug": "patch", "title": "Patch", "summary": "Kurz", "versionName": null,
         "platforms": null, "releaseNotes": null, "date": "2024-04-01T08:00:00Z"},
        {"type": "RELEASE", "slug": null, "title": null, "summary": null, "versionName": "1.2.0",
         "platforms": ["linux-x86_64"], "releaseNotes": "* neu", "date": "2024-04-02T08:00:00Z"}],
      "page": 0, "size": 10, "total": 2})");
    ASSERT_TRUE(news.entries);
    ASSERT_EQ(news.entries->size(), 2u);
    EXPECT_EQ(news.entries->at(0).type, m::news_entry_response::Type::Post);
    // A null platforms leaves the list without a value, which is not the same as an empty list.
    EXPECT_FALSE(news.entries->at(0).platforms);
    EXPECT_TRUE(news.entries->at(1).title.is_null());
    EXPECT_EQ(news.entries->at(1).platforms, std::vector<std::string>{"linux-x86_64"});

    auto post = read<m::NewsPostResponse>(R"({"slug": "patch", "title": "Patch", "summary": "Kurz", "body": "# Text",
      "versionName": "1.2.0", "platforms": [], "releaseNotes": null,
      "publishedAt": "2024-04-01T08:00:00Z", "updatedAt": null})");
    EXPECT_EQ(post.body, "# Text");
    EXPECT_TRUE(post.release_notes.is_null());
    EXPECT_FALSE(post.updated_at);

    // Nests four levels deep, from milestones to items to ideas. The item under later leaves out
    // description and ideas, and threadId is again one past the signed 32-bit limit.
    auto roadmap = read<m::RoadmapResponse>(R"({
      "milestones": [{"key": "m1", "title": "Alpha", "target": "Q3 2024", "description": "Erste Version",
                      "status": "DONE", "versionName": null,
                      "items": [{"key": "i1", "title": "Karten", "description": null, "status": "IN_PROGRESS",
                                 "ideas": [{"threadId": 2147483648, "slug": "mehr-karten", "title": "Mehr Karten", "voteCount": 12}]}]}],
      "later": [{"key": "i9", "title": "Modding", "status": "PLANNED"}],
      "updatedAt": "2024-04-05T10:00:00+02:00"})");
    ASSERT_TRUE(roadmap.milestones && roadmap.later);
    const auto& ms = roadmap.milestones->at(0);
    EXPECT_EQ(ms.status, m::milestone_response::Status::Done);
    // The target is free text such as a quarter, so it is compared as a string and not as a date.
    EXPECT_EQ(ms.target.value(), "Q3 2024");
    const auto& item = ms.items->at(0);
    EXPECT_EQ(item.status, m::item_response::Status::InProgress);
    // In 32 bits this id would not fit; a wrapped value would read as -2147483648.
    EXPECT_EQ(item.ideas->at(0).thread_id, 2147483648LL);
    EXPECT_EQ(roadmap.later->at(0).status, m::item_response::Status::Planned);
    EXPECT_EQ(when(roadmap.updated_at), "2024-04-05T10:00:00+02:00");
}

TEST(Records, Notifications) {
    // The first entry has its keys spelled out, several of them null. The second sends just a few,
    // so null and missing keys can be compared within one page.
    auto page = read<m::NotificationPageResponse>(R"({"entries": [
        {"id": 1, "kind": "FEEDBACK_REPLY", "gameId": 7, "gameSlug": "sternfall", "gameName": "Sternfall",
         "text": "Das Team hat geantwortet", "subjectId": 4, "subjectKey": null, "subjectTitle": null,
         "actorName": "Team", "detail": null, "count": 2, "path": null, "read": false,
         "createdAt": "2024-04-01T08:00:00Z", "updatedAt": "2024-04-01T09:00:00+02:00"},
        {"id": 2, "kind": "NEWS_POST", "subjectKey": "patch", "read": null, "count": null}],
      "unread": 1, "page": 0, "size": 20, "total": 2})");
    ASSERT_TRUE(page.entries);
    ASSERT_EQ(page.entries->size(), 2u);
    const auto& n = page.entries->at(0);
    EXPECT_EQ(n.kind, m::notification_response::Kind::FeedbackReply);
    EXPECT_EQ(n.subject_id.value(), 4);
    // subjectKey was sent as null in this entry, while subjectId is missing from the second one.
    // The two cases must stay apart.
    EXPECT_TRUE(n.subject_key.is_null());
    EXPECT_EQ(when(n.updated_at), "2024-04-01T09:00:00+02:00");
    const auto& news = page.entries->at(1);
    EXPECT_EQ(news.kind, m::notification_response::Kind::NewsPost);
    EXPECT_TRUE(news.subject_id.is_absent());
    // read was sent as null, and the field tests false. The count below behaves the same way.
    EXPECT_FALSE(news.read);
    EXPECT_FALSE(news.count);
    EXPECT_EQ(page.unread, 1);

    EXPECT_EQ(read<m::UnreadNotificationsResponse>(R"({"unread": 5})").unread, 5);
    // An empty object still parses, and the counter then has no value. With the 5 above, this
    // covers the answer with and without its key.
    EXPECT_FALSE(read<m::UnreadNotificationsResponse>("{}").unread);
}

}  // namespace
