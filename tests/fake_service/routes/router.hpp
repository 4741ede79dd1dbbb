// The REST operations below /api/: a table of routes, filled by one function per area, and the helpers
// their handlers share. Every handler runs with Impl::m held.
#pragma once

#include "fake_service/fake_internal.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake {

// The segments a route's {name} placeholders matched, still as text.
class Params {
public:
    void add(std::string name, std::string value) { items_.emplace_back(std::move(name), std::move(value)); }
    const std::string& operator[](std::string_view name) const;

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

using Handler = std::function<Reply(Data& d, const Request& r, const Params& p)>;

class Router {
public:
    // `pattern` is the whole path, e.g. "/api/games/{id}/polls"; a {name} segment matches any one segment.
    // The first route added that matches a request answers it.
    void add(std::string method, std::string_view pattern, Handler handler);
    std::optional<Reply> dispatch(Data& d, const Request& r) const;

private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;
        Handler handler;
    };
    std::vector<Route> routes_;
};

// One per area, in the order of src/rest/apis.
void add_games_routes(Router& router);
void add_player_polls_routes(Router& router);
void add_manifests_routes(Router& router);
void add_playtime_routes(Router& router);
void add_authentication_routes(Router& router);
void add_users_routes(Router& router);
void add_my_feedback_routes(Router& router);
void add_notifications_routes(Router& router);
void add_public_routes(Router& router);
void add_public_forum_routes(Router& router);
void add_community_forum_routes(Router& router);

// ---- shared by the handlers ----

std::optional<int64_t> to_i64(std::string_view s);
// The request body when it is a JSON object.
std::optional<ordered_json> parse_body(const Request& r);
std::optional<std::string> str_field(const ordered_json& j, const char* key);
std::optional<int64_t> int_field(const ordered_json& j, const char* key);
ordered_json or_null(const std::optional<std::string>& s);

Reply bad_request(std::string_view msg);
Reply not_found(std::string_view msg);
Reply no_route();
Reply forbidden(std::string_view error, std::string_view msg);
Reply conflict(std::string_view error, std::string_view msg);

// Paging pairs: absent means the default; a malformed or negative value is refused.
bool paging(const Request& r, int default_size, int& page, int& size);

// The entries of page `page` (of `size` each), each turned into JSON by `to_json`.
template <class T, class F>
ordered_json page_of(const std::vector<T>& all, int page, int size, F&& to_json) {
    ordered_json out = ordered_json::array();
    for (size_t i = static_cast<size_t>(page) * size; i < all.size() && i < static_cast<size_t>(page + 1) * size; ++i)
        out.push_back(to_json(all[i]));
    return out;
}

const ordered_json* find_game_by_id(const Data& d, int64_t id);
const ordered_json* find_version(const Data& d, const std::string& slug);
bool is_unlocked(const Data& d, int64_t game_id);
// The game of `slug` when it has a public page (news, roadmap, forum).
const ordered_json* public_game(const Data& d, const std::string& slug);

}  // namespace fake
