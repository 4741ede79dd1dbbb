/*
 * Fetches a game's roadmap and turns the wire answer into page-side records. get_roadmap makes the
 * request and hands the answer to to_roadmap, whose converters nest as the data does: milestones
 * hold items, and items hold linked ideas. A record without a required value is refused with a
 * short text, while optional values become none or a default.
 */
#include "api_client/roadmap/roadmap.hpp"

#include "api_client/api_client.hpp"
#include "rest/apis/public_api.hpp"

namespace api_client::roadmap {

namespace {

common::Err<std::string> refused(const char* message) { return common::err(std::string(message)); }

// The cast goes by number, so both enums must keep the same order: a milestone status with value 2
// becomes the item status with value 2. A missing status counts as Planned.
Status status_of(std::optional<rest::models::milestone_response::Status> status) {
    if (!status) return Status::Planned;
    return static_cast<Status>(static_cast<int>(*status));
}

}  // namespace

common::Result<LinkedIdea, std::string> to_linked_idea(rest::models::LinkedIdea record) {
    // This check has to stay ahead of the dereference of thread_id below.
    if (!page_id(record.thread_id)) return refused("Linked idea is missing its thread");
    if (!record.title) return refused("Linked idea is missing a title");
    return LinkedIdea{*record.thread_id, std::move(record.slug).value_or(std::string{}), std::move(*record.title),
                      record.vote_count.value_or(0)};
}

common::Result<RoadmapItem, std::string> to_roadmap_item(rest::models::ItemResponse record) {
    if (!record.key) return refused("Roadmap item is missing a key");
    if (!record.title) return refused("Roadmap item is missing a title");
    // One refused idea refuses the item, and through it the milestone and the roadmap.
    KESTRUM_TRY_ASSIGN(ideas, convert_list<LinkedIdea>(std::move(record.ideas), to_linked_idea));
    RoadmapItem out;
    out.key = std::move(*record.key);
    out.title = std::move(*record.title);
    out.description = flatten(std::move(record.description));
    out.status = record.status.value_or(Status::Planned);
    out.ideas = std::move(ideas);
    return out;
}

common::Result<RoadmapMilestone, std::string> to_roadmap_milestone(rest::models::MilestoneResponse record) {
    if (!record.key) return refused("Roadmap milestone is missing a key");
    if (!record.title) return refused("Roadmap milestone is missing a title");
    KESTRUM_TRY_ASSIGN(items, convert_list<RoadmapItem>(std::move(record.items), to_roadmap_item));
    RoadmapMilestone out;
    out.key = std::move(*record.key);
    out.title = std::move(*record.title);
    out.target = flatten(std::move(record.target));
    out.description = flatten(std::move(record.description));
    out.status = status_of(record.status);
    out.version_name = flatten(std::move(record.version_name));
    out.items = std::move(items);
    return out;
}

common::Result<Roadmap, std::string> to_roadmap(rest::models::RoadmapResponse record) {
    KESTRUM_TRY_ASSIGN(milestones, convert_list<RoadmapMilestone>(std::move(record.milestones), to_roadmap_milestone));
    KESTRUM_TRY_ASSIGN(later, convert_list<RoadmapItem>(std::move(record.later), to_roadmap_item));
    return Roadmap{std::move(milestones), std::move(later), time_text(record.updated_at)};
}





ApiResult<Roadmap> get_roadmap(const ApiClient& client, std::string_view game_slug) {
    // A failed request is translated by map_api_error, a refused conversion by as_api_result, so
    // the caller sees both as one kind of error.
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::public_api::get_roadmap(client.public_configuration(), game_slug),
                           ApiClient::map_api_error);
    return as_api_result(to_roadmap(std::move(answer)));
}

}  // namespace api_client::roadmap
