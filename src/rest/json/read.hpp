#pragma once
// Reading response records: one pass over the text (nlohmann's SAX events) straight into the
// records, driven by each record's field table. A duplicate key, a value of the wrong kind, an
// integer beyond its width, a malformed date-time or an unknown wire name fails the whole answer.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "rest/datetime.hpp"
#include "rest/json/fields.hpp"
#include "rest/json/nullable.hpp"
#include "rest/json/wire.hpp"

namespace rest::json {

struct DecodeError {
    std::string message;
    std::size_t line = 0;    // 1-based; 0 when the failure has no position in a text
    std::size_t column = 0;  // bytes read on that line
    // "{message} at line {line} column {column}", or the bare message without a position.
    std::string to_string() const;
};

// A list read entry by entry: an entry that does not read is left out and counted instead of
// failing the whole text (its syntax must still hold). For files where one spoiled entry must not
// cost the others.
template <class T>
struct TolerantList {
    std::vector<T> items;
    std::size_t unreadable = 0;
};

namespace detail {

enum class Ev : std::uint8_t { Null, Bool, Int, Uint, Float, String, StartObject, Key, EndObject, StartArray, EndArray };

// Only the member that belongs to kind is meaningful. The text is borrowed from the parser or the
// handler, so a frame must take what it needs during the call.
struct Event {
    Ev kind = Ev::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    std::string* text = nullptr;  // String/Key: the decoded text; Float: the number as written
};

// Continue keeps the frame for the next event, Done removes it, Pushed repeats the same event for
// the new top frame, and Failed stops the parse.
enum class Step { Continue, Done, Pushed, Failed };

class Reader;

struct Frame {
    virtual ~Frame() = default;
    virtual Step on(const Event& e, Reader& r) = 0;
};

// Shared by all frames of one parse: they push nested frames through it and report failures to it.
class Reader {
public:
    template <class F, class... A>
    Step push(A&&... args) {
        stack_.push_back(std::make_unique<F>(std::forward<A>(args)...));
        return Step::Pushed;
    }
    Step fail(std::string message) {
        // The first message wins; later ones are dropped.
        if (!error_) error_ = std::move(message);
        return Step::Failed;
    }

