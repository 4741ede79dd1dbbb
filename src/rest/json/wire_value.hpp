#pragma once
// Enumerations read from a JSON value already parsed (the page's command arguments):
// the wire name as a string, or an object with exactly one member, the wire name holding null.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "rest/json/wire.hpp"

namespace rest::json {

namespace detail {
template <class J>
std::string describe_value(const J& v) {
    switch (v.type()) {
        case J::value_t::null: return "null";
        case J::value_t::boolean: return v.template get<bool>() ? "boolean `true`" : "boolean `false`";
        case J::value_t::number_integer:
        case J::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case J::value_t::number_float: return "floating point `" + v.dump() + "`";
        case J::value_t::string: return "string " + v.dump(-1, ' ', false, J::error_handler_t::replace);
        case J::value_t::array: return "sequence";
        case J::value_t::object: return "map";
        default: return "value";
    }
}
}  // namespace detail

template <WireEnum E, class J>
common::Result<E, std::string> enum_from_value(const J& v) {
    if (v.is_string()) {
        const auto& name = v.template get_ref<const typename J::string_t&>();
        if (auto e = from_wire<E>(name)) return *e;
        return common::err(unknown_wire_name_message<E>(name));
    }
    if (v.is_object()) {
        if (v.size() != 1) return common::err("invalid value: map, expected map with a single key");
        auto it = v.begin();
        auto e = from_wire<E>(it.key());
        if (!e) return common::err(unknown_wire_name_message<E>(it.key()));
        if (!it.value().is_null()) {
            return common::err("invalid type: " + detail::describe_value(it.value()) + ", expected unit");
        }
        return *e;
    }
    return common::err("invalid type: " + detail::describe_value(v) + ", expected string or map");
}

}  // namespace rest::json
