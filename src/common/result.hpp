#pragma once
// A small Result<T, E>: fallible functions return a value or an error, never throw across layers.
#include <cassert>
#include <concepts>
#include <type_traits>
#include <utility>
#include <variant>

namespace common {

template <class E>
struct Err {
    E error;
};
template <class E>
Err<std::decay_t<E>> err(E&& e) { return {std::forward<E>(e)}; }

// The error of a failed Result, ready to return from a function with a compatible Result.
// An error that already is an Err (e.g. an argument reader's) passes through as it is.
template <class E>
Err<std::decay_t<E>> forward_error(E&& e) { return {std::forward<E>(e)}; }
template <class U>
Err<U> forward_error(Err<U>&& e) { return std::move(e); }

template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class U>
        requires std::constructible_from<E, U&&> || requires(U&& u) { E{std::forward<U>(u)}; }
    Result(Err<U> e) : v_(std::in_place_index<1>, make_error(std::move(e.error))) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { assert(has_value()); return std::get<0>(v_); }
    const T& value() const& { assert(has_value()); return std::get<0>(v_); }
    T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & { assert(!has_value()); return std::get<1>(v_); }
    const E& error() const& { assert(!has_value()); return std::get<1>(v_); }
    E&& error() && { assert(!has_value()); return std::get<1>(std::move(v_)); }

private:
    // Braces where E is an aggregate that only C++20's parenthesised form would build (clang 14 lacks it).
    template <class U>
    static E make_error(U&& u) {
        if constexpr (std::is_constructible_v<E, U&&>) return E(std::forward<U>(u));
        else return E{std::forward<U>(u)};
    }

    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <class U>
        requires std::constructible_from<E, U&&>
    Result(Err<U> e) : e_(std::move(e.error)), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }
    E& error() & { assert(failed_); return e_; }
    const E& error() const& { assert(failed_); return e_; }
    E&& error() && { assert(failed_); return std::move(e_); }

private:
    E e_{};
    bool failed_ = false;
};

}  // namespace common

// Early return on failure, so a chain of fallible steps reads as one line each:
//     KESTRUM_TRY(step());                          // returns step's error
//     KESTRUM_TRY_ASSIGN(id, args.int64("gameId")); // declares `id`, the value
// The _MAP forms pass the error through `map` first (e.g. the REST error to the chain).
#define KESTRUM_TRY(expr)                                                          \
    do {                                                                           \
        auto&& kestrum_try_ = (expr);                                              \
        if (!kestrum_try_) return ::common::forward_error(std::move(kestrum_try_).error()); \
    } while (0)
#define KESTRUM_TRY_MAP(expr, map)                                                 \
    do {                                                                           \
        auto&& kestrum_try_ = (expr);                                              \
        if (!kestrum_try_) return ::common::err(map(std::move(kestrum_try_).error())); \
    } while (0)
#define KESTRUM_TRY_ASSIGN(var, expr)                                              \
    auto var##_try_ = (expr);                                                      \
    if (!var##_try_) return ::common::forward_error(std::move(var##_try_).error()); \
    auto var = std::move(var##_try_).value()
#define KESTRUM_TRY_ASSIGN_MAP(var, expr, map)                                     \
    auto var##_try_ = (expr);                                                      \
    if (!var##_try_) return ::common::err(map(std::move(var##_try_).error()));     \
    auto var = std::move(var##_try_).value()