    // Frames are held by pointer, so a frame that pushes from inside its own on() stays valid when
    // the vector reallocates.
    std::vector<std::unique_ptr<Frame>> stack_;
    std::optional<std::string> error_;
};

// Runs the SAX parse of `text` with `root` at the bottom of the frame stack.
common::Result<void, DecodeError> run(std::string_view text, Frame& root);

// "null", "integer `5`", "string \"x\"", "map" ...: the value found, as failures name it.
std::string describe(const Event& e);
Step invalid_type(const Event& e, std::string_view expected, Reader& r);

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
struct is_tolerant_list : std::false_type {};
template <class T>
struct is_tolerant_list<TolerantList<T>> : std::true_type {};

// Declared ahead of the frames because lists and records call it for their elements, and it in
// turn pushes those frames.
template <class T>
Step start_value(const Event& e, T& target, Reader& r);

// Serves the signed widths only. With an unsigned 64-bit T, the comparisons would convert -1 to
// the largest unsigned value and let it through, so start_value() handles that type itself.
template <class T>
Step read_integer(const Event& e, T& target, Reader& r, std::string_view width) {
    constexpr auto lo = std::numeric_limits<T>::min();
    constexpr auto hi = std::numeric_limits<T>::max();
    switch (e.kind) {
        case Ev::Int:
            if (e.integer < lo || e.integer > hi) {
                return r.fail("invalid value: integer `" + std::to_string(e.integer) + "`, expected " + std::string(width));
            }
            target = static_cast<T>(e.integer);
            return Step::Done;
        case Ev::Uint:
            // For an i32 target, 2147483647 is stored and 2147483648 fails with "invalid value:
            // integer `2147483648`, expected i32".
            if (e.unsigned_integer > static_cast<std::uint64_t>(hi)) {
                return r.fail("invalid value: integer `" + std::to_string(e.unsigned_integer) + "`, expected " +
                              std::string(width));
            }
            target = static_cast<T>(e.unsigned_integer);
            return Step::Done;
        default:
            return invalid_type(e, width, r);
    }
}

// Reads an enumeration written as an object with one key and a null value, such as {"name": null},
// where the key is the wire name. An empty object, a second key or a value other than null fails.
template <WireEnum E>
struct EnumObjectFrame final : Frame {
    explicit EnumObjectFrame(E& t) : target(t) {}
    E& target;
    enum class S { Open, Key, Value, Close } s = S::Open;
    Step on(const Event& e, Reader& r) override {
        switch (s) {
            // Consumes the opening brace, which is delivered again after the push.
            case S::Open: s = S::Key; return Step::Continue;
            case S::Key:
                if (e.kind != Ev::Key) return r.fail("expected value");
                if (auto v = from_wire<E>(*e.text)) {
                    target = *v;
                    s = S::Value;
                    return Step::Continue;
                }
                return r.fail(unknown_wire_name_message<E>(*e.text));
            case S::Value:
                if (e.kind != Ev::Null) return invalid_type(e, "unit", r);
                s = S::Close;
                return Step::Continue;
            case S::Close:
                if (e.kind != Ev::EndObject) return r.fail("expected value");
                return Step::Done;
        }
        return Step::Failed;
    }
};

// Values under unknown keys: syntax is checked by the parser; only the nesting is followed here.
struct SkipFrame final : Frame {
    // Counts open containers. The opening event is repeated to this frame, so for [[1],2] the
    // depth goes 1, 2, 1, 0 and the last bracket ends the skip.
    std::size_t depth = 0;
    Step on(const Event& e, Reader&) override {
        switch (e.kind) {
            case Ev::StartObject:
            case Ev::StartArray: ++depth; return Step::Continue;
            case Ev::EndObject:
            case Ev::EndArray: return --depth == 0 ? Step::Done : Step::Continue;
            default: return depth == 0 ? Step::Done : Step::Continue;
        }
    }
};

// Appends one element per value until its own closing bracket. Brackets of nested containers go to
// the frames above it.
template <class T>
struct ListFrame final : Frame {
    explicit ListFrame(std::vector<T>& t) : target(t) {}
    std::vector<T>& target;
    bool opened = false;
    Step on(const Event& e, Reader& r) override {
        if (!opened) {
            // The first event is the repeated opening bracket, not an element.
            opened = true;
            return Step::Continue;
        }
        if (e.kind == Ev::EndArray) return Step::Done;
        // A nested frame keeps a reference to this new element. That holds because the vector does
        // not grow again until the nested frame is gone and events return here.
        target.emplace_back();
        Step s = start_value(e, target.back(), r);
        return s == Step::Done ? Step::Continue : s;
    }
};

// Each entry is read by frames of its own reader, so that a failure ends only that entry; the
// rest of a failed entry is skipped by its nesting.
template <class T>
struct TolerantListFrame final : Frame {
    explicit TolerantListFrame(TolerantList<T>& t) : target(t) {}
    TolerantList<T>& target;
    bool opened = false;
    Reader entry;
    std::size_t depth = 0;  // nesting inside the current entry
    bool skipping = false;

