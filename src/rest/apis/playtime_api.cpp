/*
 * Reads the user's playtime and drives a play session through start, heartbeat and stop requests.
 * The session id is an argument of heartbeat and stop, and nothing here remembers it, so the
 * caller must keep it and call in a sensible order. All four operations end in fetch_json, so each
 * success response must be JSON of the expected record.
 */
#include "rest/apis/playtime_api.hpp"

#include "rest/apis/operation.hpp"

namespace rest::playtime_api {

using apis::detail::Call;
using apis::detail::Query;
using apis::detail::seg;

common::Result<models::UserPlaytimeResponse, apis::Error<MyPlaytimeError>> my_playtime(
    const Configuration& configuration) {
    Call call{"GET", configuration.base_path + "/api/users/me/playtime"};
    return apis::detail::fetch_json<models::UserPlaytimeResponse, MyPlaytimeError>(
        configuration, std::move(call), apis::detail::record_target("UserPlaytimeResponse"));
}

// The only operation here that sends a body; the session details are serialized before the Call is
// moved away.
common::Result<models::StartPlaySessionResponse, apis::Error<StartSessionError>> start_session(
    const Configuration& configuration, const models::StartPlaySessionRequest& body) {
    Call call{"POST", configuration.base_path + "/api/playtime/start"};
    call.json_body = json::to_string(body);
    return apis::detail::fetch_json<models::StartPlaySessionResponse, StartSessionError>(
        configuration, std::move(call), apis::detail::record_target("StartPlaySessionResponse"));
}

// Sends one heartbeat and returns; there is no timer here, so repeating it is up to the caller.
// Session 9 gives /api/playtime/heartbeat/9.
common::Result<models::HeartbeatResponse, apis::Error<HeartbeatError>> heartbeat(const Configuration& configuration,
                                                                                  int64_t play_session_id) {
    Call call{"POST", configuration.base_path + "/api/playtime/heartbeat/" + seg(play_session_id)};
    // Uses fetch_json rather than complete because the reply is data: a success status with
    // another content type comes back as a DecodeFailure.
    return apis::detail::fetch_json<models::HeartbeatResponse, HeartbeatError>(
        configuration, std::move(call), apis::detail::record_target("HeartbeatResponse"));
}

// An error here does not prove the session is still open: the request may have been handled before
// the reply was lost or failed to decode.
common::Result<models::StopPlaySessionResponse, apis::Error<StopSessionError>> stop_session(
    const Configuration& configuration, int64_t play_session_id) {
    Call call{"POST", configuration.base_path + "/api/playtime/stop/" + seg(play_session_id)};
    return apis::detail::fetch_json<models::StopPlaySessionResponse, StopSessionError>(
        configuration, std::move(call), apis::detail::record_target("StopPlaySessionResponse"));
}

}  // namespace rest::playtime_api
