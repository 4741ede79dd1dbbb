// The failure model of the REST operations: content-type classes, apis::Error and the error records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "rest/http/client.hpp"

namespace rest::apis {

// The kind of a response body as its content-type header announces it.
struct ContentType {
    enum class Kind { Json, Text, Unsupported };
    Kind kind = Kind::Unsupported;
    std::string text;  // the header text, kept for Unsupported only

    // Byte-exact and case-sensitive; never fails.
    static ContentType from(std::string_view header_text);
    // The response's "content-type" (first value); missing or not TAB/visible ASCII: "application/octet-stream".
    static ContentType of(const http::ResponseHead& head);

    bool operator==(const ContentType&) const = default;
};

// A JSON reader failure, or a refused content type, as one text.
struct DecodeFailure {
    std::string message;
    const std::string& to_string() const { return message; }
};

// Completes the model; nothing here produces it.
struct IoError {
    std::string message;
    const std::string& to_string() const { return message; }
};

template <class E>
struct ResponseContent {
    uint16_t status = 0;
    std::string content;      // the whole body as text, "" when empty
    std::optional<E> entity;  // absent when content is not one complete JSON document
};

namespace detail {
std::string display_response(uint16_t status);
}

template <class E>
class Error {
public:
    using Value = std::variant<http::TransportError, DecodeFailure, IoError, ResponseContent<E>>;

    Error() = default;  // an empty TransportError; lets Result<void, Error> hold one
    Error(http::TransportError e) : value_(std::move(e)) {}
    Error(DecodeFailure e) : value_(std::move(e)) {}
    Error(IoError e) : value_(std::move(e)) {}
    Error(ResponseContent<E> e) : value_(std::move(e)) {}

    const Value& value() const { return value_; }
    const http::TransportError* transport() const { return std::get_if<http::TransportError>(&value_); }
    const DecodeFailure* decode() const { return std::get_if<DecodeFailure>(&value_); }
    const IoError* io() const { return std::get_if<IoError>(&value_); }
    const ResponseContent<E>* response() const { return std::get_if<ResponseContent<E>>(&value_); }

    // One line: "error in {module}: {detail}".
    std::string to_string() const {
        if (auto* t = transport()) return "error in curl: " + t->message;
        if (auto* d = decode()) return "error in json: " + d->message;
        if (auto* i = io()) return "error in IO: " + i->message;
        return detail::display_response(response()->status);
    }

    // The carried error's text, for code that walks a chain of causes; none for a ResponseError.
    std::optional<std::string> source() const {
        if (auto* t = transport()) return t->message;
        if (auto* d = decode()) return d->message;
        if (auto* i = io()) return i->message;
        return std::nullopt;
    }

private:
    Value value_;
};

// Status variants of the error records; each carries nothing and matches only an empty JSON array.
struct Status400 { static constexpr std::string_view name = "Status400"; };
struct Status401 { static constexpr std::string_view name = "Status401"; };
struct Status403 { static constexpr std::string_view name = "Status403"; };
struct Status404 { static constexpr std::string_view name = "Status404"; };
struct Status409 { static constexpr std::string_view name = "Status409"; };
struct Status429 { static constexpr std::string_view name = "Status429"; };
// Any other JSON document, kept as read.
struct UnknownValue {
    static constexpr std::string_view name = "UnknownValue";
    nlohmann::json value;
};

namespace detail {
// One complete JSON document (white space around it allowed), or none.
std::optional<nlohmann::json> parse_document(std::string_view text);
}

// An operation's error record: its status variants in ascending order, then UnknownValue.
template <class... Statuses>
struct ErrorRecord {
    std::variant<Statuses..., UnknownValue> value;

    template <class V>
    bool is() const { return std::holds_alternative<V>(value); }
    const UnknownValue* unknown() const { return std::get_if<UnknownValue>(&value); }
    std::string_view variant_name() const {
        return std::visit([](const auto& v) { return std::decay_t<decltype(v)>::name; }, value);
    }

    // The first status variant takes every empty array; every other document is an UnknownValue.
    template <class Self>
    static std::optional<Self> read(std::string_view text) {
        auto doc = detail::parse_document(text);
        if (!doc) return std::nullopt;
        Self record;
        if constexpr (sizeof...(Statuses) > 0) {
            if (doc->is_array() && doc->empty()) {
                record.value = first_status();
                return record;
            }
        }
        record.value = UnknownValue{std::move(*doc)};
        return record;
    }

private:
    static auto first_status() {
        return std::variant<Statuses..., UnknownValue>(std::in_place_index<0>);
    }
};

template <class Record>
std::optional<Record> read_error_record(std::string_view text) {
    return Record::template read<Record>(text);
}

}  // namespace rest::apis
