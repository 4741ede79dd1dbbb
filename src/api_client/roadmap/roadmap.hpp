/*
 * Defines records that carry their own JSON layout: to_json walks a struct's fields table and
 * calls itself for nested records, so one Roadmap yields the whole tree. The converters build
 * these records from the wire models, and get_roadmap joins request and conversion. A member
 * without an entry in its table would not reach the JSON.
 */
#pragma once
// A game's public roadmap: page-side records and the public service call (no bearer token).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api_client/error_chain.hpp"
#include "api_client/records.hpp"
#include "rest/models/roadmap.hpp"

namespace api_client {
// A forward declaration is enough, since ApiClient is only taken by reference here.
class ApiClient;
}

namespace api_client::roadmap {

using api_client::to_json;

// Milestones and items share the four wire names in the same order.
using Status = rest::models::item_response::Status;

struct LinkedIdea {
    std::int64_t thread_id = 0;
    // Empty when the service sent none, so the page gets an empty text and not null.
    std::string slug;
    std::string title;
    std::int32_t vote_count = 0;

    static constexpr auto fields = std::tuple{
        rest::json::field("threadId", &LinkedIdea::thread_id),
        rest::json::field("slug", &LinkedIdea::slug),
        rest::json::field("title", &LinkedIdea::title),
        rest::json::field("voteCount", &LinkedIdea::vote_count),
    };
};

struct RoadmapItem {
    std::string key;
    std::string title;
    std::optional<std::string> description;
    // A status the service left out also arrives as Planned, so the two cannot be told apart here.
    Status status = Status::Planned;
    std::vector<LinkedIdea> ideas;

    static constexpr auto fields = std::tuple{
        rest::json::field("key", &RoadmapItem::key),
        rest::json::field("title", &RoadmapItem::title),
        rest::json::field("description", &RoadmapItem::description),
        rest::json::field("status", &RoadmapItem::status),
        rest::json::field("ideas", &RoadmapItem::ideas),
    };
};

struct RoadmapMilestone {
    std::string key;
    std::string title;
    std::optional<std::string> target;
    std::optional<std::string> description;
    Status status = Status::Planned;
    std::optional<std::string> version_name;
    std::vector<RoadmapItem> items;

    static constexpr auto fields = std::tuple{
        rest::json::field("key", &RoadmapMilestone::key),
        rest::json::field("title", &RoadmapMilestone::title),
        rest::json::field("target", &RoadmapMilestone::target),
        rest::json::field("description", &RoadmapMilestone::description),
        rest::json::field("status", &RoadmapMilestone::status),
        rest::json::field("versionName", &RoadmapMilestone::version_name),
        rest::json::field("items", &RoadmapMilestone::items),
    };
};

struct Roadmap {
    std::vector<RoadmapMilestone> milestones;
    // Items listed directly under the roadmap, outside its milestones.
    std::vector<RoadmapItem> later;
    // Kept as text because the JSON writer has no branch for date-times.
    std::optional<std::string> updated_at;

    static constexpr auto fields = std::tuple{
        rest::json::field("milestones", &Roadmap::milestones),
        rest::json::field("later", &Roadmap::later),
        rest::json::field("updatedAt", &Roadmap::updated_at),
    };
};

// The converters take their record by value so that its strings can be moved out; the error is a
// text naming what is missing.
common::Result<LinkedIdea, std::string> to_linked_idea(rest::models::LinkedIdea record);
common::Result<RoadmapItem, std::string> to_roadmap_item(rest::models::ItemResponse record);
common::Result<RoadmapMilestone, std::string> to_roadmap_milestone(rest::models::MilestoneResponse record);
// Milestones first, then the later items: the first refusal fails the whole roadmap.
common::Result<Roadmap, std::string> to_roadmap(rest::models::RoadmapResponse record);


// Fails when the request fails and also when the answer lacks a required value.
ApiResult<Roadmap> get_roadmap(const ApiClient& client, std::string_view game_slug);

}  // namespace api_client::roadmap
