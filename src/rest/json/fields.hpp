#pragma once
// One field table per record drives both the generic reader and the generic writer:
//   struct X { std::optional<std::int64_t> id; ...
//     static constexpr std::string_view record_name = "X";
//     static constexpr auto fields = std::tuple{rest::json::field("id", &X::id), ...}; };
// The member's type gives the presence: std::optional<T> optional, rest::Nullable<T> nullable,
// anything else required (request records only).
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "rest/json/nullable.hpp"

namespace rest::json {

template <class R, class M>
struct Field {
    std::string_view key;
    M R::*member;
    // The page-side records write every key, null for an absent value, except where the page
    // expects the key to be missing (a few library fields); the request writer leaves every absent one out.
    bool left_out_when_absent = false;
    using record_type = R;
    using member_type = M;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) { return {key, member}; }

template <class R, class M>
constexpr Field<R, M> field_left_out_when_absent(std::string_view key, M R::*member) { return {key, member, true}; }

template <class T>
concept Record = requires {
    T::fields;
    { T::record_name } -> std::convertible_to<std::string_view>;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_nullable : std::false_type {};
template <class T>
struct is_nullable<Nullable<T>> : std::true_type {};

template <class R>
constexpr std::size_t field_count() { return std::tuple_size_v<std::remove_cvref_t<decltype(R::fields)>>; }

}  // namespace rest::json
