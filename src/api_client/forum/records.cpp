/*
 * Turns the forum records of the service, in which nearly everything may be absent, into page
 * records whose required fields are set. A conversion returns at the first required field that is
 * absent or fails its check, and gives the remaining absent fields a default or leaves them empty.
 * The larger conversions are built from the smaller ones, so an error in a nested record travels
 * up unchanged as the error of the whole. Records are taken by value and their strings moved out,
 * which is why a check always comes before the move of the same field. Two functions differ:
 * to_forum_vote cannot fail, and report_request builds a record to send.
 */
#include "api_client/forum/records.hpp"

#include <utility>

#include "api_client/convert.hpp"
#include "api_client/records.hpp"
#include "common/utf8.hpp"
#include "rest/json/wire.hpp"

namespace api_client::forum {

namespace {

common::Err<std::string> missing(std::string_view fragment) { return common::err(missing_message(fragment)); }
// The fragment brings its own article: "a total" gives "Forum response has a total out of range".
common::Err<std::string> out_of_range(std::string_view fragment) {
    return common::err("Forum response has " + std::string(fragment) + " out of range");
}

// An absent author is an error, but an author without a name is accepted and keeps an empty name.
// A left-out team flag counts as false, so nobody is shown as team unless the service says so.
Converted<ForumAuthor> author_of(std::optional<models::ForumAuthorResponse> author) {
    if (!author) return missing("an author");
    return ForumAuthor{author->name.to_optional(), author->team.value_or(false)};
}

// True when the text holds a character that a Unicode trim would keep.
bool has_non_space(std::string_view text) { return !common::is_all_white_space(text); }

}  // namespace

// Stands outside the unnamed namespace so that other source files can build the same wording;
// missing() above relies on its declaration in the header.
std::string missing_message(std::string_view fragment) {
    return "Forum response is missing " + std::string(fragment);
}

Converted<ForumCategory> to_forum_category(models::ForumCategoryResponse record) {
    if (!record.slug) return missing("a category slug");
    if (!record.name) return missing("a category name");
    // Only the range is refused here, with its own message; the value_or(0) below covers a count
    // that was left out.
    if (!page_count(record.thread_count)) return out_of_range("a thread count");
    ForumCategory out;
    out.slug = std::move(*record.slug);
    out.name = std::move(*record.name);
    out.description = std::move(record.description).value_or("");
    // A category without a kind is treated as Ideas, the same fallback that to_forum_thread_detail
    // uses for its category reference.
    out.kind = record.kind.value_or(models::forum_category_response::Kind::Ideas);
    out.thread_count = record.thread_count.value_or(0);
    out.last_activity_at = time_text(record.last_activity_at);
    return out;
}

// The order of the checks decides which error is reported: a record that lacks both its id and its
// title gives "Forum response is missing a thread id". The fields from reply_count on are
// optional, and none of them can make the conversion fail.
Converted<ForumThreadSummary> to_forum_thread_summary(models::ForumThreadSummaryResponse record) {
    if (!page_id(record.id)) return missing("a thread id");
    ForumThreadSummary out;
    out.id = *record.id;
    // An absent slug becomes empty text instead of an error, since the id checked above already
    // identifies the thread.
    out.slug = std::move(record.slug).value_or("");
    if (!record.category_slug) return missing("the thread's category");
    out.category_slug = std::move(*record.category_slug);
    if (!record.title) return missing("a thread title");
    out.title = std::move(*record.title);
    // The early return inside the macro passes on the message of author_of, so a thread without an
    // author fails as a whole.
    KESTRUM_TRY_ASSIGN(author, author_of(std::move(record.author)));
    out.author = std::move(author);
    out.state = record.state.value_or(models::forum_thread_summary_response::State::Visible);
    if (!record.created_at) return missing("the thread's creation time");
    out.created_at = record.created_at->to_rfc3339();
    if (!record.last_activity_at) return missing("the thread's last activity");
    out.last_activity_at = record.last_activity_at->to_rfc3339();
    out.reply_count = record.reply_count.value_or(0);
    out.vote_count = record.vote_count.value_or(0);
    out.idea_status = record.idea_status.to_optional();
    out.pinned = record.pinned.value_or(false);
    out.locked = record.locked.value_or(false);
    return out;
}

// Unlike the summary, which requires a title, the detail accepts a thread with neither title nor
// body and leaves both empty, so callers must test them before use. The author and both times stay
// required.
Converted<ForumThreadDetail> to_forum_thread_detail(models::ForumThreadDetailResponse record) {
    // The category is checked before the id.
    if (!record.category) return missing("the thread's category");
    if (!page_id(record.id)) return missing("a thread id");
    ForumThreadDetail out;
    out.id = *record.id;
    out.slug = std::move(record.slug).value_or("");
    // Refers into the record, so the two moves below empty its strings; the slug and name must be
    // checked before that.
    auto& category = *record.category;
    if (!category.slug) return missing("a category slug");
    if (!category.name) return missing("a category name");
    out.category = ForumCategoryRef{std::move(*category.slug), std::move(*category.name),
                                    category.kind.value_or(models::forum_category_ref::Kind::Ideas)};
    out.title = std::move(record.title).to_optional();
    out.body = std::move(record.body).to_optional();
    KESTRUM_TRY_ASSIGN(author, author_of(std::move(record.author)));
    out.author = std::move(author);
    out.state = record.state.value_or(models::forum_thread_detail_response::State::Visible);
    if (!record.created_at) return missing("the thread's creation time");
    out.created_at = record.created_at->to_rfc3339();
    out.edited_at = time_text(record.edited_at);
    if (!record.last_activity_at) return missing("the thread's last activity");
    out.last_activity_at = record.last_activity_at->to_rfc3339();
    out.idea_status = record.idea_status.to_optional();
    // A thread without a roadmap item is normal, but an item that is present must have both key
    // and title, otherwise the whole thread is refused. Only its status has a fallback, Planned.
    if (record.roadmap_item) {
        auto& item = *record.roadmap_item;
        if (!item.key) return missing("a roadmap key");
        if (!item.title) return missing("a roadmap title");
        out.roadmap_item = LinkedRoadmapItem{std::move(*item.key), std::move(*item.title),
                                             item.status.value_or(models::linked_roadmap_item::Status::Planned)};
    }
    out.reply_count = record.reply_count.value_or(0);
    out.vote_count = record.vote_count.value_or(0);
    out.pinned = record.pinned.value_or(false);
    out.locked = record.locked.value_or(false);
    out.mine = record.mine.value_or(false);
    out.moderation_reason = std::move(record.moderation_reason).to_optional();
    return out;
}

// The body may be absent and stays empty, as in the thread detail, so a reply without text still
// keeps its place in the list with its state and moderation reason.
Converted<ForumReply> to_forum_reply(models::ForumReplyResponse record) {
    if (!page_id(record.id)) return missing("a reply id");
    ForumReply out;
    out.id = *record.id;
    KESTRUM_TRY_ASSIGN(author, author_of(std::move(record.author)));
    out.author = std::move(author);
    out.body = std::move(record.body).to_optional();
    out.state = record.state.value_or(models::forum_reply_response::State::Visible);
    if (!record.created_at) return missing("the reply's creation time");
    out.created_at = record.created_at->to_rfc3339();
    out.edited_at = time_text(record.edited_at);
    out.mine = record.mine.value_or(false);
    out.moderation_reason = std::move(record.moderation_reason).to_optional();
    return out;
}

// The thread is converted before the replies and the total is checked last, so with several faults
// the one in the thread is reported. All of this happens before the output is filled.
Converted<ForumThread> to_forum_thread(models::ForumThreadResponse record) {
    if (!record.thread) return missing("the thread");
    KESTRUM_TRY_ASSIGN(thread, to_forum_thread_detail(std::move(*record.thread)));
    KESTRUM_TRY_ASSIGN(replies, convert_list<ForumReply>(std::move(record.replies), to_forum_reply));
    if (!page_count(record.total)) return out_of_range("a total");
    ForumThread out;
    out.thread = std::move(thread);
    out.replies = std::move(replies);
    // No requested page is passed in here, so the fallbacks are fixed: page 0 and size 50.
    // to_forum_thread_page falls back to the caller's values instead.
    out.page = record.page.value_or(0);
    out.size = record.size.value_or(50);
    out.total = record.total.value_or(0);
    if (record.viewer) {
        auto& viewer = *record.viewer;
        // A permission that was left out is read as false, so the page offers replying or voting
        // only when the service grants it.
        out.viewer = ForumViewer{viewer.can_reply.value_or(false), std::move(viewer.cannot_reply_reason).to_optional(),
                                 viewer.can_vote.value_or(false), viewer.voted.value_or(false)};
    }
    return out;
}

// Both lists must convert; an error in the categories returns before the latest threads are looked
// at.
Converted<ForumOverview> to_forum_overview(models::ForumOverviewResponse record) {
    KESTRUM_TRY_ASSIGN(categories, convert_list<ForumCategory>(std::move(record.categories), to_forum_category));
    KESTRUM_TRY_ASSIGN(latest, convert_list<ForumThreadSummary>(std::move(record.latest), to_forum_thread_summary));
    return ForumOverview{std::move(categories), std::move(latest)};
}

// The sort, page and size parameters are what the caller asked for and are used only where the
// answer leaves them out: a request for page 2 whose answer names no page gives page 2, while an
// answer that says 1 gives 1.
Converted<ForumThreadPage> to_forum_thread_page(models::ForumThreadPageResponse record, std::string_view sort,
                                                std::int32_t page, std::int32_t size) {
    if (!record.category) return missing("the category");
    KESTRUM_TRY_ASSIGN(category, to_forum_category(std::move(*record.category)));
    KESTRUM_TRY_ASSIGN(threads, convert_list<ForumThreadSummary>(std::move(record.threads), to_forum_thread_summary));
    if (!page_count(record.total)) return out_of_range("a total");
    ForumThreadPage out;
    out.category = std::move(category);
    out.threads = std::move(threads);
    // The parameter is only a view, so it is copied into a string that the returned page owns.
    out.sort = record.sort ? std::move(*record.sort) : std::string(sort);
    out.page = record.page.value_or(page);
    out.size = record.size.value_or(size);
    out.total = record.total.value_or(0);
    return out;
}

// Only the username is required. An absent can_write gives false, so writing stays off unless the
// service allows it.
Converted<ForumMe> to_forum_me(models::ForumMeResponse record) {
    if (!record.username) return missing("the username");
    ForumMe out;
    out.username = std::move(*record.username);
    out.team = record.team.value_or(false);
    out.can_write = record.can_write.value_or(false);
    out.reason = std::move(record.reason).to_optional();
    out.blocked_until = time_text(record.blocked_until);
    out.has_posted = record.has_posted.value_or(false);
    return out;
}

// An answer without its voted flag is taken to have done what was requested: with requested true
// it gives true. An absent count gives 0, not the count from before the vote.
ForumVote to_forum_vote(const models::VoteResponse& record, bool requested) {
    return ForumVote{record.vote_count.value_or(0), record.voted.value_or(requested)};
}

// Copies whichever ids are given and does not check that exactly one is set; choosing between a
// thread and a reply is up to the caller.
models::ReportRequest report_request(std::optional<std::int64_t> thread_id, std::optional<std::int64_t> reply_id,
                                     models::report_request::Reason reason, const std::optional<std::string>& comment) {
    models::ReportRequest out;
    if (thread_id) out.thread_id = *thread_id;
    if (reply_id) out.reply_id = *reply_id;
    out.reason = reason;
    // A comment of white space alone, such as two spaces, is left out of the request. Any other is
    // sent as typed, with the spaces around it.
    if (comment && has_non_space(*comment)) out.comment = *comment;
    return out;
}














}  // namespace api_client::forum
