/*
 * Data records for the forum, from small parts such as authors and category references up to whole
 * pages of threads and replies. The larger records hold the smaller ones by value, so declaration
 * order matters: a part has to be complete before the record that contains it. Serialization is
 * driven by the static `fields` tuple of each record, whose entries are visited in order and whose
 * nested records are written by recursion. Enumerations sit in one namespace per owning record,
 * which lets names such as State and Status repeat and lets argument-dependent lookup pick the
 * matching wire_names.
 */
#pragma once
// Forum records: overview, categories, threads, replies, rights and votes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "rest/datetime.hpp"
#include "rest/json/fields.hpp"
#include "rest/json/nullable.hpp"

namespace rest::models {

namespace forum_category_response {
// Ideas is index 0 and Discussion index 1 in wire_names; from_wire turns the index of the matching
// name straight into the variant, so the two lists must keep the same order.
enum class Kind { Ideas, Discussion };
constexpr std::array<std::string_view, 2> wire_names(Kind) {
    return {"IDEAS", "DISCUSSION"};
}
}  // namespace forum_category_response

namespace forum_category_ref {
// Same variants as forum_category_response::Kind but a separate type, so copying a kind from a
// ForumCategoryResponse into a ForumCategoryRef takes an explicit conversion. A variant added to
// one is not added to the other.
enum class Kind { Ideas, Discussion };
constexpr std::array<std::string_view, 2> wire_names(Kind) {
    return {"IDEAS", "DISCUSSION"};
}
}  // namespace forum_category_ref

namespace forum_thread_summary_response {
// Values run from 0 without gaps, which the index lookup relies on; giving a variant an explicit
// number would break the match with its name. For instance Deleted is 2 and names[2] is DELETED.
enum class State { Visible, Hidden, Deleted, Removed };
// The parameter is unnamed because its type alone selects the overload; wire_names_of passes a
// value-initialized State just to make the call.
constexpr std::array<std::string_view, 4> wire_names(State) {
    return {"VISIBLE", "HIDDEN", "DELETED", "REMOVED"};
}
// Matching is exact and case-sensitive: "UNDER_REVIEW" gives UnderReview, while "under_review" or
// "UnderReview" gives no value.
enum class IdeaStatus { Open, UnderReview, Planned, Done, Declined };
constexpr std::array<std::string_view, 5> wire_names(IdeaStatus) {
    return {"OPEN", "UNDER_REVIEW", "PLANNED", "DONE", "DECLINED"};
}
}  // namespace forum_thread_summary_response

namespace forum_thread_detail_response {
// Repeats the State of the thread summary as its own type. Code handling both must convert between
// them, and a cast by number holds just as long as both lists keep the same order.
enum class State { Visible, Hidden, Deleted, Removed };
constexpr std::array<std::string_view, 4> wire_names(State) {
    return {"VISIBLE", "HIDDEN", "DELETED", "REMOVED"};
}
// Mirrors the summary's IdeaStatus; extend both, with their name arrays, when a status is added.
enum class IdeaStatus { Open, UnderReview, Planned, Done, Declined };
constexpr std::array<std::string_view, 5> wire_names(IdeaStatus) {
    return {"OPEN", "UNDER_REVIEW", "PLANNED", "DONE", "DECLINED"};
}
}  // namespace forum_thread_detail_response

namespace forum_reply_response {
// Third State with the same four names, here for replies. The array size 4 is written by hand: too
// many names fail to compile, but too few leave empty names at the end, which an empty input
// string would then match.
enum class State { Visible, Hidden, Deleted, Removed };
constexpr std::array<std::string_view, 4> wire_names(State) {
    return {"VISIBLE", "HIDDEN", "DELETED", "REMOVED"};
}
}  // namespace forum_reply_response

namespace linked_roadmap_item {
// Not interchangeable with IdeaStatus although some names agree: PLANNED is 0 here and 2 there,
// DONE is 2 here and 3 there. Convert by variant or by name, not by number.
enum class Status { Planned, InProgress, Done, Dropped };
constexpr std::array<std::string_view, 4> wire_names(Status) {
    return {"PLANNED", "IN_PROGRESS", "DONE", "DROPPED"};
}
}  // namespace linked_roadmap_item

struct ForumAuthorResponse {
    // The name can be explicitly null, so check for a value before reading it. A null name with
    // team true is written as {"name":null,"team":true}.
    Nullable<std::string> name;
    std::optional<bool> team;

