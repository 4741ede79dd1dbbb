// REST operations of the users area.
#pragma once

#include "common/result.hpp"
#include "rest/configuration.hpp"
#include "rest/error.hpp"
#include "rest/models/users.hpp"

namespace rest::users_api {

// Declares the lookup of the current user; its error record has no status variants, so a JSON
// error body is read as an UnknownValue.
struct MeError : apis::ErrorRecord<> {};

common::Result<models::CurrentUserResponse, apis::Error<MeError>> me(const Configuration& configuration);

}  // namespace rest::users_api
