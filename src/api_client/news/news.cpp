/*
 * Fetches a game's news list or a single post and converts the answer into page records. Each call
 * first maps a failed request through ApiClient::map_api_error and returns, so a conversion only
 * sees an answer that arrived; as_api_result then brings the conversion's string error into the
 * same result type. The calls use the client's public configuration, so they do not depend on a
 * signed-in player.
 */
#include "api_client/news/news.hpp"

#include "api_client/api_client.hpp"
#include "rest/apis/public_api.hpp"

namespace api_client::news {

namespace {
common::Err<std::string> refused(const char* message) { return common::err(std::string(message)); }
}  // namespace

// Only the type and the date are required. Slug, title and summary stay empty when absent, so code
// that shows an entry must cope with one that has no title.
common::Result<NewsEntry, std::string> to_news_entry(rest::models::NewsEntryResponse record) {
    if (!record.type) return refused("News entry is missing its type");
    if (!record.date) return refused("News entry is missing a date");
    NewsEntry out;
    out.type = *record.type;
    out.slug = flatten(std::move(record.slug));
    out.title = flatten(std::move(record.title));
    out.summary = flatten(std::move(record.summary));
    out.version_name = flatten(std::move(record.version_name));
    // An absent list and an empty one both become an empty list, so the page cannot tell them
    // apart.
    out.platforms = std::move(record.platforms).value_or(std::vector<std::string>{});
    out.release_notes = flatten(std::move(record.release_notes));
    out.date = time_text(*record.date);
    return out;
}

common::Result<NewsPage, std::string> to_news_page(rest::models::NewsPageResponse record, std::int32_t page,
                                                    std::int32_t size) {
    // An entry that cannot be converted fails the whole page, and its message comes before any
    // complaint about the total.
    KESTRUM_TRY_ASSIGN(entries, convert_list<NewsEntry>(std::move(record.entries), to_news_entry));
    if (!page_count(record.total)) return refused("News page has a total out of range");
    return NewsPage{std::move(entries), record.page.value_or(page), record.size.value_or(size),
                    record.total.value_or(0)};
}

// Stricter than an entry: slug, title and publication time must all be present, and the moves and
// dereferences below rely on these checks.
common::Result<NewsPost, std::string> to_news_post(rest::models::NewsPostResponse record) {
    if (!record.slug) return refused("News post is missing a slug");
    if (!record.title) return refused("News post is missing a title");
    if (!record.published_at) return refused("News post is missing its publication time");
    NewsPost out;
    out.slug = std::move(*record.slug);
    out.title = std::move(*record.title);
    // An absent summary or body becomes empty text here, whereas an entry keeps an absent summary
    // as no value.
    out.summary = std::move(record.summary).value_or(std::string{});
    out.body = std::move(record.body).value_or(std::string{});
    out.version_name = flatten(std::move(record.version_name));
    out.platforms = std::move(record.platforms).value_or(std::vector<std::string>{});
    out.release_notes = flatten(std::move(record.release_notes));
    out.published_at = time_text(*record.published_at);
    // The update time is optional and passed on as such; the publication time above is
    // dereferenced because its presence was checked.
    out.updated_at = time_text(record.updated_at);
    return out;
}




ApiResult<NewsPage> get_game_news(const ApiClient& client, std::string_view game_slug, std::int32_t page,
                                  std::int32_t size) {
    KESTRUM_TRY_ASSIGN_MAP(answer,
                           rest::public_api::get_game_news(client.public_configuration(), game_slug, page, size),
                           ApiClient::map_api_error);
    // The requested page and size are used a second time, as the fallback for an answer that does
    // not repeat them.
    return as_api_result(to_news_page(std::move(answer), page, size));
}

ApiResult<NewsPost> get_news_post(const ApiClient& client, std::string_view game_slug, std::string_view post_slug) {
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::public_api::get_news_post(client.public_configuration(), game_slug, post_slug),
                           ApiClient::map_api_error);
    return as_api_result(to_news_post(std::move(answer)));
}

}  // namespace api_client::news
