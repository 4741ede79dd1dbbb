/*
 * Builds the GET requests for a game's news pages, single news posts and roadmap. Each function
 * joins the base path, fixed path parts and caller values into a Call, marks it public and moves
 * it into fetch_json, whose template arguments pick the success model and the error record. No
 * state is kept between calls.
 */
#include "rest/apis/public_api.hpp"

#include "rest/apis/operation.hpp"

namespace rest::public_api {

using apis::detail::Call;
using apis::detail::Query;
using apis::detail::seg;

common::Result<models::NewsPageResponse, apis::Error<GetGameNewsError>> get_game_news(
    const Configuration& configuration, std::string_view game_slug, std::optional<int32_t> page,
    std::optional<int32_t> size) {
    // base_path is joined as stored, so one that ends in "/" gives "//api/public/games/" here.
    Call call{"GET", configuration.base_path + "/api/public/games/" + seg(game_slug) + "/news" +
                         Query().add("page", page).add("size", size).str()};
    // Must be set before the call is moved away below; the header promises that no bearer token is
    // sent.
    call.is_public = true;
    return apis::detail::fetch_json<models::NewsPageResponse, GetGameNewsError>(
        configuration, std::move(call), apis::detail::record_target("NewsPageResponse"));
}

common::Result<models::NewsPostResponse, apis::Error<GetNewsPostError>> get_news_post(
    const Configuration& configuration, std::string_view game_slug, std::string_view post_slug) {
    // Each slug goes through seg on its own, which keeps the fixed slashes outside its argument.
    Call call{"GET", configuration.base_path + "/api/public/games/" + seg(game_slug) + "/news/" + seg(post_slug)};
    call.is_public = true;
    return apis::detail::fetch_json<models::NewsPostResponse, GetNewsPostError>(
        configuration, std::move(call), apis::detail::record_target("NewsPostResponse"));
}

common::Result<models::RoadmapResponse, apis::Error<GetRoadmapError>> get_roadmap(const Configuration& configuration,
                                                                                   std::string_view game_slug) {
    Call call{"GET", configuration.base_path + "/api/public/games/" + seg(game_slug) + "/roadmap"};
    call.is_public = true;
    return apis::detail::fetch_json<models::RoadmapResponse, GetRoadmapError>(
        configuration, std::move(call), apis::detail::record_target("RoadmapResponse"));
}

}  // namespace rest::public_api
