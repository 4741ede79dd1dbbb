/*
 * Builds the GET requests for a game's forum overview and for one page of threads in a category.
 * Both put the caller's values into the path, mark the Call public and hand it to fetch_json,
 * which returns the model or an error typed by the operation's record.
 */
#include "rest/apis/public_forum_api.hpp"

#include "rest/apis/operation.hpp"

namespace rest::public_forum_api {

using apis::detail::Call;
using apis::detail::Query;
using apis::detail::seg;

common::Result<models::ForumOverviewResponse, apis::Error<GetForumError>> get_forum(const Configuration& configuration,
                                                                                     std::string_view game_slug) {
    Call call{"GET", configuration.base_path + "/api/public/games/" + seg(game_slug) + "/forum"};
    // The flag has to be in place before the move into fetch_json, since the header promises a
    // request without the bearer token.
    call.is_public = true;
    return apis::detail::fetch_json<models::ForumOverviewResponse, GetForumError>(
        configuration, std::move(call), apis::detail::record_target("ForumOverviewResponse"));
}

common::Result<models::ForumThreadPageResponse, apis::Error<GetForumCategoryError>> get_forum_category(
    const Configuration& configuration, std::string_view game_slug, std::string_view category,
    const std::optional<std::string>& sort, std::optional<int32_t> page, std::optional<int32_t> size) {
    // The category is the last path part, so the query text with sort, page and size follows it
    // directly.
    Call call{"GET", configuration.base_path + "/api/public/games/" + seg(game_slug) + "/forum/categories/" +
                         seg(category) + Query().add("sort", sort).add("page", page).add("size", size).str()};
    call.is_public = true;
    return apis::detail::fetch_json<models::ForumThreadPageResponse, GetForumCategoryError>(
        configuration, std::move(call), apis::detail::record_target("ForumThreadPageResponse"));
}

}  // namespace rest::public_forum_api