    Step deliver(const Event& e) {
        while (!entry.stack_.empty()) {
            Step s = entry.stack_.back()->on(e, entry);
            if (s == Step::Pushed) continue;
            if (s == Step::Done) entry.stack_.pop_back();
            return s;
        }
        return Step::Done;
    }
    Step on(const Event& e, Reader&) override {
        if (!opened) {
            opened = true;
            return Step::Continue;
        }
        const bool fresh = depth == 0 && entry.stack_.empty();
        if (fresh && e.kind == Ev::EndArray) return Step::Done;
        if (e.kind == Ev::StartObject || e.kind == Ev::StartArray) ++depth;
        if (e.kind == Ev::EndObject || e.kind == Ev::EndArray) --depth;
        if (skipping) {
            skipping = depth > 0;
            return Step::Continue;
        }
        if (fresh) target.items.emplace_back();
        Step s = fresh ? start_value(e, target.items.back(), entry) : deliver(e);
        if (s == Step::Pushed) s = deliver(e);
        if (s == Step::Failed) {
            target.items.pop_back();
            ++target.unreadable;
            entry = Reader{};
            skipping = depth > 0;
        }
        return Step::Continue;
    }
};

// Reads one field's value, taking JSON null first by the field's presence.
template <class M>
Step read_field_value(const Event& e, M& member, Reader& r) {
    if constexpr (is_optional<M>::value) {
        // A null leaves the member untouched, so it keeps the default of the record.
        if (e.kind == Ev::Null) return Step::Done;
        return start_value(e, member.emplace(), r);
    } else if constexpr (is_nullable<M>::value) {
        if (e.kind == Ev::Null) {
            member.set_null();
            return Step::Done;
        }
        return start_value(e, member.emplace(), r);
    } else {
        // Null gets no special treatment here, so start_value() refuses it as a wrong type.
        return start_value(e, member, r);
    }
}

// Reads a record in either of two forms: an object, matched by key, or an array, matched by the
// order of the field table. In the array form, index is the number of elements taken so far; in
// the object form it is the field whose value comes next.
template <Record R>
struct RecordFrame final : Frame {
    static constexpr std::size_t N = field_count<R>();

    explicit RecordFrame(R& t) : target(t) {}
    R& target;
    enum class S { Open, Key, Value, Skip, Array } s = S::Open;
    std::size_t index = 0;
    // At least one element, since a record without fields would otherwise declare an array of size
    // zero.
    bool seen[N ? N : 1] = {};

    template <std::size_t... I>
    Step dispatch(std::size_t i, const Event& e, Reader& r, std::index_sequence<I...>) {
        Step out = Step::Failed;
        ((i == I ? (out = read_field_value(e, target.*(std::get<I>(R::fields).member), r), true) : false) || ...);
        return out;
    }
    Step read_field(std::size_t i, const Event& e, Reader& r) {
        return dispatch(i, e, r, std::make_index_sequence<N>{});
    }

    template <std::size_t... I>
    static std::size_t find(std::string_view key, std::index_sequence<I...>) {
        // N is the answer for an unknown key, so callers must test for it before using the index.
        std::size_t found = N;
        ((std::get<I>(R::fields).key == key ? (found = I, true) : false) || ...);
        return found;
    }

    template <std::size_t... I>
    static bool nullable_at(std::size_t i, std::index_sequence<I...>) {
        bool out = false;
        ((i == I ? (out = is_nullable<typename std::remove_cvref_t<decltype(std::get<I>(R::fields))>::member_type>::value,
                    true)
                 : false) ||
         ...);
        return out;
    }

