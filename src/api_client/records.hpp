#pragma once
// Pieces every page-side record shares (beside convert.hpp): JSON writing of optional
// values, wire names and the service's date-times as text in the offset they came with.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_client/convert.hpp"
#include "api_client/error_chain.hpp"
#include "common/result.hpp"
#include "rest/datetime.hpp"
#include "rest/json/nullable.hpp"
#include "rest/json/wire.hpp"

namespace api_client {

using OrderedJson = nlohmann::ordered_json;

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

}  // namespace api_client
