#include "rest/http/client.hpp"
#include "rest/http/progress_floor.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <vector>

namespace rest::http {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A header value holds no control character but TAB (CR, LF or NUL would even end the header line and
// let outside text add headers of its own).
bool encodable(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

TransportError::Kind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_BAD_FUNCTION_ARGUMENT:
            return TransportError::Kind::InvalidRequest;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return TransportError::Kind::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return TransportError::Kind::Timeout;
        case CURLE_TOO_MANY_REDIRECTS:
            return TransportError::Kind::Redirect;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return TransportError::Kind::Body;
        default:
            return TransportError::Kind::Other;
    }
}

struct Slist {
    curl_slist* list = nullptr;
    ~Slist() { curl_slist_free_all(list); }
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

using Clock = std::chrono::steady_clock;

// State of one transfer, reached from curl's callbacks.
struct Transfer {
    CURL* handle = nullptr;
    std::chrono::milliseconds idle_limit{0};  // 0: no limit
    Clock::time_point last_activity = Clock::now();
    curl_off_t seen_down = 0, seen_up = 0;
    bool timed_out = false;
    ProgressFloor floor;
    bool too_slow = false;
    const HeadHandler* on_head = nullptr;
    const ChunkHandler* on_chunk = nullptr;
    std::optional<ResponseHead> head;
    bool stopped_at_head = false;
    bool aborted_by_sink = false;

    void take_head() {
        ResponseHead h;
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        h.status = static_cast<uint16_t>(code);
        // Request -1: only the final response counts after redirects.
        curl_header* prev = nullptr;
        while (curl_header* cur = curl_easy_nextheader(handle, CURLH_HEADER, -1, prev)) {
            // curl leaves the line's CR in a value that is empty ("\r"); an empty value is the empty text.
            std::string value = cur->value;
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                                      value.back() == '\t'))
                value.pop_back();
            h.headers.push_back({cur->name, std::move(value)});
            prev = cur;
        }
        head = std::move(h);
    }

    // At the blank line that ends a head: is it the final response's? An interim answer (1xx, but for
    // the switch of protocols) or a redirect that curl follows (3xx with a Location) has another after it.
    bool final_head() const {
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 100 && code < 200 && code != 101) return false;
        if (code >= 300 && code < 400) {
            curl_header* location = nullptr;
            if (curl_easy_header(handle, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK &&
                location->value[0] != '\0')
                return false;
        }
        return true;
    }

    // The head announces that no body follows.
    bool no_body() const {
        if (head->status == 204 || head->status == 304) return true;
        return !head->header("transfer-encoding") && head->header("content-length") == "0";
    }

    // False stops the transfer.
    bool deliver_head() {
        take_head();
        if (on_head && *on_head && !(*on_head)(*head)) {
            stopped_at_head = true;
            return false;
        }
        return true;
    }
};

size_t write_cb(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->last_activity = Clock::now();
    if (t->stopped_at_head || (!t->head && !t->deliver_head())) return CURL_WRITEFUNC_ERROR;
    if (n > 0 && t->on_chunk && *t->on_chunk && !(*t->on_chunk)(std::string_view(data, n))) {
        t->aborted_by_sink = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// The read time-out is a gap: it starts anew with every byte sent or received (head included), unlike
// curl's low-speed limit, which averages and so cuts a slow trickle yet waits long on a silent peer.
// The progress floor catches the trickle that keeps the gap short.
int progress_cb(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = Clock::now();
    if (down != t->seen_down || up != t->seen_up) {
        t->seen_down = down;
        t->seen_up = up;
        t->last_activity = now;
    } else if (t->idle_limit.count() > 0 && now - t->last_activity >= t->idle_limit) {
        t->timed_out = true;
        return 1;
    }
    if (!t->floor.holds(static_cast<std::uint64_t>(down), now)) {
        t->too_slow = true;
        return 1;
    }
    return 0;
}

// The final head is handed over at the blank line that ends it, before any body byte: an operation
// that needs no body completes there, and a body that breaks off at once still follows a head.
size_t header_cb(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_activity = Clock::now();
    const std::string_view line(data, n);
    if (t->head || (line != "\r\n" && line != "\n") || !t->final_head()) return n;
    // Declined without a body to skip: let the transfer finish, so the connection can be reused.
    if (t->deliver_head() || t->no_body()) return n;
    return 0;
}

}  // namespace

std::optional<std::string> find_header(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& h : headers)
        if (iequals(h.name, name)) return h.value;
    return std::nullopt;
}

