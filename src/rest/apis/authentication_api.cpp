/*
 * Sends the logout as a POST with no JSON body set; complete reports just success or a
 * LogoutError, with no model to decode.
 */
#include "rest/apis/authentication_api.hpp"

#include "rest/apis/operation.hpp"

namespace rest::authentication_api {

using apis::detail::Call;
using apis::detail::Query;
using apis::detail::seg;

common::Result<void, apis::Error<LogoutError>> logout(const Configuration& configuration) {
    Call call{"POST", configuration.base_path + "/api/auth/logout"};
    return apis::detail::complete<LogoutError>(configuration, std::move(call));
}

}  // namespace rest::authentication_api
