#pragma once
// The forum's page-side records, their checked conversions from the service's records and
// their JSON writers. Every key is always written; a missing value is null.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "rest/models/forum.hpp"
#include "rest/models/requests.hpp"

namespace api_client::forum {

namespace models = rest::models;
using OrderedJson = nlohmann::ordered_json;

template <class T>
using Converted = common::Result<T, std::string>;

// "Forum response is missing {fragment}".
std::string missing_message(std::string_view fragment);

struct ForumAuthor {
    std::optional<std::string> name;
    bool team = false;
    bool operator==(const ForumAuthor&) const = default;
};

struct ForumCategory {
    std::string slug;
    std::string name;
    std::string description;
    models::forum_category_response::Kind kind = models::forum_category_response::Kind::Ideas;
    std::int64_t thread_count = 0;
    std::optional<std::string> last_activity_at;
    bool operator==(const ForumCategory&) const = default;
};

struct ForumCategoryRef {
    std::string slug;
    std::string name;
    models::forum_category_ref::Kind kind = models::forum_category_ref::Kind::Ideas;
    bool operator==(const ForumCategoryRef&) const = default;
};

struct ForumThreadSummary {
    std::int64_t id = 0;
    std::string slug;
    std::string category_slug;
    std::string title;
    ForumAuthor author;
    models::forum_thread_summary_response::State state = models::forum_thread_summary_response::State::Visible;
    std::string created_at;
    std::string last_activity_at;
    std::int32_t reply_count = 0;
    std::int32_t vote_count = 0;
    std::optional<models::forum_thread_summary_response::IdeaStatus> idea_status;
    bool pinned = false;
    bool locked = false;
    bool operator==(const ForumThreadSummary&) const = default;
};

struct LinkedRoadmapItem {
    std::string key;
    std::string title;
    models::linked_roadmap_item::Status status = models::linked_roadmap_item::Status::Planned;
    bool operator==(const LinkedRoadmapItem&) const = default;
};

struct ForumThreadDetail {
    std::int64_t id = 0;
    std::string slug;
    ForumCategoryRef category;
    std::optional<std::string> title;
    std::optional<std::string> body;
    ForumAuthor author;
    models::forum_thread_detail_response::State state = models::forum_thread_detail_response::State::Visible;
    std::string created_at;
    std::optional<std::string> edited_at;
    std::string last_activity_at;
    std::int32_t reply_count = 0;
    std::int32_t vote_count = 0;
    std::optional<models::forum_thread_detail_response::IdeaStatus> idea_status;
    std::optional<LinkedRoadmapItem> roadmap_item;
    bool pinned = false;
    bool locked = false;
    bool mine = false;
    std::optional<std::string> moderation_reason;
    bool operator==(const ForumThreadDetail&) const = default;
};

struct ForumReply {
    std::int64_t id = 0;
    ForumAuthor author;
    std::optional<std::string> body;
    models::forum_reply_response::State state = models::forum_reply_response::State::Visible;
    std::string created_at;
    std::optional<std::string> edited_at;
    bool mine = false;
    std::optional<std::string> moderation_reason;
    bool operator==(const ForumReply&) const = default;
};

struct ForumViewer {
    bool can_reply = false;
    std::optional<std::string> cannot_reply_reason;
    bool can_vote = false;
    bool voted = false;
    bool operator==(const ForumViewer&) const = default;
};

struct ForumThread {
    ForumThreadDetail thread;
    std::vector<ForumReply> replies;
    std::int32_t page = 0;
    std::int32_t size = 50;
    std::int64_t total = 0;
    std::optional<ForumViewer> viewer;
};

struct ForumOverview {
    std::vector<ForumCategory> categories;
    std::vector<ForumThreadSummary> latest;
};

struct ForumThreadPage {
    ForumCategory category;
    std::vector<ForumThreadSummary> threads;
    std::string sort;
    std::int32_t page = 0;
    std::int32_t size = 0;
    std::int64_t total = 0;
};

// The player's rights in one game's forum.
struct ForumMe {
    std::string username;
    bool team = false;
    bool can_write = false;
    std::optional<std::string> reason;
    std::optional<std::string> blocked_until;
    bool has_posted = false;
};

struct ForumVote {
    std::int32_t vote_count = 0;
    bool voted = false;
};

// Conversions: the first missing required field fails with its message.
Converted<ForumCategory> to_forum_category(models::ForumCategoryResponse record);
Converted<ForumThreadSummary> to_forum_thread_summary(models::ForumThreadSummaryResponse record);
Converted<ForumThreadDetail> to_forum_thread_detail(models::ForumThreadDetailResponse record);
Converted<ForumReply> to_forum_reply(models::ForumReplyResponse record);
Converted<ForumThread> to_forum_thread(models::ForumThreadResponse record);

// The two assembled pages. The category page falls back to what the page asked for.
Converted<ForumOverview> to_forum_overview(models::ForumOverviewResponse record);
Converted<ForumThreadPage> to_forum_thread_page(models::ForumThreadPageResponse record, std::string_view sort,
                                                std::int32_t page, std::int32_t size);
Converted<ForumMe> to_forum_me(models::ForumMeResponse record);
// A missing `voted` keeps the state the player asked for.
ForumVote to_forum_vote(const models::VoteResponse& record, bool requested);

// The report as sent: absent ids are left out, a comment only when it holds more than white space.
models::ReportRequest report_request(std::optional<std::int64_t> thread_id, std::optional<std::int64_t> reply_id,
                                     models::report_request::Reason reason, const std::optional<std::string>& comment);

OrderedJson to_json(const ForumAuthor& author);
OrderedJson to_json(const ForumCategory& category);
OrderedJson to_json(const ForumCategoryRef& category);
OrderedJson to_json(const ForumThreadSummary& thread);
OrderedJson to_json(const LinkedRoadmapItem& item);
OrderedJson to_json(const ForumThreadDetail& thread);
OrderedJson to_json(const ForumReply& reply);
OrderedJson to_json(const ForumViewer& viewer);
OrderedJson to_json(const ForumThread& thread);
OrderedJson to_json(const ForumOverview& overview);
OrderedJson to_json(const ForumThreadPage& page);
OrderedJson to_json(const ForumMe& me);
OrderedJson to_json(const ForumVote& vote);

// The command-result body: the record's compact JSON text.
template <class Record>
std::string command_result_body(const Record& record) {
    return to_json(record).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace api_client::forum
