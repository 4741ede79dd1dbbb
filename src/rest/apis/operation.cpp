/*
 * Builds requests from Calls and runs the streaming exchange behind the complete and stream
 * templates. A Call plus the configuration becomes an http::Request, and the client's callbacks
 * sort the response into success chunks or a collected failure body.
 */
#include "rest/apis/operation.hpp"

#include "common/form.hpp"

namespace rest::apis::detail {

Query& Query::add(std::string_view key, std::string_view value) {
    // Text is non-empty after the first pair, since that pair adds at least an equals sign, so the
    // separator goes between pairs only: a=1, then b with an empty value, gives a=1&b=.
    if (!text_.empty()) text_ += '&';
    text_ += common::form_encode(key);
    text_ += '=';
    text_ += common::form_encode(value);
    return *this;
}

http::Request make_request(const Configuration& config, Call call) {
    http::Request r;
    r.method = call.method;
    r.url = std::move(call.url);
    r.user_agent = config.user_agent;
    if (!call.is_public) r.bearer_token = config.bearer_access_token;
    // Header and body are set together, so a request without JSON carries no Content-Type.
    if (call.json_body) {
        r.headers.push_back({"Content-Type", "application/json"});
        r.body = std::move(call.json_body);
    }
    return r;
}

std::string record_target(std::string_view record) { return "models::" + std::string(record); }

std::string list_target(std::string_view record) { return "list&lt;models::" + std::string(record) + "&gt;"; }

std::string refusal(const ContentType& type, std::string_view target) {
    // Any type classed as Text is shown as text/plain; other kinds are shown by their own text.
    std::string shown = type.kind == ContentType::Kind::Text ? "text/plain" : type.text;
    return "Received `" + shown + "` content type response that cannot be converted to `" + std::string(target) + "`";
}

std::string body_text(const http::ResponseHead& head, std::string_view bytes) {
    return http::decode_text(bytes, head.header("content-type").value_or(""));
}

common::Result<Outcome, http::TransportError> exchange(const Configuration& config, Call call,
                                                        const http::HeadHandler& on_success,
                                                        const http::ChunkHandler& on_success_chunk) {
    // Set by the head callback and read by the chunk callback, so the head must arrive first. A
    // 404 has its chunks gathered here instead of reaching the caller's handler.
    bool failed = false;
    std::string failure_body;
    auto head = config.client->stream(
        make_request(config, std::move(call)),
        [&](const http::ResponseHead& h) {
            if (failure_status(h.status)) {
                failed = true;
                return true;
            }
            // A null handler counts as true and lets the body through, so complete passes a
            // handler returning false to stop at the head.
            return on_success ? on_success(h) : true;
        },
        [&](std::string_view chunk) {
            if (failed) {
                failure_body.append(chunk);
                return true;
            }
            return on_success_chunk ? on_success_chunk(chunk) : true;
        });
    if (!head) return common::err(std::move(head).error());
    Outcome out{std::move(*head), std::nullopt};
    // Set even when the error body is empty; callers recognise failure by the optional holding a
    // value, not by its length.
    if (failed) out.failure_text = body_text(out.head, failure_body);
    return out;
}

}  // namespace rest::apis::detail