    // Not part of the JSON: write_record reads `fields` and leaves this name alone.
    static constexpr std::string_view record_name = "ForumAuthorResponse";
    static constexpr auto fields = std::tuple{
        json::field("name", &ForumAuthorResponse::name),
        json::field("team", &ForumAuthorResponse::team),
    };
};

struct ForumCategoryResponse {
    std::optional<std::string> slug;
    std::optional<std::string> name;
    std::optional<std::string> description;
    // Written as its wire name, so Ideas becomes "kind":"IDEAS" and not a number.
    std::optional<forum_category_response::Kind> kind;
    std::optional<std::int64_t> thread_count;
    // Null and absent are different states here, and the writer keeps them apart: null gives
    // "lastActivityAt":null, absent gives no key.
    Nullable<DateTime> last_activity_at;

    static constexpr std::string_view record_name = "ForumCategoryResponse";
    static constexpr auto fields = std::tuple{
        json::field("slug", &ForumCategoryResponse::slug),
        json::field("name", &ForumCategoryResponse::name),
        json::field("description", &ForumCategoryResponse::description),
        json::field("kind", &ForumCategoryResponse::kind),
        json::field("threadCount", &ForumCategoryResponse::thread_count),
        json::field("lastActivityAt", &ForumCategoryResponse::last_activity_at),
    };
};

// The short category reference of a thread detail.
struct ForumCategoryRef {
    std::optional<std::string> slug;
    std::optional<std::string> name;
    // Uses the enumeration of forum_category_ref, not the one of ForumCategoryResponse.
    std::optional<forum_category_ref::Kind> kind;

    static constexpr std::string_view record_name = "ForumCategoryRef";
    static constexpr auto fields = std::tuple{
        json::field("slug", &ForumCategoryRef::slug),
        json::field("name", &ForumCategoryRef::name),
        json::field("kind", &ForumCategoryRef::kind),
    };
};

// The list form of a thread. It names its category by slug alone and has no body, whereas
// ForumThreadDetailResponse holds a ForumCategoryRef and the text.
struct ForumThreadSummaryResponse {
    std::optional<std::int64_t> id;
    std::optional<std::string> slug;
    std::optional<std::string> category_slug;
    std::optional<std::string> title;
    // An author that is present but has no members set is written as "author":{}, which differs
    // from leaving the key out.
    std::optional<ForumAuthorResponse> author;
    std::optional<forum_thread_summary_response::State> state;
    std::optional<DateTime> created_at;
    std::optional<DateTime> last_activity_at;
    std::optional<std::int32_t> reply_count;
    std::optional<std::int32_t> vote_count;
    // The one nullable member of the summary: a thread can carry an explicit null instead of one
    // of the five statuses, so don't treat a missing value as Open, which is variant 0.
    Nullable<forum_thread_summary_response::IdeaStatus> idea_status;
    std::optional<bool> pinned;
    std::optional<bool> locked;

    static constexpr std::string_view record_name = "ForumThreadSummaryResponse";
    // Keys are string literals apart from the member names: renaming category_slug leaves
    // "categorySlug" as it is, and changing the literal changes the wire format.
    static constexpr auto fields = std::tuple{
        json::field("id", &ForumThreadSummaryResponse::id),
        json::field("slug", &ForumThreadSummaryResponse::slug),
        json::field("categorySlug", &ForumThreadSummaryResponse::category_slug),
        json::field("title", &ForumThreadSummaryResponse::title),
        json::field("author", &ForumThreadSummaryResponse::author),
        json::field("state", &ForumThreadSummaryResponse::state),
        json::field("createdAt", &ForumThreadSummaryResponse::created_at),
        json::field("lastActivityAt", &ForumThreadSummaryResponse::last_activity_at),
        json::field("replyCount", &ForumThreadSummaryResponse::reply_count),
        json::field("voteCount", &ForumThreadSummaryResponse::vote_count),
        json::field("ideaStatus", &ForumThreadSummaryResponse::idea_status),
        json::field("pinned", &ForumThreadSummaryResponse::pinned),
        json::field("locked", &ForumThreadSummaryResponse::locked),
    };
};

// Stands after the category and thread summary records because its vectors hold them by value.
struct ForumOverviewResponse {
    std::optional<std::vector<ForumCategoryResponse>> categories;
    std::optional<std::vector<ForumThreadSummaryResponse>> latest;

