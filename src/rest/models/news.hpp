/*
 * Records for the news of a game: list entries, a page of them, and a single post with its full
 * text. A page holds its entries by value, so NewsEntryResponse comes before it. Writing follows
 * each `fields` tuple in order, with empty optionals skipped and null kept for Nullable members.
 */
#pragma once
// Public news of a game.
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

namespace news_entry_response {
// Type chooses between the two shapes sharing NewsEntryResponse. Keep the order of wire_names:
// "RELEASE" is found at index 1 and cast to Release.
enum class Type { Post, Release };
constexpr std::array<std::string_view, 2> wire_names(Type) {
    return {"POST", "RELEASE"};
}
}  // namespace news_entry_response

// One entry of a news page, a post or a release.
struct NewsEntryResponse {
    std::optional<news_entry_response::Type> type;
    // Slug, title and summary can be null in an entry but not in NewsPostResponse, so check them
    // before linking to a post.
    Nullable<std::string> slug;
    Nullable<std::string> title;
    Nullable<std::string> summary;
    Nullable<std::string> version_name;
    // Platform names are free strings; an empty list is written as [], and repeated names are kept
    // in order.
    std::optional<std::vector<std::string>> platforms;
    Nullable<std::string> release_notes;
    std::optional<DateTime> date;

    static constexpr std::string_view record_name = "NewsEntryResponse";
    static constexpr auto fields = std::tuple{
        json::field("type", &NewsEntryResponse::type),
        json::field("slug", &NewsEntryResponse::slug),
        json::field("title", &NewsEntryResponse::title),
        json::field("summary", &NewsEntryResponse::summary),
        json::field("versionName", &NewsEntryResponse::version_name),
        json::field("platforms", &NewsEntryResponse::platforms),
        json::field("releaseNotes", &NewsEntryResponse::release_notes),
        json::field("date", &NewsEntryResponse::date),
    };
};

struct NewsPageResponse {
    std::optional<std::vector<NewsEntryResponse>> entries;
    std::optional<std::int32_t> page;
    std::optional<std::int32_t> size;
    // 64-bit, unlike page and size; do page arithmetic in 64 bits.
    std::optional<std::int64_t> total;

    static constexpr std::string_view record_name = "NewsPageResponse";
    static constexpr auto fields = std::tuple{
        json::field("entries", &NewsPageResponse::entries),
        json::field("page", &NewsPageResponse::page),
        json::field("size", &NewsPageResponse::size),
        json::field("total", &NewsPageResponse::total),
    };
};

// The form with a body. It has no type member and uses published_at and updated_at in place of the
// entry's single date.
struct NewsPostResponse {
    std::optional<std::string> slug;
    std::optional<std::string> title;
    std::optional<std::string> summary;
    std::optional<std::string> body;
    // Null and absent are written differently, so keep the distinction when copying from an entry.
    Nullable<std::string> version_name;
    std::optional<std::vector<std::string>> platforms;
    Nullable<std::string> release_notes;
    std::optional<DateTime> published_at;
    std::optional<DateTime> updated_at;

    static constexpr std::string_view record_name = "NewsPostResponse";
    static constexpr auto fields = std::tuple{
        json::field("slug", &NewsPostResponse::slug),
        json::field("title", &NewsPostResponse::title),
        json::field("summary", &NewsPostResponse::summary),
        json::field("body", &NewsPostResponse::body),
        json::field("versionName", &NewsPostResponse::version_name),
        json::field("platforms", &NewsPostResponse::platforms),
        json::field("releaseNotes", &NewsPostResponse::release_notes),
        json::field("publishedAt", &NewsPostResponse::published_at),
        json::field("updatedAt", &NewsPostResponse::updated_at),
    };
};

}  // namespace rest::models
