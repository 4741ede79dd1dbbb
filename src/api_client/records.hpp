#pragma once
// Pieces every page-side record shares (beside convert.hpp): the one JSON writer driven by
// each record's field table, and the service's date-times as text in the offset they came with.
//   struct X { std::int64_t id = 0; std::optional<std::string> name;
//     static constexpr auto fields = std::tuple{rest::json::field("id", &X::id), ...}; };
// Every key is written in table order; an absent value is null (or, for a field declared with
// field_left_out_when_absent, no key at all).
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_client/convert.hpp"
#include "api_client/error_chain.hpp"
#include "common/result.hpp"
#include "rest/datetime.hpp"
#include "rest/json/fields.hpp"
#include "rest/json/nullable.hpp"
#include "rest/json/wire.hpp"

namespace api_client {

using OrderedJson = nlohmann::ordered_json;

template <class T>
concept PageRecord = requires { T::fields; };

// From an rvalue record its texts are moved into the value, not copied.
template <class R>
    requires PageRecord<std::remove_cvref_t<R>>
OrderedJson to_json(R&& record);

namespace detail {

template <class V>
OrderedJson page_value(V&& value) {
    using T = std::remove_cvref_t<V>;
    if constexpr (rest::WireEnum<T>) {
        return std::string(rest::to_wire(value));
    } else if constexpr (PageRecord<T>) {
        return to_json(std::forward<V>(value));
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_integral_v<T>) {
        return OrderedJson(std::forward<V>(value));
    } else if constexpr (requires { value.begin(); value.end(); typename T::value_type; }) {
        OrderedJson out = OrderedJson::array();
        if constexpr (requires { value.size(); }) out.get_ref<OrderedJson::array_t&>().reserve(value.size());
        for (auto&& item : value) {
            if constexpr (std::is_lvalue_reference_v<V>) out.push_back(page_value(item));
            else out.push_back(page_value(std::move(item)));
        }
        return out;
    } else {
        static_assert(sizeof(T) == 0, "no page writer for this type");
    }
}

template <class F, class N>
void write_page_field(OrderedJson& out, const F& field, N&& member) {
    using M = std::remove_cvref_t<N>;
    if constexpr (rest::json::is_optional<M>::value) {
        if (member) {
            out.emplace(std::string(field.key), page_value(*std::forward<N>(member)));
        } else if (!field.left_out_when_absent) {
            out.emplace(std::string(field.key), nullptr);
        }
    } else {
        out.emplace(std::string(field.key), page_value(std::forward<N>(member)));
    }
}

}  // namespace detail

template <class R>
    requires PageRecord<std::remove_cvref_t<R>>
OrderedJson to_json(R&& record) {
    using T = std::remove_cvref_t<R>;
    OrderedJson out = OrderedJson::object();
    out.get_ref<OrderedJson::object_t&>().reserve(std::tuple_size_v<std::remove_cvref_t<decltype(T::fields)>>);
    std::apply([&](const auto&... f) { (detail::write_page_field(out, f, std::forward<R>(record).*(f.member)), ...); },
               T::fields);
    return out;
}

template <class T>
OrderedJson to_json_list(const std::vector<T>& list) {
    return detail::page_value(list);
}
template <class T>
OrderedJson to_json_list(std::vector<T>&& list) {
    return detail::page_value(std::move(list));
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
