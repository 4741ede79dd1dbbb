/*
 * Runs an HTTP server inside the test process and answers from sample data held in memory. A
 * request is first copied into the record under rec_m, then compared with the overrides under m,
 * and if none answers it, handed to route(), which builds a Reply that apply_reply turns into the
 * httplib response. The public methods change or read that same state from the test's thread, so
 * they take the same two locks, one at a time and not nested. route() and route_oauth() take no
 * lock themselves and rely on the handler holding m. Records, tokens, overrides and data belong to
 * Impl rather than to the httplib server, so they survive stop() and a later start().
 */
#include "fake_service/fake_internal.hpp"
#include "fake_service/data/sample_data.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <stdexcept>

namespace fake {

namespace {

// The size check must come first: std::equal with three iterators reads as many characters from b
// as a has.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is only defined for values of unsigned char and EOF, so a negative
               // char has to be cast before the call.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// httplib adds these to the request headers itself; they were never sent.
bool is_synthetic_header(const std::string& name) {
    // The match is exact and case-sensitive. A header a client sends under one of these four names
    // is left out of the record as well.
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Returns the port in host byte order, or -1 when fd is no IP socket or, with peer set, has no
// connected peer. Real ports are never negative, so callers can compare the result without a
// separate error check.
int local_port_of(int fd, bool peer) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                  : getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    if (rc != 0) return -1;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return -1;
}

// httplib gives handlers no socket; find the connection by its two ports and cut it, so the client
// receives no answer at all.
void drop_connection(int server_port, int remote_port) {
    // /proc/self/fd lists the open descriptors of this process, which makes this Linux-only. Where
    // it can't be opened, nothing is cut.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(e->d_name, &end, 10);
        // Skips "." and "..", which are no numbers, and the descriptor that opendir itself is
        // using.
        if (end == e->d_name || *end != '\0' || fd == dirfd(dir)) continue;
        // Which end is which matters, because a client in the same process has its socket in this
        // list too. For server port 8000 and client port 50000 the server's end is local 8000,
        // peer 50000; the client's end is the reverse and is left alone. The listening socket has
        // no peer and fails the second check.
        if (local_port_of(static_cast<int>(fd), false) != server_port) continue;
        if (local_port_of(static_cast<int>(fd), true) != remote_port) continue;
        // Linger on with a time of zero makes the later close discard unsent data and reset the
        // connection instead of ending it in the normal way.
        linger lg{1, 0};
        setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        // Only shut down, not closed: httplib still owns the descriptor and closes it. Closing it
        // here would free the number for reuse while httplib goes on using it.
        shutdown(static_cast<int>(fd), SHUT_RDWR);
    }
    closedir(dir);
}

// Splits at the first "?" and decodes nothing, so the record keeps the raw text. "/a?x=1?y#f"
// gives path "/a" and query "x=1?y".
void split_target(const std::string& target, std::string& path, std::string& query) {
    auto q = target.find('?');
    if (q == std::string::npos) {
        path = target;
        query.clear();
    } else {
        path = target.substr(0, q);
        query = target.substr(q + 1);
    }
    // A fragment is never sent by clients, but cut it should one appear.
    auto h = query.find('#');
    if (h != std::string::npos) query.resize(h);
}

// Splits first and decodes afterwards, so an encoded "%26" or "%3D" stays inside its value. Order
// and duplicates are kept, empty pairs are dropped and a key without "=" gets an empty value:
// "a=1&&b" gives (a, 1) and (b, ""). Also used for the form body of the token request.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view q) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t pos = 0;
    while (pos <= q.size() && !q.empty()) {
        size_t amp = q.find('&', pos);
        if (amp == std::string_view::npos) amp = q.size();
        std::string_view pair = q.substr(pos, amp - pos);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            if (eq == std::string_view::npos)
                out.emplace_back(url_decode(pair, true), "");
            else
                out.emplace_back(url_decode(pair.substr(0, eq), true), url_decode(pair.substr(eq + 1), true));
        }
        // After a trailing "&" pos equals q.size(), which the loop condition still allows; that
        // last round finds an empty pair and stops at the break.
        pos = amp + 1;
        if (amp == q.size()) break;
    }
    return out;
}

// Splits before decoding, so "%2F" becomes a slash inside one segment and doesn't start a new one.
// "/api//games/a+b" gives "api", "games" and "a b"; "/" gives no segments, which is why callers
// test the size before reading s[0].
std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> segs;
    size_t pos = 0;
    if (!path.empty() && path[0] == '/') pos = 1;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        // Blanks in path segments are sent as "+". Empty segments ("//" after a base URL ending in "/")
        // are skipped for routing only; the recorded path keeps them.
        if (slash > pos) segs.push_back(url_decode(path.substr(pos, slash - pos), true));
        pos = slash + 1;
        if (slash == path.size()) break;
    }
    return segs;
}

