/*
 * Describes news at two levels: a NewsPage holds short entries with the paging numbers, and a
 * NewsPost holds one full text. Each record lists its JSON keys in a fields tuple, and the to_...
 * functions fill the records from the service's answers. The two calls at the end join request and
 * conversion, so callers normally need only those.
 */
#pragma once
// A game's public news: page-side records and the public service calls (no bearer token).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api_client/error_chain.hpp"
#include "api_client/records.hpp"
#include "rest/models/news.hpp"

namespace api_client {
// Declared only, since the calls take the client by reference; the source file includes the full
// class.
class ApiClient;
}

namespace api_client::news {

using api_client::to_json;

using EntryType = rest::models::news_entry_response::Type;

// One row of the news list. After to_news_entry only the type and the date are sure to be set, and
// the optional members say whether the service sent a value at all.
struct NewsEntry {
    // The default matters only for an entry built by hand; to_news_entry refuses a record without
    // a type.
    EntryType type = EntryType::Post;
    std::optional<std::string> slug;
    std::optional<std::string> title;
    std::optional<std::string> summary;
    std::optional<std::string> version_name;
    std::vector<std::string> platforms;
    std::optional<std::string> release_notes;
    std::string date;

    // Links each JSON key to its member, for example "versionName" to version_name. It stands
    // after the members because its initializer can only name those already declared.
    static constexpr auto fields = std::tuple{
        rest::json::field("type", &NewsEntry::type),
        rest::json::field("slug", &NewsEntry::slug),
        rest::json::field("title", &NewsEntry::title),
        rest::json::field("summary", &NewsEntry::summary),
        rest::json::field("versionName", &NewsEntry::version_name),
        rest::json::field("platforms", &NewsEntry::platforms),
        rest::json::field("releaseNotes", &NewsEntry::release_notes),
        rest::json::field("date", &NewsEntry::date),
    };
};

// The total is 64 bits wide and checked by page_count during conversion; page and size have the
// 32-bit type of the request parameters that may replace them.
struct NewsPage {
    std::vector<NewsEntry> entries;
    std::int32_t page = 0;
    std::int32_t size = 0;
    std::int64_t total = 0;

    static constexpr auto fields = std::tuple{
        rest::json::field("entries", &NewsPage::entries),
        rest::json::field("page", &NewsPage::page),
        rest::json::field("size", &NewsPage::size),
        rest::json::field("total", &NewsPage::total),
    };
};

// The slug and title are present after conversion, while an empty summary or body may mean that
// the service sent none.
struct NewsPost {
    std::string slug;
    std::string title;
    std::string summary;
    std::string body;
    std::optional<std::string> version_name;
    std::vector<std::string> platforms;
    std::optional<std::string> release_notes;
    std::string published_at;
    // No value means that the answer gave no update time; it is not filled in from published_at.
    std::optional<std::string> updated_at;

    static constexpr auto fields = std::tuple{
        rest::json::field("slug", &NewsPost::slug),
        rest::json::field("title", &NewsPost::title),
        rest::json::field("summary", &NewsPost::summary),
        rest::json::field("body", &NewsPost::body),
        rest::json::field("versionName", &NewsPost::version_name),
        rest::json::field("platforms", &NewsPost::platforms),
        rest::json::field("releaseNotes", &NewsPost::release_notes),
        rest::json::field("publishedAt", &NewsPost::published_at),
        rest::json::field("updatedAt", &NewsPost::updated_at),
    };
};

// Takes the record by value so that its strings can be moved into the entry; a caller that is done
// with the record should pass it with std::move.
common::Result<NewsEntry, std::string> to_news_entry(rest::models::NewsEntryResponse record);
// `page` and `size` stand in for what the answer leaves out.
common::Result<NewsPage, std::string> to_news_page(rest::models::NewsPageResponse record, std::int32_t page,
                                                    std::int32_t size);
common::Result<NewsPost, std::string> to_news_post(rest::models::NewsPostResponse record);


// The page number goes to the service as given, with no range check on this side.
ApiResult<NewsPage> get_game_news(const ApiClient& client, std::string_view game_slug, std::int32_t page,
                                  std::int32_t size);
ApiResult<NewsPost> get_news_post(const ApiClient& client, std::string_view game_slug, std::string_view post_slug);

}  // namespace api_client::news
