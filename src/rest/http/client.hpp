// The HTTP client under every REST operation and the sign-in's token request: libcurl, one easy
// handle per request taken from a pool of idle handles that keep their connections open; DNS and TLS
// sessions are shared by every copy of a client.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace rest::http {

// curl_global_init must run once on the main thread before any other thread starts.
// Safe to call more than once; every Client calls it too.
void global_init();

struct Header {
    std::string name;
    std::string value;
};

// First value of a header, names compared case-insensitively.
std::optional<std::string> find_header(const std::vector<Header>& headers, std::string_view name);

struct Request {
    std::string method = "GET";  // GET, POST, PUT, PATCH, DELETE
    std::string url;             // complete, query included
    std::vector<Header> headers;
    std::optional<std::string> user_agent;    // none: no User-Agent header at all
    std::optional<std::string> bearer_token;  // sent only to the request's own host, never after a cross-host redirect
    std::optional<std::string> body;          // bytes; none sends no body
    // The whole transfer, connect included, ends with a time-out after this long; 0: no limit.
    std::chrono::milliseconds total_timeout{0};
    // Fewer than this many body bytes in any `min_progress_window` end it with a time-out; 0: no floor.
    std::chrono::milliseconds min_progress_window{0};
    std::uint64_t min_progress_bytes = 0;
};

// Status and headers of the final response (after redirects).
struct ResponseHead {
    uint16_t status = 0;
    std::vector<Header> headers;
    std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

struct Response {
    uint16_t status = 0;
    std::vector<Header> headers;
    std::string body;
    std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

struct TransportError {
    enum class Kind {
        InvalidRequest,  // the request could not be built (bad header value, unknown method)
        Connect,         // resolve, connect, TLS
        Timeout,
        Redirect,
        Body,            // sending the request or reading the response failed mid-way
        Aborted,         // the caller's sink stopped the transfer
        Other,
    };
    Kind kind = Kind::Other;
    std::string message;  // curl's text with its detail; never holds a token
    bool aborted() const { return kind == Kind::Aborted; }
    const std::string& to_string() const { return message; }
};

struct ClientOptions {
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds idle_timeout{30'000};  // no byte for this long ends the transfer; 0 disables
    long max_redirects = 10;
    bool https_only = false;  // refuses http, redirects included
    std::string ca_file;      // certificate authorities to trust instead of the system's
    // The most body bytes send() reads into memory (record answers); stream() has no such cap.
    std::size_t max_body_bytes = std::size_t{16} << 20;
};

// Called once per response, after the final status and headers arrived and before any body byte;
// returning false ends the transfer there and the call succeeds with the head.
using HeadHandler = std::function<bool(const ResponseHead&)>;
// Called with each chunk of the body in order; returning false aborts (TransportError::Kind::Aborted).
using ChunkHandler = std::function<bool(std::string_view)>;

class Client {
public:
    explicit Client(ClientOptions options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    const ClientOptions& options() const { return options_; }

    // One attempt, no retries; the whole body is read into memory. A body over max_body_bytes
    // (announced or received) fails as Kind::Body.
    common::Result<Response, TransportError> send(const Request& request) const;

    // Streams the body to on_chunk. Returns the head once the transfer ended normally or on_head stopped it.
    common::Result<ResponseHead, TransportError> stream(const Request& request, const HeadHandler& on_head,
                                                         const ChunkHandler& on_chunk) const;

    struct Pool;

private:
    ClientOptions options_;
    std::unique_ptr<Pool> pool_;
};

// Standard reason phrase of a status, "<unknown status code>" when there is none.
std::string_view reason_phrase(uint16_t status);

// The body bytes as text, by the charset parameter of the content type (UTF-8 when none or unknown);
// malformed sequences become U+FFFD, a leading byte-order mark stays.
std::string decode_text(std::string_view bytes, std::string_view content_type);

}  // namespace rest::http
