/*
 * Defines the data the forum page works with and declares how it is made from the service's
 * answers. A service record goes through its to_ function, which yields either a complete page
 * record or an error text; command_result_body then turns a finished record into JSON text. Every
 * page record lists its keys and members in a static tuple named fields, which describes its JSON
 * form. Optional members mark what the service may leave out, while plain members are either
 * required by the conversion or given a default.
 */
#pragma once
// The forum's page-side records, their checked conversions from the service's records and
// their JSON writers. Every key is always written; a missing value is null.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_client/records.hpp"
#include "common/result.hpp"
#include "rest/models/forum.hpp"
#include "rest/models/requests.hpp"

namespace api_client::forum {

using api_client::to_json;

namespace models = rest::models;
using OrderedJson = nlohmann::ordered_json;

// The error side is a ready message, not a code, so callers can pass it on but should not branch
// on it.
template <class T>
using Converted = common::Result<T, std::string>;

// "Forum response is missing {fragment}".
std::string missing_message(std::string_view fragment);

// Embedded in thread summaries, thread details and replies, so a change to its keys shows in all
// three.
struct ForumAuthor {
    // Empty when the service names nobody; a conversion fails only when the whole author object is
    // missing.
    std::optional<std::string> name;
    bool team = false;
    bool operator==(const ForumAuthor&) const = default;

    // Each entry ties a JSON key to a member pointer. A new member needs its own entry here, or
    // code that walks the tuple will not see it.
    static constexpr auto fields = std::tuple{
        rest::json::field("name", &ForumAuthor::name),
        rest::json::field("team", &ForumAuthor::team),
    };
};

// The full form of a category, used in the overview and at the head of a category page. Threads
// carry the shorter ForumCategoryRef instead.
struct ForumCategory {
    std::string slug;
    std::string name;
    std::string description;
    // The default matches the fallback in to_forum_category, so a record built by hand and one
    // converted without a kind agree.
    models::forum_category_response::Kind kind = models::forum_category_response::Kind::Ideas;
    std::int64_t thread_count = 0;
    // Optional here, although a thread's last activity is required.
    std::optional<std::string> last_activity_at;
    bool operator==(const ForumCategory&) const = default;

    // Keys are camelCase while members use underscores, so thread_count is written as threadCount.
    // Renaming a member leaves the key as it is.
    static constexpr auto fields = std::tuple{
        rest::json::field("slug", &ForumCategory::slug),
        rest::json::field("name", &ForumCategory::name),
        rest::json::field("description", &ForumCategory::description),
        rest::json::field("kind", &ForumCategory::kind),
        rest::json::field("threadCount", &ForumCategory::thread_count),
        rest::json::field("lastActivityAt", &ForumCategory::last_activity_at),
    };
};

// The short category inside ForumThreadDetail. Its kind is an enum of its own, distinct from the
// one in ForumCategory, so the two cannot be assigned to each other without a conversion.
struct ForumCategoryRef {
    std::string slug;
    std::string name;
    models::forum_category_ref::Kind kind = models::forum_category_ref::Kind::Ideas;
    bool operator==(const ForumCategoryRef&) const = default;

    static constexpr auto fields = std::tuple{
        rest::json::field("slug", &ForumCategoryRef::slug),
        rest::json::field("name", &ForumCategoryRef::name),
        rest::json::field("kind", &ForumCategoryRef::kind),
    };
};

// One row of a thread list, used for the overview's latest threads and for a category page. It has
// no body; that comes with ForumThreadDetail.
struct ForumThreadSummary {
    std::int64_t id = 0;
    std::string slug;
    // Just the slug, where ForumThreadDetail holds the slug, name and kind.
    std::string category_slug;
    std::string title;
    ForumAuthor author;
    models::forum_thread_summary_response::State state = models::forum_thread_summary_response::State::Visible;
    // Times are kept as RFC 3339 text, already formatted by the conversion.
    std::string created_at;
    std::string last_activity_at;
    std::int32_t reply_count = 0;
    std::int32_t vote_count = 0;
    // Empty when the service gives no status; the conversion does not invent one.
    std::optional<models::forum_thread_summary_response::IdeaStatus> idea_status;
    bool pinned = false;
    bool locked = false;
    bool operator==(const ForumThreadSummary&) const = default;

    static constexpr auto fields = std::tuple{
        rest::json::field("id", &ForumThreadSummary::id),
        rest::json::field("slug", &ForumThreadSummary::slug),
        rest::json::field("categorySlug", &ForumThreadSummary::category_slug),
        rest::json::field("title", &ForumThreadSummary::title),
        rest::json::field("author", &ForumThreadSummary::author),
        rest::json::field("state", &ForumThreadSummary::state),
        rest::json::field("createdAt", &ForumThreadSummary::created_at),
        rest::json::field("lastActivityAt", &ForumThreadSummary::last_activity_at),
        rest::json::field("replyCount", &ForumThreadSummary::reply_count),
        rest::json::field("voteCount", &ForumThreadSummary::vote_count),
        rest::json::field("ideaStatus", &ForumThreadSummary::idea_status),
        rest::json::field("pinned", &ForumThreadSummary::pinned),
        rest::json::field("locked", &ForumThreadSummary::locked),
    };
};

// Present only inside a thread detail. Key and title are required once the item exists, and an
// absent status becomes Planned.
struct LinkedRoadmapItem {
    std::string key;
    std::string title;
    models::linked_roadmap_item::Status status = models::linked_roadmap_item::Status::Planned;
    bool operator==(const LinkedRoadmapItem&) const = default;