    Step on(const Event& e, Reader& r) override {
        switch (s) {
            case S::Open:
                // start_value() pushes this frame for an opening brace or bracket only, so
                // anything but a brace is the array form.
                s = e.kind == Ev::StartObject ? S::Key : S::Array;
                return Step::Continue;
            case S::Key: {
                // Missing keys are not checked: a member whose key did not appear keeps its
                // default.
                if (e.kind == Ev::EndObject) return Step::Done;
                std::size_t i = find(*e.text, std::make_index_sequence<N>{});
                if (i == N) {
                    s = S::Skip;
                    return Step::Continue;
                }
                if (seen[i]) return r.fail("duplicate field `" + *e.text + "`");
                seen[i] = true;
                index = i;
                s = S::Value;
                return Step::Continue;
            }
            case S::Value: {
                // The state changes before the value is read, because a nested frame ends without
                // notice and the next event seen here is already a key or the closing brace.
                s = S::Key;
                Step st = read_field(index, e, r);
                return st == Step::Done ? Step::Continue : st;
            }
            case S::Skip:
                s = S::Key;
                // A scalar is a single event and is dropped right here; a container needs a frame
                // to follow it to its end.
                if (e.kind == Ev::StartObject || e.kind == Ev::StartArray) return r.push<SkipFrame>();
                return Step::Continue;
            case S::Array: {
                if (e.kind == Ev::EndArray) {
                    // Only Nullable fields may be missing at the end. With three fields of which
                    // the last is Nullable, two elements pass, but one gives "invalid length 1,
                    // expected struct ... with 3 elements". A std::optional field must be present
                    // in this form, if only as null.
                    for (std::size_t i = index; i < N; ++i) {
                        if (!nullable_at(i, std::make_index_sequence<N>{})) {
                            return r.fail("invalid length " + std::to_string(i) + ", expected struct " +
                                          std::string(R::record_name) + " with " + std::to_string(N) +
                                          (N == 1 ? " element" : " elements"));
                        }
                    }
                    return Step::Done;
                }
                if (index == N) return r.fail("trailing characters");
                // Advanced before the element is complete, for the same reason as the state change
                // in the object form.
                Step st = read_field(index++, e, r);
                return st == Step::Done ? Step::Continue : st;
            }
        }
        return Step::Failed;
    }
};

template <class T>
Step start_value(const Event& e, T& target, Reader& r) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (e.kind != Ev::String) return invalid_type(e, "a string", r);
        target = std::move(*e.text);
        return Step::Done;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (e.kind != Ev::Bool) return invalid_type(e, "a boolean", r);
        target = e.boolean;
        return Step::Done;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return read_integer(e, target, r, "i64");
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return read_integer(e, target, r, "i32");
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        if (e.kind == Ev::Uint) {
            target = e.unsigned_integer;
            return Step::Done;
        }
        if (e.kind == Ev::Int && e.integer >= 0) {
            target = static_cast<std::uint64_t>(e.integer);
            return Step::Done;
        }
        if (e.kind == Ev::Int) {
            return r.fail("invalid value: integer `" + std::to_string(e.integer) + "`, expected u64");
        }
        return invalid_type(e, "u64", r);
    } else if constexpr (std::is_same_v<T, DateTime>) {
        if (e.kind != Ev::String) return invalid_type(e, "an RFC 3339 date and time string", r);
        auto parsed = DateTime::parse(*e.text);
        if (!parsed) return r.fail(parsed.error().message());
        target = *parsed;
        return Step::Done;
    } else if constexpr (WireEnum<T>) {
        if (e.kind == Ev::String) {
            if (auto v = from_wire<T>(*e.text)) {
                target = *v;
                return Step::Done;
            }
            return r.fail(unknown_wire_name_message<T>(*e.text));
        }
        if (e.kind == Ev::StartObject) return r.push<EnumObjectFrame<T>>(target);
        return r.fail("expected value");
    } else if constexpr (is_vector<T>::value) {
        if (e.kind != Ev::StartArray) return invalid_type(e, "a sequence", r);
        return r.push<ListFrame<typename T::value_type>>(target);
    } else if constexpr (is_tolerant_list<T>::value) {
        if (e.kind != Ev::StartArray) return invalid_type(e, "a sequence", r);
        return r.push<TolerantListFrame<typename decltype(T::items)::value_type>>(target);
    } else if constexpr (Record<T>) {
        if (e.kind != Ev::StartObject && e.kind != Ev::StartArray) {
            return invalid_type(e, "struct " + std::string(T::record_name), r);
        }
        return r.push<RecordFrame<T>>(target);
    } else {
        static_assert(sizeof(T) == 0, "no reader for this type");
    }
}

// Starts the single top-level value. For a scalar it is done at once; for a container it stays at
// the bottom of the stack, and started makes it refuse a second value.
template <class T>
struct RootFrame final : Frame {
    explicit RootFrame(T& t) : target(t) {}
    T& target;
    bool started = false;
    Step on(const Event& e, Reader& r) override {
        if (started) return r.fail("trailing characters");
        started = true;
        return start_value(e, target, r);
    }
};

}  // namespace detail

// Reads one whole answer body: a record, a std::vector of them, an enumeration, a string, an
// integer, a boolean or a date-time. Only JSON white space may surround the value.
template <class T>
common::Result<T, DecodeError> from_str(std::string_view text) {
    // Value-initialized because fields absent from the text are not written. The frames fill it in
    // place, and on failure the partly filled value is discarded and only the error is returned.
    T value{};
    detail::RootFrame<T> root(value);
    auto done = detail::run(text, root);
    if (!done) return common::err(std::move(done).error());
    return value;
}

}  // namespace rest::json