// Sends a Reply in one of three ways: generated in pieces when stream_size is set, through a
// content provider when the body must be cut short, or as a plain body. A truncate_at at or beyond
// the body's size has no effect.
void apply_reply(const Reply& rep, httplib::Response& res, std::optional<size_t> truncate_at) {
    res.status = rep.status;
    for (const auto& [k, v] : rep.headers) res.set_header(k, v);
    if (rep.stream_size) {
        uint64_t total = *rep.stream_size;
        // The announced length stays total; only the bytes delivered are limited. That mismatch is
        // what the client sees as a broken transfer.
        uint64_t limit = truncate_at ? std::min<uint64_t>(*truncate_at, total) : total;
        // httplib calls the provider after this function has returned, when rep may be gone, so
        // the fill function is copied into the lambda.
        auto fill = rep.stream_fill;
        res.set_content_provider(
            static_cast<size_t>(total), rep.content_type,
            [fill, limit](size_t offset, size_t length, httplib::DataSink& sink) {
                if (offset >= limit) return false;  // cut the connection mid-body
                // One 1 MiB buffer per worker thread, reused by later pieces and requests, so a
                // large file is never held in memory as a whole.
                thread_local std::string buf(1 << 20, '\0');
                // httplib asks for all that is left, and a shorter write is fine: it calls again
                // with the offset moved on. With 3 MiB to send and no limit, the calls write 1 MiB
                // each at offsets 0, 1 MiB and 2 MiB.
                size_t n = static_cast<size_t>(std::min<uint64_t>({length, buf.size(), limit - offset}));
                fill(offset, n, buf.data());
                return sink.write(buf.data(), n);
            });
        return;
    }
    if (truncate_at && *truncate_at < rep.body.size()) {
        // The provider outlives rep, and a shared pointer lets copies of the lambda use one body.
        auto body = std::make_shared<std::string>(rep.body);
        size_t limit = *truncate_at;
        res.set_content_provider(body->size(), rep.content_type,
                                 [body, limit](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // With a body of 100 bytes and a limit of 40, the first call
                                     // writes 40 bytes; the next comes with offset 40 and returns
                                     // false, which makes httplib give up the connection.
                                     if (offset >= limit) return false;
                                     size_t n = std::min(length, limit - offset);
                                     return sink.write(body->data() + offset, n);
                                 });
        return;
    }
    if (rep.content_type.empty()) {
        // No content type header at all: set the body directly.
        res.body = rep.body;
        res.headers.erase("Content-Type");
    } else {
        res.set_content(rep.body, rep.content_type);
    }
}

}  // namespace

// An empty result can mean a missing header or one sent with an empty value; has_header tells the
// two apart.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return "";
}

bool RecordedRequest::has_header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return true;
    return false;
}

// Returns the first of several equal keys. The key is compared exactly, after decoding, and a key
// without a value gives an empty string, not nullopt.
std::optional<std::string> Request::q(std::string_view key) const {
    for (const auto& [k, v] : query)
        if (k == key) return v;
    return std::nullopt;
}

