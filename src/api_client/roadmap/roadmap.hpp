#pragma once
// A game's public roadmap: page-side records and the public service call (no bearer token).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api_client/error_chain.hpp"
#include "api_client/records.hpp"
#include "rest/models/roadmap.hpp"

namespace api_client {
class ApiClient;
}

namespace api_client::roadmap {

// Milestones and items share the four wire names in the same order.
using Status = rest::models::item_response::Status;

struct LinkedIdea {
    std::int64_t thread_id = 0;
    std::string slug;
    std::string title;
    std::int32_t vote_count = 0;
};

struct RoadmapItem {
    std::string key;
    std::string title;
    std::optional<std::string> description;
    Status status = Status::Planned;
    std::vector<LinkedIdea> ideas;
};

struct RoadmapMilestone {
    std::string key;
    std::string title;
    std::optional<std::string> target;
    std::optional<std::string> description;
    Status status = Status::Planned;
    std::optional<std::string> version_name;
    std::vector<RoadmapItem> items;
};

struct Roadmap {
    std::vector<RoadmapMilestone> milestones;
    std::vector<RoadmapItem> later;
    std::optional<std::string> updated_at;
};

common::Result<LinkedIdea, std::string> to_linked_idea(rest::models::LinkedIdea record);
common::Result<RoadmapItem, std::string> to_roadmap_item(rest::models::ItemResponse record);
common::Result<RoadmapMilestone, std::string> to_roadmap_milestone(rest::models::MilestoneResponse record);
// Milestones first, then the later items: the first refusal fails the whole roadmap.
common::Result<Roadmap, std::string> to_roadmap(rest::models::RoadmapResponse record);

OrderedJson to_json(const LinkedIdea& idea);
OrderedJson to_json(const RoadmapItem& item);
OrderedJson to_json(const RoadmapMilestone& milestone);
OrderedJson to_json(const Roadmap& roadmap);

ApiResult<Roadmap> get_roadmap(const ApiClient& client, std::string_view game_slug);

}  // namespace api_client::roadmap
