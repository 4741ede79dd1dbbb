/*
 * Fetches the current user with one GET request through fetch_json. Unlike the public operations,
 * it leaves is_public untouched on its Call.
 */
#include "rest/apis/users_api.hpp"

#include "rest/apis/operation.hpp"

namespace rest::users_api {

using apis::detail::Call;
using apis::detail::Query;
using apis::detail::seg;

common::Result<models::CurrentUserResponse, apis::Error<MeError>> me(const Configuration& configuration) {
    Call call{"GET", configuration.base_path + "/api/users/me"};
    return apis::detail::fetch_json<models::CurrentUserResponse, MeError>(
        configuration, std::move(call), apis::detail::record_target("CurrentUserResponse"));
}

}  // namespace rest::users_api
