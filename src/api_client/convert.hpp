#pragma once
// Shared by the page-side records of every topic: list conversion and the one-message errors of a
// conversion as the service client's error value.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api_client/error_chain.hpp"
#include "common/result.hpp"

namespace api_client {

// The page's numbers hold an integer exactly only within +-(2^53-1): an id beyond would name
// another record there, so a record with one is refused like a record without the id.
inline constexpr std::int64_t kPageIdLimit = (std::int64_t{1} << 53) - 1;
inline bool page_safe_id(std::int64_t id) { return id >= -kPageIdLimit && id <= kPageIdLimit; }
// Present and within the page's range.
inline bool page_id(const std::optional<std::int64_t>& id) { return id && page_safe_id(*id); }
// A count or total is refused the same way (the page would show other digits); absent counts as 0.
inline bool page_count(const std::optional<std::int64_t>& count) { return !count || page_safe_id(*count); }

// Converts in order; the first failing element fails the whole list.
template <class Out, class In, class Convert>
common::Result<std::vector<Out>, std::string> convert_list(std::vector<In> records, Convert convert) {
    std::vector<Out> out;
    out.reserve(records.size());
    for (auto& record : records) {
        auto converted = convert(std::move(record));
        if (!converted) return common::err(std::move(converted).error());
        out.push_back(std::move(converted).value());
    }
    return out;
}

// The same for a list the service may leave out: none converts to the empty list.
template <class Out, class In, class Convert>
common::Result<std::vector<Out>, std::string> convert_list(std::optional<std::vector<In>> records, Convert convert) {
    if (!records) return std::vector<Out>{};
    return convert_list<Out>(std::move(*records), std::move(convert));
}

// A conversion's failure (one message) as the service client's error value.
template <class T>
ApiResult<T> as_api_result(common::Result<T, std::string> result) {
    if (!result) return common::err(ErrorChain(std::move(result).error()));
    return std::move(result).value();
}

}  // namespace api_client
