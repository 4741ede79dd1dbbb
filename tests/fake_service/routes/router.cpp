/*
 * Turns a request into a reply by comparing its method and path segments with a table of routes
 * and running the handler of the first one that fits. The table is filled once, when route_api is
 * first called, and only read afterwards; a request that fits nothing gets the no-route reply.
 * Beside it stand the handlers' helpers: parsers that return nothing for bad input instead of
 * throwing, and lookups that return a pointer into Data, or null.
 */
#include "fake_service/routes/router.hpp"

#include <charconv>
#include <stdexcept>

namespace fake {

// A wrong name is a mismatch between a route's pattern and its handler, not bad input from a
// client, hence the exception.
const std::string& Params::operator[](std::string_view name) const {
    for (const auto& [k, v] : items_)
        if (k == name) return v;
    throw std::logic_error("route has no parameter " + std::string(name));
}

void Router::add(std::string method, std::string_view pattern, Handler handler) {
    Route route{std::move(method), {}, std::move(handler)};
    size_t pos = pattern.starts_with('/') ? 1 : 0;
    // The bound is <= so that a trailing slash counts: "/a/" gives "a" and an empty segment, while
    // "/a" gives "a" alone.
    while (pos <= pattern.size()) {
        size_t slash = std::min(pattern.find('/', pos), pattern.size());
        route.segments.emplace_back(pattern.substr(pos, slash - pos));
        pos = slash + 1;
    }
    routes_.push_back(std::move(route));
}

std::optional<Reply> Router::dispatch(Data& d, const Request& r) const {
    for (const auto& route : routes_) {
        // Equal lengths make the index below valid for both lists and keep a placeholder to
        // exactly one segment.
        if (route.method != r.method || route.segments.size() != r.segments.size()) continue;
        Params params;
        bool match = true;
        for (size_t i = 0; match && i < route.segments.size(); ++i) {
            const std::string& want = route.segments[i];
            if (want.size() > 2 && want.front() == '{' && want.back() == '}')
                params.add(want.substr(1, want.size() - 2), r.segments[i]);
            else
                match = want == r.segments[i];
        }
        if (match) return route.handler(d, r, params);
    }
    return std::nullopt;
}

Reply route_api(Data& d, const Request& r) {
    static const Router router = [] {
        Router rt;
        add_games_routes(rt);
        add_player_polls_routes(rt);
        add_manifests_routes(rt);
        add_playtime_routes(rt);
        add_authentication_routes(rt);
        add_users_routes(rt);
        add_my_feedback_routes(rt);
        add_notifications_routes(rt);
        add_public_routes(rt);
        add_public_forum_routes(rt);
        add_community_forum_routes(rt);
        return rt;
    }();
    if (auto rep = router.dispatch(d, r)) return std::move(*rep);
    return no_route();
}

std::optional<int64_t> to_i64(std::string_view s) {
    int64_t v = 0;
    if (s.empty()) return std::nullopt;
    // from_chars takes a minus but no plus sign or leading space, reports overflow through ec, and
    // stops at the first non-digit, so "12a" is refused because p falls short of the end.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<ordered_json> parse_body(const Request& r) {
    // With exceptions off, broken JSON comes back as a discarded value.
    ordered_json j = ordered_json::parse(r.rec->body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

std::optional<std::string> str_field(const ordered_json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<int64_t> int_field(const ordered_json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

ordered_json or_null(const std::optional<std::string>& s) { return s ? ordered_json(*s) : ordered_json(nullptr); }

Reply bad_request(std::string_view msg) { return error_reply(400, "bad_request", msg); }
Reply not_found(std::string_view msg) { return error_reply(404, "not_found", msg); }
Reply no_route() { return not_found("No such route"); }
Reply forbidden(std::string_view error, std::string_view msg) { return error_reply(403, error, msg); }
Reply conflict(std::string_view error, std::string_view msg) { return error_reply(409, error, msg); }

// On false, page and size may already have been changed and are not a usable pair. The upper
// limits also keep the casts to int lossless.
bool paging(const Request& r, int default_size, int& page, int& size) {
    page = 0;
    size = default_size;
    if (auto p = r.q("page")) {
        auto v = to_i64(*p);
        if (!v || *v < 0 || *v > 1000000) return false;
        page = static_cast<int>(*v);
    }
    if (auto s = r.q("size")) {
        auto v = to_i64(*s);
        if (!v || *v < 1 || *v > 100) return false;
        size = static_cast<int>(*v);
    }
    return true;
}

const ordered_json* find_game_by_id(const Data& d, int64_t id) {
    for (const auto& g : d.catalogue)
        if (g["id"] == id) return &g;
    return nullptr;
}

const ordered_json* find_version(const Data& d, const std::string& slug) {
    for (const auto& v : d.versions)
        if (v["slug"] == slug) return &v;
    return nullptr;
}

bool is_unlocked(const Data& d, int64_t game_id) { return d.unlocked.count(game_id) > 0; }

// A game without a public page looks the same to the caller as an unknown slug: null.
const ordered_json* public_game(const Data& d, const std::string& slug) {
    for (const auto& g : d.catalogue)
        if (g["slug"] == slug) return g["publicPage"].get<bool>() ? &g : nullptr;
    return nullptr;
}

}  // namespace fake
