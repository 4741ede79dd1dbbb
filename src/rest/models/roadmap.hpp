/*
 * Models a roadmap as a tree: the roadmap holds milestones, a milestone holds items and an item
 * holds linked ideas. Items also appear directly under the roadmap in a second list, so
 * ItemResponse is shared by both places. The structs are declared from the leaves up, since each
 * list needs its element type. Every list is optional, so code that walks the tree must check at
 * each level.
 */
#pragma once
// The public roadmap of a game.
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

namespace item_response {
// Separate type from the milestone Status below despite equal enumerators. The namespaces keep the
// names apart, and a value of one cannot be assigned to the other.
enum class Status { Planned, InProgress, Done, Dropped };
// Status::Dropped is 3 and index 3 is "DROPPED"; a new status needs an entry at the same position
// and a larger array size.
constexpr std::array<std::string_view, 4> wire_names(Status) {
    return {"PLANNED", "IN_PROGRESS", "DONE", "DROPPED"};
}
}  // namespace item_response

namespace milestone_response {
// Changing this list does not change the item one; a status meant for both must be added to both
// enums and both tables.
enum class Status { Planned, InProgress, Done, Dropped };
constexpr std::array<std::string_view, 4> wire_names(Status) {
    return {"PLANNED", "IN_PROGRESS", "DONE", "DROPPED"};
}
}  // namespace milestone_response

// A forum idea that a roadmap item takes up.
struct LinkedIdea {
    std::optional<std::int64_t> thread_id;
    std::optional<std::string> slug;
    std::optional<std::string> title;
    std::optional<std::int32_t> vote_count;

    static constexpr std::string_view record_name = "LinkedIdea";
    static constexpr auto fields = std::tuple{
        json::field("threadId", &LinkedIdea::thread_id),
        json::field("slug", &LinkedIdea::slug),
        json::field("title", &LinkedIdea::title),
        json::field("voteCount", &LinkedIdea::vote_count),
    };
};

struct ItemResponse {
    std::optional<std::string> key;
    std::optional<std::string> title;
    Nullable<std::string> description;
    std::optional<item_response::Status> status;
    // Unset and empty are distinct; both leave nothing to iterate, but only an unset list must not
    // be dereferenced.
    std::optional<std::vector<LinkedIdea>> ideas;

    static constexpr std::string_view record_name = "ItemResponse";
    static constexpr auto fields = std::tuple{
        json::field("key", &ItemResponse::key),
        json::field("title", &ItemResponse::title),
        json::field("description", &ItemResponse::description),
        json::field("status", &ItemResponse::status),
        json::field("ideas", &ItemResponse::ideas),
    };
};

struct MilestoneResponse {
    std::optional<std::string> key;
    std::optional<std::string> title;
    // Held as text, not as a DateTime like updated_at, so it can't be compared as a date without
    // parsing.
    Nullable<std::string> target;
    Nullable<std::string> description;
    std::optional<milestone_response::Status> status;
    Nullable<std::string> version_name;
    std::optional<std::vector<ItemResponse>> items;

    static constexpr std::string_view record_name = "MilestoneResponse";
    static constexpr auto fields = std::tuple{
        json::field("key", &MilestoneResponse::key),
        json::field("title", &MilestoneResponse::title),
        json::field("target", &MilestoneResponse::target),
        json::field("description", &MilestoneResponse::description),
        json::field("status", &MilestoneResponse::status),
        json::field("versionName", &MilestoneResponse::version_name),
        json::field("items", &MilestoneResponse::items),
    };
};

struct RoadmapResponse {
    std::optional<std::vector<MilestoneResponse>> milestones;
    // Items listed here sit outside any milestone in this record, so collecting all items means
    // walking this list as well as the items of each milestone.
    std::optional<std::vector<ItemResponse>> later;
    Nullable<DateTime> updated_at;

    static constexpr std::string_view record_name = "RoadmapResponse";
    static constexpr auto fields = std::tuple{
        json::field("milestones", &RoadmapResponse::milestones),
        json::field("later", &RoadmapResponse::later),
        json::field("updatedAt", &RoadmapResponse::updated_at),
    };
};

}  // namespace rest::models
