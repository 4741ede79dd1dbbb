// REST operations of the playtime area.
#pragma once

#include <cstdint>

#include "common/result.hpp"
#include "rest/configuration.hpp"
#include "rest/error.hpp"
#include "rest/models/playtime.hpp"
#include "rest/models/requests.hpp"

namespace rest::playtime_api {

// UnknownValue is the sole alternative here, so asking is<apis::Status404>() on this record does
// not compile.
struct MyPlaytimeError : apis::ErrorRecord<> {};
struct StartSessionError : apis::ErrorRecord<apis::Status400> {};
// Same shape as StopSessionError but a separate type, so the two apis::Error instantiations do not
// convert into each other and a handler for one operation cannot silently take the other's
// failure.
struct HeartbeatError : apis::ErrorRecord<apis::Status404> {};
struct StopSessionError : apis::ErrorRecord<apis::Status404> {};

common::Result<models::UserPlaytimeResponse, apis::Error<MyPlaytimeError>> my_playtime(
    const Configuration& configuration);
common::Result<models::StartPlaySessionResponse, apis::Error<StartSessionError>> start_session(
    const Configuration& configuration, const models::StartPlaySessionRequest& body);
// A failed call with a readable status arrives through Error::response(); transport() and decode()
// are null then.
common::Result<models::HeartbeatResponse, apis::Error<HeartbeatError>> heartbeat(const Configuration& configuration,
                                                                                  int64_t play_session_id);
common::Result<models::StopPlaySessionResponse, apis::Error<StopSessionError>> stop_session(
    const Configuration& configuration, int64_t play_session_id);

}  // namespace rest::playtime_api