// Never fails: a "%" not followed by two hex digits is copied as it stands, so "100%" and "%zz"
// come back unchanged. "%41" becomes "A", from 4 * 16 + 1 = 65. The result may hold any bytes,
// zero bytes and invalid UTF-8 included.
std::string url_decode(std::string_view s, bool plus_is_space) {
    std::string out;
    out.reserve(s.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
            // Together with the loop's own step this passes the three characters of the escape, so
            // a decoded "%" is not decoded a second time: "%2541" gives "%41".
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Returns the 32 digest bytes themselves, which may include zero bytes. The token exchange needs
// this form, because a PKCE challenge encodes the raw digest and not its hex text.
std::string sha256_raw(std::string_view data) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
    return std::string(reinterpret_cast<char*>(md), sizeof md);
}

std::string sha256_hex(std::string_view data) {
    static const char* digits = "0123456789abcdef";
    std::string raw = sha256_raw(data), out;
    // The unsigned type keeps the shift from producing a negative index for bytes above 127. Byte
    // 0xAF gives index 10 and then 15, so "af".
    for (unsigned char c : raw) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Base64 with the URL alphabet and no padding, the form in which a PKCE challenge is sent. A
// 32-byte digest gives 44 characters, of which the last is "=", so 43 remain.
std::string base64url(std::string_view bytes) {
    // EVP_EncodeBlock writes four characters for each started group of three bytes and then a zero
    // byte, which the extra 1 makes room for. For 32 bytes that is 4 * 11 + 1 = 45.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // n leaves out the terminating zero, so this cuts it off.
    out.resize(static_cast<size_t>(n));
    for (char& c : out) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

// The result has two characters per byte, so random_hex(12) is 24 long. Throws when OpenSSL can't
// supply random bytes; inside a request the handler turns that into a 500 answer.
std::string random_hex(size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("RAND_bytes failed");
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string now_rfc3339() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // gmtime_r writes to the caller's struct. Plain gmtime uses a shared one, which several worker
    // threads would overwrite for each other.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

Reply json_reply(int status, const ordered_json& body) {
    Reply r;
    r.status = status;
    // The replace handler puts a substitute character in place of invalid UTF-8. The default
    // handler would throw, and decoded request text that is echoed in an answer can hold such
    // bytes.
    r.body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return r;
}

Reply error_reply(int status, std::string_view error, std::string_view message) {
    ordered_json j;
    j["status"] = status;
    j["error"] = std::string(error);
    j["message"] = std::string(message);
    return json_reply(status, j);
}

// The empty content type makes apply_reply send no Content-Type header, and it keeps route() from
// trying to parse the empty body as JSON.
Reply no_content() {
    Reply r;
    r.status = 204;
    r.content_type.clear();
    return r;
}

FakeService::Impl::Impl() {
    tokens.insert(kPresetToken);
    build_sample_data(data);
}

// Reads the token set, so the caller must hold m. The header's name may be in any case, but
// "Bearer " must match exactly, with one blank.
bool FakeService::Impl::authorized(const RecordedRequest& rec) const {
    std::string auth = rec.header("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    // The <= also turns away a header that has the prefix but no token after it.
    if (auth.size() <= prefix.size() || auth.compare(0, prefix.size(), prefix) != 0) return false;
    return tokens.count(auth.substr(prefix.size())) > 0;
}

// Runs on each start(), as routes belong to the httplib server, which is new each time. The
// lambdas keep a pointer to this Impl, so the server must be gone before Impl is.
void FakeService::Impl::install_routes() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res, std::string body) {
        RecordedRequest rec;
        rec.method = req.method;
        split_target(req.target, rec.path, rec.query);
        for (const auto& [k, v] : req.headers)
            if (!is_synthetic_header(k)) rec.headers.emplace(k, v);
        rec.body = std::move(body);
        {
            std::lock_guard lk(rec_m);
            // Recorded before any delay, drop or routing, so wait_for() can see a request whose
            // answer is still held back. rec is copied, not moved, because the rest of the handler
            // still uses it.
            recorded.push_back(rec);
        }
        rec_cv.notify_all();

        std::optional<Override> ov;
        {
            std::lock_guard lk(m);
            // Goes from newest to oldest. An entry with no uses left is passed over, so an older
            // match applies again: with a lasting override to 200 and a newer one to 503 with
            // times = 2, the answers are 503, 503, 200.
            for (auto it = overrides.rbegin(); it != overrides.rend(); ++it) {
                if (it->method != rec.method) continue;
                bool match = it->regex ? std::regex_match(rec.path, *it->regex) : it->path == rec.path;
                if (!match || it->o.times == 0) continue;
                // Copied, because the lock is released before the override is applied and the test
                // may clear the list during the delay.
                ov = it->o;
                // Counting down under the same lock as the match keeps two simultaneous requests
                // from both taking the last use. -1 is never changed and so never runs out.
                if (it->o.times > 0) --it->o.times;
                break;
            }
        }
        if (ov) {
            // Sleeps without holding m, so other requests and the test's own calls carry on during
            // the delay.
            if (ov->delay.count() > 0) std::this_thread::sleep_for(ov->delay);
            if (ov->drop_connection) {
                drop_connection(port, req.remote_port);
                // httplib still tries to send an answer after the handler returns; it goes to a
                // socket that has been shut down.
                res.status = 500;
                return;
            }
            if (!ov->passthrough) {
                Reply rep;
                rep.status = ov->status;
                rep.body = ov->body;
                rep.content_type = ov->content_type;
                rep.headers = ov->extra_headers;
                apply_reply(rep, res, ov->truncate_body_at);
                return;
            }
        }

        Request r;
        r.method = rec.method;
        r.raw_path = rec.path;
        r.segments = split_path(rec.path);
        r.query = parse_query(rec.query);
        // Points to the local copy and not to the entry in recorded, which can move when another
        // request is added or vanish through clear_requests(). It is valid until the handler
        // returns.
        r.rec = &rec;
        Reply rep;
        {
            // m is held for the whole of route(), so requests are routed one at a time and see no
            // half-made change. Streamed bodies are generated later, outside this lock.
            std::lock_guard lk(m);
            try {
                rep = route(r);
            } catch (const std::exception& e) {
                // An exception from a route becomes a JSON 500 carrying its message, so a test can
                // see what went wrong.
                rep = error_reply(500, "internal", e.what());
            }
        }
        // Reached with an override only if it is a passthrough. Its extra headers are added to
        // those of the regular answer and replace none of them.
        if (ov)
            for (const auto& [k, v] : ov->extra_headers) rep.headers.emplace(k, v);
        apply_reply(rep, res, ov ? ov->truncate_body_at : std::nullopt);
    };
    auto plain = [handle](const httplib::Request& req, httplib::Response& res) { handle(req, res, req.body); };
    // A bodiless POST without Content-Length is valid HTTP/1.1 (length 0), but httplib refuses it when it
    // reads the body itself; so read bodies here, only when one is announced.
    auto with_reader = [handle](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
        std::string body;
        if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
            reader([&](const char* data, size_t len) {
                body.append(data, len);
                return true;
            });
        handle(req, res, std::move(body));
    };
    server->Get(".*", plain);
    server->Options(".*", plain);
    server->Post(".*", with_reader);
    server->Put(".*", with_reader);
    server->Patch(".*", with_reader);
    server->Delete(".*", with_reader);
}

// The order of checks decides who needs a token: oauth2, health, covers and images are answered
// before the bearer check, which applies only below "api". Must be called with m held.
Reply FakeService::Impl::route(const Request& r) {
    const auto& s = r.segments;
    if (!s.empty() && s[0] == "oauth2") return route_oauth(r);
    // Answers once the service is up: what start scripts wait on.
    if (s.size() == 1 && s[0] == "health" && r.method == "GET") return json_reply(200, {{"status", "UP"}});
    if (s.size() == 3 && s[0] == "media" && s[1] == "covers" && r.method == "GET") {
        std::string name = s[2];
        const std::string suffix = ".svg";
        // The name must be longer than the suffix, so ".svg" alone is no cover. "ember-trail.svg"
        // gives the slug "ember-trail".
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            std::string slug = name.substr(0, name.size() - suffix.size());
            for (const auto& g : data.catalogue)
                if (g.value("slug", "") == slug) {
                    Reply rep;
                    rep.body = cover_svg(g.value("name", slug), slug);
                    rep.content_type = "image/svg+xml";
                    return rep;
                }
        }
        return error_reply(404, "not_found", "No such image");
    }
    // Looks up the raw path, so a key in images has to be written as the client sends it,
    // percent-encoding included.
    if (auto image = data.images.find(r.raw_path); image != data.images.end() && r.method == "GET") {
        Reply rep;
        rep.body = image->second;
        rep.content_type = "image/png";
        return rep;
    }
    if (!s.empty() && s[0] == "api") {
        bool is_public = s.size() > 1 && s[1] == "public";
        // The token is checked before the route is looked up, so an unknown path below /api/
        // answers 401 without a token, not 404.
        if (!is_public && !authorized(*r.rec)) return error_reply(401, "unauthorized", "Missing or invalid bearer token");
        Reply rep = route_api(data, r);
        // Patches change the finished answer of a GET by exact raw path, whatever the query. The
        // status and type checks keep errors, empty answers and files away from the JSON parser.
        auto patch = data.answer_patches.find(r.raw_path);
        if (patch != data.answer_patches.end() && r.method == "GET" && rep.status / 100 == 2 &&
            rep.content_type == "application/json") {
            ordered_json body = ordered_json::parse(rep.body);
            // A JSON merge patch: members in the patch replace or add to those in the body, nested
            // objects are merged, and a null removes the member.
            body.merge_patch(patch->second);
            rep.body = body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
        }
        return rep;
    }
    return error_reply(404, "not_found", "No such route");
}

// Handles both halves of the login: authorize stores a code together with the request's values,
// and token compares them and trades the code for an access token. Must be called with m held,
// since it changes codes, tokens, issued and last_authorize.
Reply FakeService::Impl::route_oauth(const Request& r) {
    const auto& s = r.segments;
    if (s.size() == 2 && s[1] == "authorize" && r.method == "GET") {
        AuthorizeRequest a;
        a.response_type = r.q("response_type").value_or("");
        a.client_id = r.q("client_id").value_or("");
        a.redirect_uri = r.q("redirect_uri").value_or("");
        a.code_challenge = r.q("code_challenge").value_or("");
        a.code_challenge_method = r.q("code_challenge_method").value_or("");
        a.state = r.q("state").value_or("");
        a.scope = r.q("scope").value_or("");
        const std::string loopback = "http://127.0.0.1:";
        // Any port is accepted, but only on the loopback address. Otherwise the answer is a plain
        // 400, as there is no accepted address to redirect the error to; the request is still kept
        // for last_authorize().
        if (a.redirect_uri.compare(0, loopback.size(), loopback) != 0) {
            last_authorize = a;
            Reply rep;
            rep.status = 400;
            rep.content_type = "text/plain; charset=utf-8";
            rep.body = "invalid redirect_uri";
            return rep;
        }
        auto enc = [](std::string_view v) { return httplib::detail::encode_query_param(std::string(v)); };
        std::string query;
        // A query set by the test goes first and is sent as it is, without encoding. The request's
        // other values are then not checked, no code is created, and a.code stays empty.
        if (authorize_query) {
            query = *authorize_query;
        } else if (a.response_type != "code" || a.client_id != "kestrum-launcher" || a.code_challenge.empty() ||
                   a.code_challenge_method != "S256") {
            // Errors travel through the redirect too, with the state echoed, so the client gets
            // them at its own callback address.
            query = "error=invalid_request&error_description=" + enc("Invalid authorization request") +
                    "&state=" + enc(a.state);
        } else {
            a.code = "code-" + random_hex(12);
            codes[a.code] = AuthCode{a.code_challenge, a.code_challenge_method, a.redirect_uri, a.client_id};
            query = "code=" + enc(a.code) + "&state=" + enc(a.state);
        }
        // Must come after the code is created, so that last_authorize() can report it.
        last_authorize = a;
        std::string location = a.redirect_uri + (a.redirect_uri.find('?') == std::string::npos ? "?" : "&") + query;
        Reply rep;
        rep.status = 302;
        rep.content_type = "text/html; charset=utf-8";
        rep.headers.emplace("Location", location);
        rep.body = "<!doctype html><a href=\"" + location + "\">continue</a>";
        return rep;
    }
    if (s.size() == 2 && s[1] == "token" && r.method == "POST") {
        auto form = parse_query(r.rec->body);
        auto get = [&](std::string_view k) -> std::optional<std::string> {
            for (const auto& [fk, fv] : form)
                if (fk == k) return fv;
            return std::nullopt;
        };
        // OAuth errors have their own shape, with error and error_description, unlike the status,
        // error and message of error_reply().
        auto oauth_error = [](std::string_view error, std::string_view desc) {
            ordered_json j;
            j["error"] = std::string(error);
            j["error_description"] = std::string(desc);
            return json_reply(400, j);
        };
        if (get("grant_type").value_or("") != "authorization_code")
            return oauth_error("unsupported_grant_type", "Only authorization_code is supported");
        auto code = get("code");
        auto it = code ? codes.find(*code) : codes.end();
        if (it == codes.end()) return oauth_error("invalid_grant", "Unknown or already used authorization code");
        // Copied because erase destroys the stored entry, and the checks below still need it.
        AuthCode ac = it->second;
        // Erased before the checks, so an exchange that fails on redirect_uri, client_id or
        // verifier uses up the code as well. A wrong grant_type returns earlier and leaves the
        // code usable.
        codes.erase(it);  // a code is good for one exchange only
        if (get("redirect_uri").value_or("") != ac.redirect_uri)
            return oauth_error("invalid_grant", "redirect_uri does not match the authorization request");
        if (get("client_id").value_or("") != ac.client_id)
            return oauth_error("invalid_client", "client_id does not match the authorization request");
        auto verifier = get("code_verifier");
        // Hashes the verifier and compares it with the challenge stored at authorize time; only
        // the client that began the login knows a verifier that fits.
        if (!verifier || base64url(sha256_raw(*verifier)) != ac.challenge)
            return oauth_error("invalid_grant", "PKCE verification failed");
        std::string tok = "tok-" + random_hex(16);
        tokens.insert(tok);
        // issued holds only tokens handed out here, in order. Those from issue_token() and
        // set_valid_token() go into tokens alone, so a test can tell a real login from a prepared
        // token.
        issued.push_back(tok);
        ordered_json j;
        j["access_token"] = tok;
        j["token_type"] = "Bearer";
        return json_reply(200, j);
    }
    return error_reply(404, "not_found", "No such route");
}

// ---- FakeService ----

FakeService::FakeService() : impl_(std::make_unique<Impl>()) {}

// Stops the server before impl_ is destroyed: the handlers point into Impl, and destroying a
// std::thread that is still joinable ends the process.
FakeService::~FakeService() { stop(); }

// Does nothing when already running, even if another port is asked for. Throws when the port can't
// be bound.
void FakeService::start(int port) {
    if (impl_->running) return;
    impl_->server = std::make_unique<httplib::Server>();
    auto& srv = *impl_->server;
    // Enough workers that delayed answers never starve other requests.
    srv.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // An answer's head and body go out at once, as a service's would (no 40 ms wait for an ack).
    srv.set_tcp_nodelay(true);
    srv.set_keep_alive_max_count(100000);
    srv.set_keep_alive_timeout(2);
    srv.set_payload_max_length(64 * 1024 * 1024);
    // httplib's default adds SO_REUSEPORT, which lets a second server bind a port already in use.
    srv.set_socket_options([](int sock) {
        // SO_REUSEADDR alone lets a restart take a port whose old connections are still in
        // TIME_WAIT, while a port with an active listener is refused.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Must come before the server listens, or the first requests would find no handlers.
    impl_->install_routes();
    int bound = 0;
    if (port == 0) {
        bound = srv.bind_to_any_port("127.0.0.1");
    } else {
        // bind_to_port only reports success or failure, so the result is brought into the same
        // form as bind_to_any_port: the port, or -1.
        bound = srv.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (bound <= 0) throw std::runtime_error("fake service: cannot bind 127.0.0.1:" + std::to_string(port));
    // Set before the thread starts, because the handlers read it without a lock to find the
    // connection to drop.
    impl_->port = bound;
    impl_->thread = std::thread([&srv] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->running = true;
}

// May be called repeatedly or without a start(). It tests server and not running, so it also
// clears up after a start() that threw while binding.
void FakeService::stop() {
    if (!impl_ || !impl_->server) return;
    impl_->server->stop();
    // The thread uses the server by reference, so it has to end before the server is destroyed.
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->server.reset();
    impl_->running = false;
}

// Before the first start() there is no useful port here; after stop() the last one is still
// reported.
std::string FakeService::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
int FakeService::port() const { return impl_->port; }

// Returns a copy, so the caller can go through it while new requests are being recorded.
std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lk(impl_->rec_m);
    return impl_->recorded;
}

// The path is compared raw and without its query, so percent-encoding has to be written just as
// the client sent it.
std::vector<RecordedRequest> FakeService::requests_to(std::string_view method, std::string_view path) const {
    std::lock_guard lk(impl_->rec_m);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->recorded)
        if (r.method == method && r.path == path) out.push_back(r);
    return out;
}

void FakeService::clear_requests() {
    std::lock_guard lk(impl_->rec_m);
    impl_->recorded.clear();
}

// Looks at what is already recorded before it waits, so an old match returns at once; call
// clear_requests() first to wait for a new one. The predicate runs with rec_m held and must not
// call methods that read or clear the record. It can run many times on the same request.
std::optional<RecordedRequest> FakeService::wait_for(std::function<bool(const RecordedRequest&)> predicate,
                                                     std::chrono::milliseconds timeout) const {
    std::unique_lock lk(impl_->rec_m);
    std::optional<RecordedRequest> found;
    impl_->rec_cv.wait_for(lk, timeout, [&] {
        for (const auto& r : impl_->recorded)
            if (predicate(r)) {
                // Copied while the lock is held, since the entry may move or be cleared once it is
                // released.
                found = r;
                return true;
            }
        return false;
    });
    return found;
}

std::optional<RecordedRequest> FakeService::wait_for(std::string_view method, std::string_view path,
                                                     std::chrono::milliseconds timeout) const {
    std::string m(method), p(path);
    return wait_for([m, p](const RecordedRequest& r) { return r.method == m && r.path == p; }, timeout);
}

void FakeService::override(std::string method, std::string path, Override o) {
    std::lock_guard lk(impl_->m);
    impl_->overrides.push_back(OverrideEntry{std::move(method), std::move(path), std::nullopt, std::move(o)});
}

// An invalid pattern throws std::regex_error before anything is added. The pattern must cover the
// whole path: "/api/games" doesn't match "/api/games/1", but "/api/games/.*" does.
void FakeService::override_regex(std::string method, std::string path_regex, Override o) {
    std::lock_guard lk(impl_->m);
    std::regex re(path_regex, std::regex::ECMAScript);
    impl_->overrides.push_back(OverrideEntry{std::move(method), std::move(path_regex), std::move(re), std::move(o)});
}

void FakeService::clear_overrides() {
    std::lock_guard lk(impl_->m);
    impl_->overrides.clear();
}

// Takes no lock itself, because override() does. It adds an entry rather than changing an earlier
// one, so the newest answer for a path wins until clear_overrides().
void FakeService::set_json(std::string method, std::string path, ordered_json body, int status) {
    Override o;
    o.status = status;
    o.body = body.dump();
    override(std::move(method), std::move(path), std::move(o));
}

void FakeService::set_forum_reason(const std::string& game_slug, std::optional<std::string> reason,
                                   std::optional<std::string> blocked_until) {
    std::lock_guard lk(impl_->m);
    // Creates the entry if the slug has none yet; an unknown slug raises no error.
    ordered_json& me = impl_->data.forum_me[game_slug];
    me["canWrite"] = !reason.has_value();
    // An absent value is written as an explicit null, so the member is present in both cases.
    me["reason"] = reason ? ordered_json(*reason) : ordered_json(nullptr);
    me["blockedUntil"] = blocked_until ? ordered_json(*blocked_until) : ordered_json(nullptr);
}

void FakeService::use_hostile_data() {
    std::lock_guard lk(impl_->m);
    add_hostile_data(impl_->data);
}

void FakeService::set_hostile_origin(const std::string& origin) {
    std::lock_guard lk(impl_->m);
    // The qualification is needed: inside the class the plain name finds this method, which hides
    // the free function.
    fake::set_hostile_origin(impl_->data, origin);
}

std::string FakeService::issue_token() {
    std::lock_guard lk(impl_->m);
    std::string tok = "tok-" + random_hex(16);
    impl_->tokens.insert(tok);
    return tok;
}

void FakeService::set_valid_token(std::string tok) {
    std::lock_guard lk(impl_->m);
    impl_->tokens.insert(std::move(tok));
}

// Affects later checks only. Codes not yet exchanged stay valid, and issued_tokens() still lists
// the revoked tokens.
void FakeService::revoke_tokens() {
    std::lock_guard lk(impl_->m);
    impl_->tokens.clear();
}

std::vector<std::string> FakeService::issued_tokens() const {
    std::lock_guard lk(impl_->m);
    return impl_->issued;
}

std::optional<FakeService::AuthorizeRequest> FakeService::last_authorize() const {
    std::lock_guard lk(impl_->m);
    return impl_->last_authorize;
}

void FakeService::set_authorize_redirect_query(std::optional<std::string> raw_query) {
    std::lock_guard lk(impl_->m);
    impl_->authorize_query = std::move(raw_query);
}

ordered_json FakeService::games() const {
    std::lock_guard lk(impl_->m);
    return impl_->data.catalogue;
}

ordered_json FakeService::account_games() const {
    std::lock_guard lk(impl_->m);
    ordered_json out = ordered_json::array();
    for (const auto& g : impl_->data.catalogue)
        if (impl_->data.unlocked.count(g["id"].get<int64_t>())) out.push_back(g);
    return out;
}

ordered_json FakeService::versions() const {
    std::lock_guard lk(impl_->m);
    ordered_json out = ordered_json::array();
    for (const auto& v : impl_->data.versions) out.push_back(v);
    return out;
}

std::optional<ordered_json> FakeService::version(std::string_view slug) const {
    std::lock_guard lk(impl_->m);
    for (const auto& v : impl_->data.versions)
        if (v["slug"] == slug) return v;
    return std::nullopt;
}

// An unknown slug gives an empty list, the same as a version without files.
std::vector<ManifestFile> FakeService::manifest(std::string_view version_slug) const {
    std::lock_guard lk(impl_->m);
    std::vector<ManifestFile> out;
    auto it = impl_->data.manifests.find(std::string(version_slug));
    if (it == impl_->data.manifests.end()) return out;
    for (const auto& f : it->second) out.push_back(ManifestFile{f.name, f.sha256, f.size});
    return out;
}

// Returns stored content as it is; otherwise the file is generated from its seed, whole and in
// memory, so its size matters here. nullopt means the version or the file name is unknown.
std::optional<std::string> FakeService::file_content(std::string_view version_slug, std::string_view file_name) const {
    std::lock_guard lk(impl_->m);
    auto it = impl_->data.manifests.find(std::string(version_slug));
    if (it == impl_->data.manifests.end()) return std::nullopt;
    for (const auto& f : it->second) {
        if (f.name != file_name) continue;
        if (f.content) return f.content;
        std::string out(static_cast<size_t>(f.size), '\0');
        synthetic_fill(f.seed, 0, out.size(), out.data());
        return out;
    }
    return std::nullopt;
}

std::vector<PlaySession> FakeService::play_sessions() const {
    std::lock_guard lk(impl_->m);
    return impl_->data.sessions;
}

bool FakeService::unlocked(int64_t game_id) const {
    std::lock_guard lk(impl_->m);
    return impl_->data.unlocked.count(game_id) > 0;
}

// Rebuilds the data from scratch but puts the old versions and manifests back. The two are moved
// together because a version finds its files by slug. Tokens, overrides and recorded requests are
// not touched.
void FakeService::reset_account() {
    std::lock_guard lk(impl_->m);
    // Keep synthetic versions: they are expensive to hash.
    auto manifests = std::move(impl_->data.manifests);
    auto versions = std::move(impl_->data.versions);
    impl_->data = Data{};
    build_sample_data(impl_->data);
    impl_->data.manifests = std::move(manifests);
    impl_->data.versions = std::move(versions);
}

// Works in three steps: read the game and the highest version id under the lock, build and hash
// the files without it, then put the result in under the lock again. The server can thus go on
// answering during the long middle step.
void FakeService::add_synthetic_version(int64_t game_id, std::string slug, size_t files, uint64_t bytes_each,
                                        std::string channel) {
    std::string game_slug;
    int64_t next_id = 0;
    {
        std::lock_guard lk(impl_->m);
        for (const auto& g : impl_->data.catalogue)
            if (g["id"] == game_id) game_slug = g["slug"].get<std::string>();
        // Ends as the highest id in use, and the new version gets the next one: with ids 1, 4 and
        // 6 it gets 7.
        for (const auto& v : impl_->data.versions) next_id = std::max(next_id, v["id"].get<int64_t>());
    }
    if (game_slug.empty()) throw std::invalid_argument("add_synthetic_version: unknown game id");

    std::vector<ServedFile> served(files);
    uint64_t base_seed = std::hash<std::string>{}(slug);
    for (size_t i = 0; i < files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "data/chunk-%05zu.bin", i);
        served[i].name = name;
        // The seed depends only on the slug and the index, so adding the same slug again in this
        // process gives the same bytes. Unsigned overflow wraps and is intended; files of one
        // version get consecutive seeds, so no two are equal.
        served[i].seed = base_seed * 0x9E3779B97F4A7C15ULL + i + 1;
        served[i].size = bytes_each;
    }
    // Hash in parallel: large versions would otherwise take long to add.
    unsigned workers = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), 16));
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            // next++ hands each index to exactly one thread, so the threads write to different
            // elements and need no lock. served must not change size until all are joined.
            for (size_t i = next++; i < files; i = next++) served[i].sha256 = synthetic_sha256(served[i].seed, served[i].size);
        });
    for (auto& t : pool) t.join();

    // A runnable program first, so the version can also be launched.
    ServedFile exe;
    exe.name = kTestGameExecutable;
    exe.content = test_game_script(slug);
    exe.size = exe.content->size();
    exe.sha256 = sha256_hex(*exe.content);
    served.insert(served.begin(), std::move(exe));

    ordered_json v;
    v["id"] = next_id + 1;
    v["gameId"] = game_id;
    v["gameSlug"] = game_slug;
    v["name"] = slug;
    v["slug"] = slug;
    v["storagePath"] = "builds/" + game_slug + "/" + slug;
    v["launchExecutable"] = kTestGameExecutable;
    v["channel"] = channel;
    v["operatingSystem"] = "linux";
    v["architecture"] = "x86_64";
    v["releaseNotes"] = nullptr;
    v["createdAt"] = "2030-01-01T00:00:00Z";  // newer than every sample version

    std::lock_guard lk(impl_->m);
    // An older version of the same slug is removed first, so a slug occurs once. Version and
    // manifest change under one lock, so no request is routed with one of them new and the other
    // old.
    impl_->data.versions.erase(std::remove_if(impl_->data.versions.begin(), impl_->data.versions.end(),
                                              [&](const ordered_json& x) { return x["slug"] == slug; }),
                               impl_->data.versions.end());
    impl_->data.versions.push_back(std::move(v));
    impl_->data.manifests[slug] = std::move(served);
}

}  // namespace fake
