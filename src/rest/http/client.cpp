#include "rest/http/client.hpp"

#include <curl/curl.h>

#include <array>
#include <mutex>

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

struct Easy {
    CURL* handle = curl_easy_init();
    ~Easy() {
        if (handle) curl_easy_cleanup(handle);
    }
};

// State of one transfer, reached from curl's write callback.
struct Transfer {
    CURL* handle = nullptr;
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
            h.headers.push_back({cur->name, cur->value});
            prev = cur;
        }
        head = std::move(h);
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
    if (!t->head && !t->deliver_head()) return CURL_WRITEFUNC_ERROR;
    if (n > 0 && t->on_chunk && *t->on_chunk && !(*t->on_chunk)(std::string_view(data, n))) {
        t->aborted_by_sink = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

}  // namespace

std::optional<std::string> find_header(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& h : headers)
        if (iequals(h.name, name)) return h.value;
    return std::nullopt;
}

struct Client::Share {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Share() {
        handle = curl_share_init();
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    ~Share() { curl_share_cleanup(handle); }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Share*>(user)->locks[static_cast<size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Share*>(user)->locks[static_cast<size_t>(data)].unlock();
    }
};

Client::Client(ClientOptions options) : options_(options) {
    global_init();
    share_ = std::make_unique<Share>();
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

    Easy easy;
    if (!easy.handle) return common::err(TransportError{Kind::Other, "could not create a transfer"});
    CURL* c = easy.handle;
    char errbuf[CURL_ERROR_SIZE] = {0};
    Transfer transfer;
    transfer.handle = c;
    transfer.on_head = &on_head;
    transfer.on_chunk = &on_chunk;

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_SHARE, share_->handle);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, options_.max_redirects);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    if (options_.idle_timeout.count() > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.idle_timeout.count()));
    }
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

    CURLcode rc = curl_easy_perform(c);
    if (transfer.stopped_at_head) return std::move(*transfer.head);
    if (transfer.aborted_by_sink) return common::err(TransportError{Kind::Aborted, "transfer aborted by the receiver"});
    if (rc != CURLE_OK) {
        std::string message = curl_easy_strerror(rc);
        if (errbuf[0]) message += std::string(" (") + errbuf + ")";
        return common::err(TransportError{kind_of(rc), std::move(message)});
    }
    // An empty body never reaches the write callback.
    if (!transfer.head && !transfer.deliver_head()) return std::move(*transfer.head);
    return std::move(*transfer.head);
}

common::Result<Response, TransportError> Client::send(const Request& request) const {
    std::string body;
    auto head = stream(request, nullptr, [&body](std::string_view chunk) {
        body.append(chunk);
        return true;
    });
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
