// REST operations of the authentication area.
#pragma once

#include "common/result.hpp"
#include "rest/configuration.hpp"
#include "rest/error.hpp"

namespace rest::authentication_api {

// Declares 401 as the one status with a record of its own for logout.
struct LogoutError : apis::ErrorRecord<apis::Status401> {};

// Success carries no value; configuration supplies the base path.
common::Result<void, apis::Error<LogoutError>> logout(const Configuration& configuration);

}  // namespace rest::authentication_api