// Connections are reused through idle handles, each keeping its own connection cache: curl's shared
// connection cache must not be used from concurrent threads. DNS and TLS sessions are shared, which curl
// supports across threads. Each easy handle runs in a multi handle of its own, so the wait for the
// socket can end exactly when the read time-out does; the multi handle holds the open connections.
struct Client::Pool {
    static constexpr size_t kMaxIdle = 8;

    struct Handle {
        CURLM* multi = nullptr;
        CURL* easy = nullptr;
    };

    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex idle_mutex;
    std::vector<Handle> idle;

    Pool() {
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Pool() {
        for (Handle& h : idle) destroy(h);
        curl_share_cleanup(share);
    }

    static void destroy(Handle& h) {
        if (h.easy) curl_easy_cleanup(h.easy);
        if (h.multi) curl_multi_cleanup(h.multi);
        h = {};
    }

    // An idle handle (options reset, connections kept) or a new one; null members when none can be made.
    Handle take() {
        {
            std::lock_guard lk(idle_mutex);
            if (!idle.empty()) {
                Handle h = idle.back();
                idle.pop_back();
                return h;
            }
        }
        Handle h{curl_multi_init(), curl_easy_init()};
        if (!h.multi || !h.easy) destroy(h);
        return h;
    }
    void give(Handle h) {
        // Reset at once, so no pointer into the finished request outlives it.
        curl_easy_reset(h.easy);
        {
            std::lock_guard lk(idle_mutex);
            if (idle.size() < kMaxIdle) {
                idle.push_back(h);
                return;
            }
        }
        destroy(h);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Pool*>(user)->locks[static_cast<size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Pool*>(user)->locks[static_cast<size_t>(data)].unlock();
    }
};

namespace {

// One handle of the pool for the length of a request.
struct Lease {
    Client::Pool& pool;
    Client::Pool::Handle handle;
    explicit Lease(Client::Pool& p) : pool(p), handle(p.take()) {}
    ~Lease() {
        if (handle.easy) pool.give(handle);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
};

// Runs the transfer to its end. The progress callback ends it once the read time-out passed; the wait
// for the socket never outlasts the time-out left, so that happens on time. Removing the easy handle
// from its multi handle abandons an unfinished transfer and closes its connection.
CURLcode perform(const Client::Pool::Handle& h, Transfer& transfer) {
    if (CURLMcode mc = curl_multi_add_handle(h.multi, h.easy); mc != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(h.multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        if (CURLMsg* msg = curl_multi_info_read(h.multi, &queued); msg && msg->msg == CURLMSG_DONE) {
            result = msg->data.result;
            break;
        }
        auto wait = std::chrono::milliseconds(1000);
        if (transfer.idle_limit.count() > 0) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(transfer.idle_limit -
                                                                      (Clock::now() - transfer.last_activity));
            // Past the limit in a phase where curl reports no progress (resolving): end it here.
            if (left.count() <= 0) {
                transfer.timed_out = true;
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            wait = std::min(left, wait);
        }
        if (transfer.floor.slot().count() > 0) wait = std::min(transfer.floor.slot(), wait);
        if (curl_multi_poll(h.multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    curl_multi_remove_handle(h.multi, h.easy);
    return result;
}

}  // namespace

Client::Client(ClientOptions options) : options_(options) {
    global_init();
    pool_ = std::make_unique<Pool>();
}

Client::~Client() = default;

common::Result<ResponseHead, TransportError> Client::stream(const Request& request, const HeadHandler& on_head,
                                                             const ChunkHandler& on_chunk) const {
    using Kind = TransportError::Kind;
    auto invalid = [](std::string what) { return common::err(TransportError{Kind::InvalidRequest, std::move(what)}); };

    const std::string& m = request.method;
    if (m != "GET" && m != "POST" && m != "PUT" && m != "PATCH" && m != "DELETE")
        return invalid("unsupported method " + m);
    if (request.user_agent && !encodable(*request.user_agent)) return invalid("invalid header value for user-agent");
    if (request.bearer_token && !encodable(*request.bearer_token))
        return invalid("invalid header value for authorization");
    for (const auto& h : request.headers) {
        if (h.name.empty() || !encodable(h.name) || h.name.find(':') != std::string::npos || !encodable(h.value))
            return invalid("invalid header " + h.name);
    }

    Lease lease(*pool_);
    if (!lease.handle.easy) return common::err(TransportError{Kind::Other, "could not create a transfer"});
    CURL* c = lease.handle.easy;
    char errbuf[CURL_ERROR_SIZE] = {0};
    Transfer transfer;
    transfer.handle = c;
    transfer.on_head = &on_head;
    transfer.on_chunk = &on_chunk;
    transfer.idle_limit = options_.idle_timeout;

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_SHARE, pool_->share);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    const char* protocols = options_.https_only ? "https" : "http,https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    if (!options_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str());
    if (request.total_timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, options_.max_redirects);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &progress_cb);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &header_cb);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_cb);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    if (request.user_agent) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent->c_str());
    if (request.bearer_token) {
        // curl's own bearer option: the token is never sent to another host after a redirect.
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
        curl_easy_setopt(c, CURLOPT_XOAUTH2_BEARER, request.bearer_token->c_str());
    }

    Slist headers;
    bool has_content_type = false;
    for (const auto& h : request.headers) {
        if (iequals(h.name, "content-type")) has_content_type = true;
        // "Name;" is curl's form for a header with an empty value.
        headers.add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    }
    headers.add("Expect:");

    static const std::string kNoBody;
    if (m == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        // Without a body every other method still says Content-Length: 0 (some peers otherwise wait for
        // the connection to close), and never curl's default form content type.
        const std::string& body = request.body ? *request.body : kNoBody;
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        if (!has_content_type) headers.add("Content-Type:");
        if (m != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.c_str());
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);

    transfer.last_activity = Clock::now();
    transfer.floor = ProgressFloor(request.min_progress_window, request.min_progress_bytes, transfer.last_activity);
    CURLcode rc = perform(lease.handle, transfer);
    if (transfer.stopped_at_head) return std::move(*transfer.head);
    if (transfer.aborted_by_sink) return common::err(TransportError{Kind::Aborted, "transfer aborted by the receiver"});
    if (transfer.timed_out) {
        return common::err(TransportError{
            Kind::Timeout, std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) + " (no data for " +
                               std::to_string(options_.idle_timeout.count()) + " milliseconds)"});
    }
    if (transfer.too_slow) {
        return common::err(TransportError{
            Kind::Timeout, std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) + " (fewer than " +
                               std::to_string(request.min_progress_bytes) + " bytes in " +
                               std::to_string(request.min_progress_window.count()) + " milliseconds)"});
    }
    if (rc != CURLE_OK) {
        std::string message = curl_easy_strerror(rc);
        if (errbuf[0]) message += std::string(" (") + errbuf + ")";
        return common::err(TransportError{kind_of(rc), std::move(message)});
    }
    // Every head ends in a blank line; should curl ever skip it, the head still goes out once.
    if (!transfer.head) transfer.deliver_head();
    return std::move(*transfer.head);
}

common::Result<Response, TransportError> Client::send(const Request& request) const {
    const std::size_t cap = options_.max_body_bytes;
    bool too_large = false;
    std::string body;
    auto head = stream(
        request,
        [&](const ResponseHead& h) {
            // An announced length over the cap ends the transfer before the first body byte.
            const auto length = h.header("content-length");
            if (length && !length->empty() && length->find_first_not_of("0123456789") == std::string::npos &&
                (length->size() > 19 || std::stoull(*length) > cap)) {
                too_large = true;
                return false;
            }
            return true;
        },
        [&](std::string_view chunk) {
            if (chunk.size() > cap - body.size()) {
                too_large = true;
                return false;
            }
            body.append(chunk);
            return true;
        });
    if (too_large) {
        return common::err(TransportError{TransportError::Kind::Body, "response body larger than " + std::to_string(cap) +
                                                          " bytes, not read"});
    }
    if (!head) return common::err(std::move(head).error());
    return Response{head->status, std::move(head->headers), std::move(body)};
}

std::string_view reason_phrase(uint16_t status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "<unknown status code>";
    }
}

}  // namespace rest::http
