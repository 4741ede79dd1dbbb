/*
 * Holds the records for a play session's start, heartbeat and stop, and for play time summed per
 * game. Each struct lists its JSON keys beside its member pointers, so the C++ names can change
 * without touching the wire names. The three session records share a session id, which lets a
 * caller match them to one another.
 */
#pragma once
// Play sessions and play time.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "rest/datetime.hpp"
#include "rest/json/fields.hpp"
#include "rest/json/nullable.hpp"

namespace rest::models {

struct GamePlaytime {
    std::optional<std::int64_t> game_id;
    std::optional<std::string> game_name;
    // Whole seconds, so 5400 means an hour and a half. It is 64 bits wide while the durations of a
    // single session below are 32 bits.
    std::optional<std::int64_t> total_duration_in_seconds;

    static constexpr std::string_view record_name = "GamePlaytime";
    static constexpr auto fields = std::tuple{
        json::field("gameId", &GamePlaytime::game_id),
        json::field("gameName", &GamePlaytime::game_name),
        json::field("totalDurationInSeconds", &GamePlaytime::total_duration_in_seconds),
    };
};

struct UserPlaytimeResponse {
    // An unset list and an empty list are different states; check the optional before iterating.
    std::optional<std::vector<GamePlaytime>> games;

    static constexpr std::string_view record_name = "UserPlaytimeResponse";
    static constexpr auto fields = std::tuple{
        json::field("games", &UserPlaytimeResponse::games),
    };
};

struct StartPlaySessionResponse {
    std::optional<std::int64_t> session_id;
    std::optional<DateTime> start_time;
    // Optional like the rest: a caller has to handle a started session that has no ticket.
    std::optional<std::string> game_ticket;

    static constexpr std::string_view record_name = "StartPlaySessionResponse";
    static constexpr auto fields = std::tuple{
        json::field("sessionId", &StartPlaySessionResponse::session_id),
        json::field("startTime", &StartPlaySessionResponse::start_time),
        json::field("gameTicket", &StartPlaySessionResponse::game_ticket),
    };
};

struct StopPlaySessionResponse {
    std::optional<std::int64_t> session_id;
    std::optional<DateTime> end_time;
    // 32 bits of seconds reach 2147483647, about 68 years. Widen to 64 bits before adding many of
    // these together.
    std::optional<std::int32_t> duration_in_seconds;

    static constexpr std::string_view record_name = "StopPlaySessionResponse";
    static constexpr auto fields = std::tuple{
        json::field("sessionId", &StopPlaySessionResponse::session_id),
        json::field("endTime", &StopPlaySessionResponse::end_time),
        json::field("durationInSeconds", &StopPlaySessionResponse::duration_in_seconds),
    };
};

struct HeartbeatResponse {
    std::optional<std::int64_t> session_id;
    std::optional<DateTime> timestamp;
    std::optional<std::int32_t> duration_in_seconds;

    static constexpr std::string_view record_name = "HeartbeatResponse";
    // Same shape as the stop record except for the time's key, "timestamp" here and "endTime"
    // there, so the two tables can't be swapped.
    static constexpr auto fields = std::tuple{
        json::field("sessionId", &HeartbeatResponse::session_id),
        json::field("timestamp", &HeartbeatResponse::timestamp),
        json::field("durationInSeconds", &HeartbeatResponse::duration_in_seconds),
    };
};

}  // namespace rest::models
