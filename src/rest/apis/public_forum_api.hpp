// REST operations of the public forum area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "rest/configuration.hpp"
#include "rest/error.hpp"
#include "rest/models/forum.hpp"

namespace rest::public_forum_api {

struct GetForumError : apis::ErrorRecord<apis::Status404> {};
struct GetForumCategoryError : apis::ErrorRecord<apis::Status400, apis::Status404> {};

// Public: never sends the bearer token.
common::Result<models::ForumOverviewResponse, apis::Error<GetForumError>> get_forum(const Configuration& configuration,
                                                                                     std::string_view game_slug);
// Public: never sends the bearer token.
common::Result<models::ForumThreadPageResponse, apis::Error<GetForumCategoryError>> get_forum_category(
    const Configuration& configuration, std::string_view game_slug, std::string_view category,
    const std::optional<std::string>& sort, std::optional<int32_t> page, std::optional<int32_t> size);

}  // namespace rest::public_forum_api
