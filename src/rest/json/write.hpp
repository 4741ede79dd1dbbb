#pragma once
// Compact JSON of the request records: keys in declared order, no white space, absent fields
// left out, only a nullable field set to null written as null.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "rest/json/fields.hpp"
#include "rest/json/nullable.hpp"
#include "rest/json/wire.hpp"

namespace rest::json {

// A JSON string: quote and reverse solidus escaped, \b \t \n \f \r, other controls as \u00xx
// (lower-case hex); everything else, the solidus and non-ASCII included, as its bytes.
void write_string(std::string& out, std::string_view text);

template <Record R>
void write_record(std::string& out, const R& record);

namespace detail {

template <class T>
void write_value(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        write_string(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        out += std::to_string(value);
    } else if constexpr (WireEnum<T>) {
        write_string(out, to_wire(value));
    } else if constexpr (requires { value.begin(); value.end(); typename T::value_type; }) {
        out += '[';
        bool first = true;
        for (const auto& v : value) {
            if (!first) out += ',';
            first = false;
            write_value(out, v);
        }
        out += ']';
    } else if constexpr (Record<T>) {
        write_record(out, value);
    } else {
        static_assert(sizeof(T) == 0, "no writer for this type");
    }
}

template <class M>
void write_member(std::string& out, bool& first, std::string_view key, const M& member) {
    if constexpr (is_optional<M>::value) {
        if (!member) return;
    } else if constexpr (is_nullable<M>::value) {
        if (member.is_absent()) return;
    }
    if (!first) out += ',';
    first = false;
    write_string(out, key);
    out += ':';
    if constexpr (is_optional<M>::value) {
        write_value(out, *member);
    } else if constexpr (is_nullable<M>::value) {
        if (member.is_null()) {
            out += "null";
        } else {
            write_value(out, member.value());
        }
    } else {
        write_value(out, member);
    }
}

}  // namespace detail

// Appends the record's JSON text to `out`.
template <Record R>
void write_record(std::string& out, const R& record) {
    out += '{';
    bool first = true;
    std::apply([&](const auto&... f) { (detail::write_member(out, first, f.key, record.*(f.member)), ...); },
               R::fields);
    out += '}';
}

template <Record R>
std::string to_string(const R& record) {
    std::string out;
    write_record(out, record);
    return out;
}

}  // namespace rest::json