    static constexpr auto fields = std::tuple{
        rest::json::field("key", &LinkedRoadmapItem::key),
        rest::json::field("title", &LinkedRoadmapItem::title),
        rest::json::field("status", &LinkedRoadmapItem::status),
    };
};

// One thread in full, with its own text and the state that concerns the reading player. Its state
// and idea status use enums separate from the summary's, even where the values share names.
struct ForumThreadDetail {
    std::int64_t id = 0;
    std::string slug;
    ForumCategoryRef category;
    // Title and body can both be empty, so the page must cope with a thread that has neither; the
    // summary's title is a plain string.
    std::optional<std::string> title;
    std::optional<std::string> body;
    ForumAuthor author;
    models::forum_thread_detail_response::State state = models::forum_thread_detail_response::State::Visible;
    std::string created_at;
    // Empty when the service gives no edit time.
    std::optional<std::string> edited_at;
    std::string last_activity_at;
    std::int32_t reply_count = 0;
    std::int32_t vote_count = 0;
    std::optional<models::forum_thread_detail_response::IdeaStatus> idea_status;
    std::optional<LinkedRoadmapItem> roadmap_item;
    bool pinned = false;
    bool locked = false;
    // False when the service does not say, so ownership has to be stated before the page can rely
    // on it.
    bool mine = false;
    std::optional<std::string> moderation_reason;
    bool operator==(const ForumThreadDetail&) const = default;

    static constexpr auto fields = std::tuple{
        rest::json::field("id", &ForumThreadDetail::id),
        rest::json::field("slug", &ForumThreadDetail::slug),
        rest::json::field("category", &ForumThreadDetail::category),
        rest::json::field("title", &ForumThreadDetail::title),
        rest::json::field("body", &ForumThreadDetail::body),
        rest::json::field("author", &ForumThreadDetail::author),
        rest::json::field("state", &ForumThreadDetail::state),
        rest::json::field("createdAt", &ForumThreadDetail::created_at),
        rest::json::field("editedAt", &ForumThreadDetail::edited_at),
        rest::json::field("lastActivityAt", &ForumThreadDetail::last_activity_at),
        rest::json::field("replyCount", &ForumThreadDetail::reply_count),
        rest::json::field("voteCount", &ForumThreadDetail::vote_count),
        rest::json::field("ideaStatus", &ForumThreadDetail::idea_status),
        rest::json::field("roadmapItem", &ForumThreadDetail::roadmap_item),
        rest::json::field("pinned", &ForumThreadDetail::pinned),
        rest::json::field("locked", &ForumThreadDetail::locked),
        rest::json::field("mine", &ForumThreadDetail::mine),
        rest::json::field("moderationReason", &ForumThreadDetail::moderation_reason),
    };
};

// A reply holds no thread id, so whoever edits or deletes it must keep the id of the thread it was
// read with.
struct ForumReply {
    std::int64_t id = 0;
    ForumAuthor author;
    // May be empty even though the reply converted successfully.
    std::optional<std::string> body;
    models::forum_reply_response::State state = models::forum_reply_response::State::Visible;
    std::string created_at;
    std::optional<std::string> edited_at;
    bool mine = false;
    std::optional<std::string> moderation_reason;
    bool operator==(const ForumReply&) const = default;

    static constexpr auto fields = std::tuple{
        rest::json::field("id", &ForumReply::id),
        rest::json::field("author", &ForumReply::author),
        rest::json::field("body", &ForumReply::body),
        rest::json::field("state", &ForumReply::state),
        rest::json::field("createdAt", &ForumReply::created_at),
        rest::json::field("editedAt", &ForumReply::edited_at),
        rest::json::field("mine", &ForumReply::mine),
        rest::json::field("moderationReason", &ForumReply::moderation_reason),
    };
};

// What the reader may do in one thread, as opposed to ForumMe, which covers the whole forum of a
// game. All flags start as false, so a right must be granted by the answer.
struct ForumViewer {
    bool can_reply = false;
    // Optional and not tied to can_reply by the conversion: either can be set without the other.
    std::optional<std::string> cannot_reply_reason;
    bool can_vote = false;
    bool voted = false;
    bool operator==(const ForumViewer&) const = default;

