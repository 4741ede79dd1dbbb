/*
 * Pairs an optional value with a three-way state, so that a missing key and an explicit null stay
 * distinct after reading. The two private members move together: value_ is filled in state Value
 * and empty in the other two, so each mutator has to update both. value() relies on that pairing
 * and may be called in state Value alone, while get() answers a null pointer in the other two.
 */
#pragma once
// A field that keeps absent, null and a value apart (the service treats "no key" and "null" differently).
#include <cassert>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

namespace rest {

template <class T>
class Nullable {
public:
    enum class State { Absent, Null, Value };

    Nullable() = default;  // absent
    Nullable(std::nullptr_t) : state_(State::Null) {}
    // Without the exclusion of Nullable itself, copying a non-const Nullable whose T can be built
    // from one would match here and wrap the source as a value.
    template <class U = T,
              class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                       !std::is_same_v<std::decay_t<U>, Nullable> &&
                                       !std::is_same_v<std::decay_t<U>, std::nullptr_t>>>
    Nullable(U&& value) : state_(State::Value), value_(std::forward<U>(value)) {}

    static Nullable absent() { return Nullable(); }
    static Nullable null() { return Nullable(nullptr); }

    State state() const { return state_; }
    bool is_absent() const { return state_ == State::Absent; }
    bool is_null() const { return state_ == State::Null; }
    bool has_value() const { return state_ == State::Value; }

    const T& value() const { assert(has_value()); return *value_; }
    T& value() { assert(has_value()); return *value_; }
    const T* get() const { return has_value() ? &*value_ : nullptr; }
    // The value, or none for both absent and null.
    std::optional<T> to_optional() const { return value_; }

    void reset() { state_ = State::Absent; value_.reset(); }
    void set_null() { state_ = State::Null; value_.reset(); }
    template <class... A>
    T& emplace(A&&... args) {
        state_ = State::Value;
        return value_.emplace(std::forward<A>(args)...);
    }

    // The state takes part because absent and null both have an empty value_ and would otherwise
    // compare equal.
    friend bool operator==(const Nullable& a, const Nullable& b) {
        return a.state_ == b.state_ && a.value_ == b.value_;
    }

private:
    State state_ = State::Absent;
    std::optional<T> value_;
};

}  // namespace rest