    static constexpr std::string_view record_name = "ForumOverviewResponse";
    static constexpr auto fields = std::tuple{
        json::field("categories", &ForumOverviewResponse::categories),
        json::field("latest", &ForumOverviewResponse::latest),
    };
};

struct ForumThreadPageResponse {
    std::optional<ForumCategoryResponse> category;
    std::optional<std::vector<ForumThreadSummaryResponse>> threads;
    // Plain text rather than an enumeration, so a value passes through without a check against a
    // list of names.
    std::optional<std::string> sort;
    std::optional<std::int32_t> page;
    std::optional<std::int32_t> size;
    // The total is 64-bit while page and size are 32-bit. Widen before multiplying: a product of
    // page and size above 2147483647 overflows std::int32_t.
    std::optional<std::int64_t> total;

    static constexpr std::string_view record_name = "ForumThreadPageResponse";
    static constexpr auto fields = std::tuple{
        json::field("category", &ForumThreadPageResponse::category),
        json::field("threads", &ForumThreadPageResponse::threads),
        json::field("sort", &ForumThreadPageResponse::sort),
        json::field("page", &ForumThreadPageResponse::page),
        json::field("size", &ForumThreadPageResponse::size),
        json::field("total", &ForumThreadPageResponse::total),
    };
};

// Used by ForumThreadDetailResponse for its roadmap link. The status is the roadmap's own,
// separate from the idea status of the thread.
struct LinkedRoadmapItem {
    std::optional<std::string> key;
    std::optional<std::string> title;
    std::optional<linked_roadmap_item::Status> status;

    static constexpr std::string_view record_name = "LinkedRoadmapItem";
    static constexpr auto fields = std::tuple{
        json::field("key", &LinkedRoadmapItem::key),
        json::field("title", &LinkedRoadmapItem::title),
        json::field("status", &LinkedRoadmapItem::status),
    };
};

// The full form of a thread. Beyond the summary it has the text, the edit time, the roadmap link,
// the `mine` flag and the moderation reason.
struct ForumThreadDetailResponse {
    std::optional<std::int64_t> id;
    std::optional<std::string> slug;
    std::optional<ForumCategoryRef> category;
    // Nullable here, but a plain optional in the summary, so code that shares title handling
    // between the two has to deal with null for this one.
    Nullable<std::string> title;
    Nullable<std::string> body;
    std::optional<ForumAuthorResponse> author;
    std::optional<forum_thread_detail_response::State> state;
    std::optional<DateTime> created_at;
    Nullable<DateTime> edited_at;
    std::optional<DateTime> last_activity_at;
    std::optional<std::int32_t> reply_count;
    std::optional<std::int32_t> vote_count;
    // Same three states as in the summary, but with the detail's own enumeration type.
    Nullable<forum_thread_detail_response::IdeaStatus> idea_status;
    // A plain optional has no null state: a thread without a linked item leaves "roadmapItem" out
    // of the written text.
    std::optional<LinkedRoadmapItem> roadmap_item;
    std::optional<bool> pinned;
    std::optional<bool> locked;
    std::optional<bool> mine;
    Nullable<std::string> moderation_reason;

    static constexpr std::string_view record_name = "ForumThreadDetailResponse";
    // The comma handling depends on the walk from first to last: a skipped member adds neither key
    // nor comma, so with just id 5 and locked false set the text is {"id":5,"locked":false}.
    static constexpr auto fields = std::tuple{
        json::field("id", &ForumThreadDetailResponse::id),
        json::field("slug", &ForumThreadDetailResponse::slug),
        json::field("category", &ForumThreadDetailResponse::category),
        json::field("title", &ForumThreadDetailResponse::title),
        json::field("body", &ForumThreadDetailResponse::body),
        json::field("author", &ForumThreadDetailResponse::author),
        json::field("state", &ForumThreadDetailResponse::state),
        json::field("createdAt", &ForumThreadDetailResponse::created_at),
        json::field("editedAt", &ForumThreadDetailResponse::edited_at),
        json::field("lastActivityAt", &ForumThreadDetailResponse::last_activity_at),
        json::field("replyCount", &ForumThreadDetailResponse::reply_count),
        json::field("voteCount", &ForumThreadDetailResponse::vote_count),
        json::field("ideaStatus", &ForumThreadDetailResponse::idea_status),
        json::field("roadmapItem", &ForumThreadDetailResponse::roadmap_item),
        json::field("pinned", &ForumThreadDetailResponse::pinned),
        json::field("locked", &ForumThreadDetailResponse::locked),
        json::field("mine", &ForumThreadDetailResponse::mine),
        json::field("moderationReason", &ForumThreadDetailResponse::moderation_reason),
    };
};

// Has neither a thread id nor a slug; a reply is tied to its thread by being in
// ForumThreadResponse::replies.
struct ForumReplyResponse {
    std::optional<std::int64_t> id;
    std::optional<ForumAuthorResponse> author;
    // The text may be null, so a present reply doesn't guarantee a body to show.
    Nullable<std::string> body;
    std::optional<forum_reply_response::State> state;
    std::optional<DateTime> created_at;
    Nullable<DateTime> edited_at;
    std::optional<bool> mine;
    Nullable<std::string> moderation_reason;

