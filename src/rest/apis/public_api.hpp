// REST operations of the public area.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "rest/configuration.hpp"
#include "rest/error.hpp"
#include "rest/models/news.hpp"
#include "rest/models/roadmap.hpp"

namespace rest::public_api {

struct GetGameNewsError : apis::ErrorRecord<apis::Status400, apis::Status404> {};
struct GetNewsPostError : apis::ErrorRecord<apis::Status404> {};
struct GetRoadmapError : apis::ErrorRecord<apis::Status404> {};

// Public: never sends the bearer token.
common::Result<models::NewsPageResponse, apis::Error<GetGameNewsError>> get_game_news(
    const Configuration& configuration, std::string_view game_slug, std::optional<int32_t> page,
    std::optional<int32_t> size);
// Public: never sends the bearer token.
common::Result<models::NewsPostResponse, apis::Error<GetNewsPostError>> get_news_post(
    const Configuration& configuration, std::string_view game_slug, std::string_view post_slug);
// Public: never sends the bearer token.
common::Result<models::RoadmapResponse, apis::Error<GetRoadmapError>> get_roadmap(const Configuration& configuration,
                                                                                   std::string_view game_slug);

}  // namespace rest::public_api
