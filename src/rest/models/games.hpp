/*
 * Records for games and their versions, and for the two answers that hand a version out: unlocking
 * and launch authorization. GameResponse and GameVersionResponse are the building blocks and come
 * first, as the other two hold them by value. The `fields` tuples give the JSON keys and their
 * order. Since members are optional or nullable, a default-constructed record is valid and is
 * written as {}.
 */
#pragma once
// Game catalogue records: games, versions, unlocking and launch authorization.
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

// One game of the player's catalogue.
struct GameResponse {
    std::optional<std::int64_t> id;
    std::optional<std::string> name;
    std::optional<std::string> slug;
    std::optional<std::string> cover;
    // Tagline and description can be null as well as absent, unlike the cover, which is either
    // there or left out.
    Nullable<std::string> tagline;
    Nullable<std::string> description;
    std::optional<bool> public_page;

    // For code that needs the type's name; the name isn't written into the JSON.
    static constexpr std::string_view record_name = "GameResponse";
    static constexpr auto fields = std::tuple{
        json::field("id", &GameResponse::id),
        json::field("name", &GameResponse::name),
        json::field("slug", &GameResponse::slug),
        json::field("cover", &GameResponse::cover),
        json::field("tagline", &GameResponse::tagline),
        json::field("description", &GameResponse::description),
        json::field("publicPage", &GameResponse::public_page),
    };
};

// One version of a game for one platform and release channel.
struct GameVersionResponse {
    std::optional<std::int64_t> id;
    // Matches GameResponse::id in type, so a version can refer to its game without holding a
    // GameResponse.
    std::optional<std::int64_t> game_id;
    std::optional<std::string> game_slug;
    std::optional<std::string> name;
    std::optional<std::string> slug;
    std::optional<std::string> storage_path;
    // May be empty even when the version itself is present, so test it before building a path or a
    // command.
    std::optional<std::string> launch_executable;
    std::optional<std::string> channel;
    // System, architecture and channel are plain strings, not enumerations: unknown values are
    // kept as they are and comparisons have to handle them.
    std::optional<std::string> operating_system;
    std::optional<std::string> architecture;
    Nullable<std::string> release_notes;
    std::optional<DateTime> created_at;

    static constexpr std::string_view record_name = "GameVersionResponse";
    static constexpr auto fields = std::tuple{
        json::field("id", &GameVersionResponse::id),
        json::field("gameId", &GameVersionResponse::game_id),
        json::field("gameSlug", &GameVersionResponse::game_slug),
        json::field("name", &GameVersionResponse::name),
        json::field("slug", &GameVersionResponse::slug),
        json::field("storagePath", &GameVersionResponse::storage_path),
        json::field("launchExecutable", &GameVersionResponse::launch_executable),
        json::field("channel", &GameVersionResponse::channel),
        json::field("operatingSystem", &GameVersionResponse::operating_system),
        json::field("architecture", &GameVersionResponse::architecture),
        json::field("releaseNotes", &GameVersionResponse::release_notes),
        json::field("createdAt", &GameVersionResponse::created_at),
    };
};

// Game and version are separate optionals; one being set says nothing about the other.
struct UnlockGameResponse {
    std::optional<GameResponse> game;
    std::optional<GameVersionResponse> version;

    static constexpr std::string_view record_name = "UnlockGameResponse";
    static constexpr auto fields = std::tuple{
        json::field("game", &UnlockGameResponse::game),
        json::field("version", &UnlockGameResponse::version),
    };
};

struct LaunchAuthorizationResponse {
    std::optional<std::string> username;
    // Holds a whole version record, written as a nested object under "version" by the same rules
    // as on its own.
    std::optional<GameVersionResponse> version;

    static constexpr std::string_view record_name = "LaunchAuthorizationResponse";
    static constexpr auto fields = std::tuple{
        json::field("username", &LaunchAuthorizationResponse::username),
        json::field("version", &LaunchAuthorizationResponse::version),
    };
};

}  // namespace rest::models