    static constexpr auto fields = std::tuple{
        rest::json::field("canReply", &ForumViewer::can_reply),
        rest::json::field("cannotReplyReason", &ForumViewer::cannot_reply_reason),
        rest::json::field("canVote", &ForumViewer::can_vote),
        rest::json::field("voted", &ForumViewer::voted),
    };
};

// A thread together with one page of its replies. It has no equality operator, unlike the records
// it is made of.
struct ForumThread {
    ForumThreadDetail thread;
    std::vector<ForumReply> replies;
    std::int32_t page = 0;
    std::int32_t size = 50;
    // Wider than page and size, as the total is counted in 64 bits by both paged records.
    std::int64_t total = 0;
    // Empty when the answer has no viewer part; check it before reading any right.
    std::optional<ForumViewer> viewer;

    static constexpr auto fields = std::tuple{
        rest::json::field("thread", &ForumThread::thread),
        rest::json::field("replies", &ForumThread::replies),
        rest::json::field("page", &ForumThread::page),
        rest::json::field("size", &ForumThread::size),
        rest::json::field("total", &ForumThread::total),
        rest::json::field("viewer", &ForumThread::viewer),
    };
};

// Both lists may be empty.
struct ForumOverview {
    std::vector<ForumCategory> categories;
    std::vector<ForumThreadSummary> latest;

    static constexpr auto fields = std::tuple{
        rest::json::field("categories", &ForumOverview::categories),
        rest::json::field("latest", &ForumOverview::latest),
    };
};

// A category with one page of its threads. The conversion fills sort, page and size from the
// answer or else from the request, so the zero size below does not survive it.
struct ForumThreadPage {
    ForumCategory category;
    std::vector<ForumThreadSummary> threads;
    std::string sort;
    std::int32_t page = 0;
    std::int32_t size = 0;
    std::int64_t total = 0;

    static constexpr auto fields = std::tuple{
        rest::json::field("category", &ForumThreadPage::category),
        rest::json::field("threads", &ForumThreadPage::threads),
        rest::json::field("sort", &ForumThreadPage::sort),
        rest::json::field("page", &ForumThreadPage::page),
        rest::json::field("size", &ForumThreadPage::size),
        rest::json::field("total", &ForumThreadPage::total),
    };
};

// The player's rights in one game's forum.
struct ForumMe {
    // The one required field; without it to_forum_me fails.
    std::string username;
    bool team = false;
    // Read this first: reason and blocked_until are copied independently and may be empty even
    // when writing is refused.
    bool can_write = false;
    std::optional<std::string> reason;
    std::optional<std::string> blocked_until;
    bool has_posted = false;

    static constexpr auto fields = std::tuple{
        rest::json::field("username", &ForumMe::username),
        rest::json::field("team", &ForumMe::team),
        rest::json::field("canWrite", &ForumMe::can_write),
        rest::json::field("reason", &ForumMe::reason),
        rest::json::field("blockedUntil", &ForumMe::blocked_until),
        rest::json::field("hasPosted", &ForumMe::has_posted),
    };
};

// The outcome of a vote or its withdrawal. A count missing from the answer becomes 0, which cannot
// be told from a true zero.
struct ForumVote {
    std::int32_t vote_count = 0;
    bool voted = false;

    static constexpr auto fields = std::tuple{
        rest::json::field("voteCount", &ForumVote::vote_count),
        rest::json::field("voted", &ForumVote::voted),
    };
};

// Conversions: the first missing required field fails with its message.
Converted<ForumCategory> to_forum_category(models::ForumCategoryResponse record);
// The records are taken by value, so pass them with std::move to hand over their strings without a
// copy.
Converted<ForumThreadSummary> to_forum_thread_summary(models::ForumThreadSummaryResponse record);
Converted<ForumThreadDetail> to_forum_thread_detail(models::ForumThreadDetailResponse record);
Converted<ForumReply> to_forum_reply(models::ForumReplyResponse record);
// Fails if the thread or the reply list does not convert, so a result holds no partly checked
// data.
Converted<ForumThread> to_forum_thread(models::ForumThreadResponse record);

// The two assembled pages. The category page falls back to what the page asked for.
Converted<ForumOverview> to_forum_overview(models::ForumOverviewResponse record);
// Pass the values that were sent with the request, since they stand in for those the answer omits.
Converted<ForumThreadPage> to_forum_thread_page(models::ForumThreadPageResponse record, std::string_view sort,
                                                std::int32_t page, std::int32_t size);
Converted<ForumMe> to_forum_me(models::ForumMeResponse record);
// A missing `voted` keeps the state the player asked for.
ForumVote to_forum_vote(const models::VoteResponse& record, bool requested);

// The report as sent: absent ids are left out, a comment only when it holds more than white space.
models::ReportRequest report_request(std::optional<std::int64_t> thread_id, std::optional<std::int64_t> reply_id,
                                     models::report_request::Reason reason, const std::optional<std::string>& comment);


// The command-result body: the record's compact JSON text.
template <class Record>
std::string command_result_body(const Record& record) {
    // The arguments are spelled out to reach the last one: no indentation, a fill character that
    // then has no effect, and non-ASCII text kept as UTF-8. The replace handler turns invalid
    // UTF-8 into U+FFFD, where the default handler would throw and lose the whole result.
    return to_json(record).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace api_client::forum
