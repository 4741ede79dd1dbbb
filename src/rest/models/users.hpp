/*
 * Describes the user's account record, pairing each JSON key with a member, and every member may
 * be unset.
 */
#pragma once
// The signed-in user.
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

struct CurrentUserResponse {
    std::optional<std::string> email;
    std::optional<std::string> username;
    // Check presence first: an unset list carries no role information, while an empty one states
    // that there are no roles.
    std::optional<std::vector<std::string>> roles;

    static constexpr std::string_view record_name = "CurrentUserResponse";
    static constexpr auto fields = std::tuple{
        json::field("email", &CurrentUserResponse::email),
        json::field("username", &CurrentUserResponse::username),
        json::field("roles", &CurrentUserResponse::roles),
    };
};

}  // namespace rest::models
