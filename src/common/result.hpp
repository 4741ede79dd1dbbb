#pragma once
// A small Result<T, E>: fallible functions return a value or an error, never throw across layers.
#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrum {

template <class E>
struct Err {
    E error;
};
template <class E>
Err<std::decay_t<E>> err(E&& e) { return {std::forward<E>(e)}; }

template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class U>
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

}  // namespace kestrum
