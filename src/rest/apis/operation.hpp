// The one template every REST operation follows: URL, query, headers, body, one attempt, the status
// test (400-599 fails), content-type handling and the error record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "rest/json/read.hpp"
#include "rest/json/write.hpp"
#include "rest/configuration.hpp"
#include "rest/error.hpp"
#include "rest/http/client.hpp"
#include "rest/urlencode.hpp"

namespace rest::apis::detail {

// Query pairs in call order, each form-encoded.
class Query {
public:
    Query& add(std::string_view key, std::string_view value);
    Query& add(std::string_view key, const std::string& value) { return add(key, std::string_view(value)); }
    Query& add(std::string_view key, const char* value) { return add(key, std::string_view(value)); }
    Query& add(std::string_view key, int64_t value) { return add(key, std::string_view(std::to_string(value))); }
    Query& add(std::string_view key, int32_t value) { return add(key, static_cast<int64_t>(value)); }
    template <class T>
    Query& add(std::string_view key, const std::optional<T>& value) {
        if (value) add(key, *value);
        return *this;
    }
    Query& add_each(std::string_view key, const std::optional<std::vector<std::string>>& values) {
        if (values)
            for (const auto& v : *values) add(key, v);
        return *this;
    }
    // "" or "?k=v&k=v".
    std::string str() const { return text_.empty() ? std::string() : "?" + text_; }

private:
    std::string text_;
};

// A path argument: texts through urlencode, integers in decimal.
inline std::string seg(std::string_view text) { return urlencode(text); }
inline std::string seg(int64_t id) { return std::to_string(id); }

struct Call {
    const char* method = "GET";
    std::string url;  // base path + path + query
    bool is_public = false;  // never carries the bearer token
    std::optional<std::string> json_body{};
};

http::Request make_request(const Configuration& config, Call call);

inline bool failure_status(uint16_t status) { return status >= 400 && status <= 599; }

std::string record_target(std::string_view record);  // "models::X"
std::string list_target(std::string_view record);    // "list&lt;models::X&gt;"
std::string refusal(const ContentType& type, std::string_view target);

// The body as text by the charset of the response's content type.
std::string body_text(const http::ResponseHead& head, std::string_view bytes);

template <class E>
ResponseContent<E> response_content(uint16_t status, std::string text) {
    auto entity = read_error_record<E>(text);
    return ResponseContent<E>{status, std::move(text), std::move(entity)};
}

template <class D>
std::string decode_error_text(const D& e) {
    if constexpr (requires { { e.to_string() } -> std::convertible_to<std::string>; }) return e.to_string();
    else if constexpr (requires { { e.message } -> std::convertible_to<std::string>; }) return e.message;
    else return std::string(e.what());
}

// An operation whose result is a record or a list; Decode reads the text into T.
template <class T, class E, class Decode>
common::Result<T, Error<E>> fetch(const Configuration& config, Call call, std::string_view target, Decode decode) {
    auto sent = config.client->send(make_request(config, std::move(call)));
    if (!sent) return common::err(Error<E>(std::move(sent).error()));
    http::ResponseHead head{sent->status, std::move(sent->headers)};
    const ContentType type = ContentType::of(head);
    std::string text = body_text(head, sent->body);
    if (failure_status(head.status)) return common::err(Error<E>(response_content<E>(head.status, std::move(text))));
    if (type.kind != ContentType::Kind::Json) return common::err(Error<E>(DecodeFailure{refusal(type, target)}));
    auto decoded = decode(std::string_view(text));
    if (!decoded) return common::err(Error<E>(DecodeFailure{decode_error_text(decoded.error())}));
    return std::move(decoded).value();
}

template <class T, class E>
common::Result<T, Error<E>> fetch_json(const Configuration& config, Call call, std::string_view target) {
    return fetch<T, E>(config, std::move(call), target, [](std::string_view text) { return json::from_str<T>(text); });
}

// A failure body read whole, or the success head with the body left unread.
struct Outcome {
    http::ResponseHead head;
    std::optional<std::string> failure_text;
};
common::Result<Outcome, http::TransportError> exchange(const Configuration& config, Call call,
                                                        const http::HeadHandler& on_success,
                                                        const http::ChunkHandler& on_success_chunk);

// An operation whose result is nothing: success completes at the head, without reading the body.
template <class E>
common::Result<void, Error<E>> complete(const Configuration& config, Call call) {
    auto out = exchange(config, std::move(call), [](const http::ResponseHead&) { return false; }, nullptr);
    if (!out) return common::err(Error<E>(std::move(out).error()));
    if (out->failure_text)
        return common::err(Error<E>(response_content<E>(out->head.status, std::move(*out->failure_text))));
    return {};
}

// The raw response: a success status goes to the caller's handlers, whatever its content type.
template <class E>
common::Result<http::ResponseHead, Error<E>> stream(const Configuration& config, Call call,
                                                     const http::HeadHandler& on_response,
                                                     const http::ChunkHandler& on_chunk) {
    auto out = exchange(config, std::move(call), on_response, on_chunk);
    if (!out) return common::err(Error<E>(std::move(out).error()));
    if (out->failure_text)
        return common::err(Error<E>(response_content<E>(out->head.status, std::move(*out->failure_text))));
    return std::move(out->head);
}

}  // namespace rest::apis::detail