    static constexpr std::string_view record_name = "ForumReplyResponse";
    static constexpr auto fields = std::tuple{
        json::field("id", &ForumReplyResponse::id),
        json::field("author", &ForumReplyResponse::author),
        json::field("body", &ForumReplyResponse::body),
        json::field("state", &ForumReplyResponse::state),
        json::field("createdAt", &ForumReplyResponse::created_at),
        json::field("editedAt", &ForumReplyResponse::edited_at),
        json::field("mine", &ForumReplyResponse::mine),
        json::field("moderationReason", &ForumReplyResponse::moderation_reason),
    };
};

struct ForumViewerResponse {
    std::optional<bool> can_reply;
    // Free text with no fixed set of values in this record; nothing here ties it to can_reply
    // being false.
    Nullable<std::string> cannot_reply_reason;
    std::optional<bool> can_vote;
    std::optional<bool> voted;

    static constexpr std::string_view record_name = "ForumViewerResponse";
    static constexpr auto fields = std::tuple{
        json::field("canReply", &ForumViewerResponse::can_reply),
        json::field("cannotReplyReason", &ForumViewerResponse::cannot_reply_reason),
        json::field("canVote", &ForumViewerResponse::can_vote),
        json::field("voted", &ForumViewerResponse::voted),
    };
};

// Joins the detail, one page of replies and the viewer's rights. Each part is optional by itself,
// so test `thread` and `viewer` before going into them.
struct ForumThreadResponse {
    std::optional<ForumThreadDetailResponse> thread;
    // An empty vector is written as "replies":[], so it can be told from an absent list.
    std::optional<std::vector<ForumReplyResponse>> replies;
    std::optional<std::int32_t> page;
    std::optional<std::int32_t> size;
    std::optional<std::int64_t> total;
    std::optional<ForumViewerResponse> viewer;

    static constexpr std::string_view record_name = "ForumThreadResponse";
    static constexpr auto fields = std::tuple{
        json::field("thread", &ForumThreadResponse::thread),
        json::field("replies", &ForumThreadResponse::replies),
        json::field("page", &ForumThreadResponse::page),
        json::field("size", &ForumThreadResponse::size),
        json::field("total", &ForumThreadResponse::total),
        json::field("viewer", &ForumThreadResponse::viewer),
    };
};

// Rights for the forum as a whole, where ForumViewerResponse holds those that come with one
// thread.
struct ForumMeResponse {
    std::optional<std::string> username;
    std::optional<bool> team;
    std::optional<bool> can_write;
    Nullable<std::string> reason;
    // Null is a value to handle, not a time: check for it before comparing with a clock.
    Nullable<DateTime> blocked_until;
    std::optional<bool> has_posted;

    static constexpr std::string_view record_name = "ForumMeResponse";
    static constexpr auto fields = std::tuple{
        json::field("username", &ForumMeResponse::username),
        json::field("team", &ForumMeResponse::team),
        json::field("canWrite", &ForumMeResponse::can_write),
        json::field("reason", &ForumMeResponse::reason),
        json::field("blockedUntil", &ForumMeResponse::blocked_until),
        json::field("hasPosted", &ForumMeResponse::has_posted),
    };
};

// Zero and false count as present: vote_count 0 with voted false is written as
// {"voteCount":0,"voted":false}, while an empty record gives {}.
struct VoteResponse {
    std::optional<std::int32_t> vote_count;
    std::optional<bool> voted;

    static constexpr std::string_view record_name = "VoteResponse";
    static constexpr auto fields = std::tuple{
        json::field("voteCount", &VoteResponse::vote_count),
        json::field("voted", &VoteResponse::voted),
    };
};

}  // namespace rest::models
