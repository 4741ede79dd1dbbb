#pragma once
// Pieces every page-side record shares: checked list conversion, JSON writing of optional
// values, wire names and the service's date-times as text in the offset they came with.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_client/error_chain.hpp"
#include "common/result.hpp"
#include "rest/datetime.hpp"
#include "rest/json/nullable.hpp"
#include "rest/json/wire.hpp"

namespace api_client {

using OrderedJson = nlohmann::ordered_json;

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

// An absent list converts like an empty one.
template <class Out, class In, class Convert>
common::Result<std::vector<Out>, std::string> convert_list(std::optional<std::vector<In>> records,
                                                            Convert convert) {
    if (!records) return std::vector<Out>{};
    return convert_list<Out>(std::move(*records), convert);
}

template <class T>
OrderedJson to_json_list(const std::vector<T>& list) {
    OrderedJson out = OrderedJson::array();
    for (const auto& item : list) out.push_back(to_json(item));
    return out;
}

template <class T>
OrderedJson or_null(const std::optional<T>& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

template <rest::WireEnum E>
OrderedJson wire_json(E value) {
    return std::string(rest::to_wire(value));
}

// Absent and null both become none.
template <class T>
std::optional<T> flatten(rest::Nullable<T> value) {
    if (!value.has_value()) return std::nullopt;
    return std::move(value.value());
}

inline std::string time_text(const rest::DateTime& time) { return time.to_rfc3339(); }
inline std::optional<std::string> time_text(const std::optional<rest::DateTime>& time) {
    if (!time) return std::nullopt;
    return time->to_rfc3339();
}
inline std::optional<std::string> time_text(const rest::Nullable<rest::DateTime>& time) {
    if (!time.has_value()) return std::nullopt;
    return time.value().to_rfc3339();
}

// A conversion's English message as the only entry of an error chain.
template <class T>
ApiResult<T> as_chain(common::Result<T, std::string> result) {
    if (!result) return common::err(ErrorChain(std::move(result).error()));
    return std::move(result).value();
}

}  // namespace api_client
