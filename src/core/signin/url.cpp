/*
 * Parses absolute URLs in the manner of the URL standard, writes them back in one normal form, and
 * decodes form-encoded queries. parse_url cuts the text from the outside in: scheme, fragment,
 * query, authority, path. It hands the host to parse_host, which gives an IPv6, IPv4, opaque or
 * domain form, and a hierarchical path to parse_path. The parts are stored already encoded, so
 * Url::serialize only joins them. The helpers are free functions without shared state, apart from
 * one ICU handle that domain_to_ascii opens on first use.
 */
#include "core/signin/url.hpp"

#include "common/form.hpp"
#include "common/split.hpp"
#include "common/utf8.hpp"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <cstdint>

namespace core::signin {
namespace {

using common::err;

bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Only meaningful after is_hex; another byte gives a meaningless number, not an error.
int hex_value(unsigned char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Control bytes, DEL and every byte of a multi-byte UTF-8 character are escaped in all sets. '%'
// is in none of them, so an escape already in the input stays as it is: "%20" does not become
// "%2520".
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7e) return true;
    switch (set) {
        case EncodeSet::C0: return false;
        case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::SpecialQuery: return in_set(c, EncodeSet::Query) || c == '\'';
        case EncodeSet::Path:
            return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
        case EncodeSet::Userinfo:
            return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
                   c == '@' || (c >= '[' && c <= '^') || c == '|';
    }
    return false;
}

std::string encode(std::string_view text, EncodeSet set) {
    std::string out;
    for (unsigned char c : text) {
        if (in_set(c, set)) common::append_percent_encoded(out, c);
        else out += static_cast<char>(c);
    }
    return out;
}

using common::percent_decode;
using common::utf8_lossy;

// Special schemes read '\' as '/', have a path of at least "/" and get their host decoded and
// checked as a domain.
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

std::optional<unsigned> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// One IPv4 part: decimal, 0x-hex or 0-octal; nullopt when it is no number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    // Only the prefix was there: "0x" counts as 0. A lone "0" does not get here, as the octal
    // branch needs two characters.
    if (part.empty()) return 0;
    // Worked values: "0x10" gives 16, "010" gives 8, and "08" gives nullopt because 8 is no octal
    // digit.
    std::uint64_t value = 0;
    for (unsigned char c : part) {
        int d;
        if (radix == 16 && is_hex(c)) d = hex_value(c);
        else if (is_digit(c) && c - '0' < radix) d = c - '0';
        else return std::nullopt;
        value = value * radix + d;
        if (value > 0xffffffffffULL) value = 0xffffffffffULL;  // far beyond any valid part
    }
    return value;
}

using common::split;

bool ends_in_number(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (unsigned char c : last) digits = digits && is_digit(c);
        if (digits) return true;
    }
    return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
           (last[1] == 'x' || last[1] == 'X');
}

common::Result<std::string, std::string> parse_ipv4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return err("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (auto p : parts) {
        auto n = ipv4_number(p);
        if (!n) return err("invalid IPv4 address");
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return err("invalid IPv4 address");
    }
    std::uint64_t limit = 1;
    for (std::size_t i = numbers.size(); i < 5; ++i) limit *= 256;
    if (numbers.back() >= limit) return err("invalid IPv4 address");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) +
           "." + std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// The URL standard's form: eight hex pieces, the first longest run of two or more zero pieces as "::",
// never a dotted IPv4 tail (inet_ntop writes one for mapped addresses).
std::string serialize_ipv6(const in6_addr& addr) {
    std::uint16_t pieces[8];
    for (int i = 0; i < 8; ++i) pieces[i] = static_cast<std::uint16_t>(addr.s6_addr[2 * i] << 8 | addr.s6_addr[2 * i + 1]);
    // A run has to beat length 1, so a single zero piece is written as "0"; the strict comparison
    // keeps the first of two equal runs.
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out;
    static constexpr char kLowerHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            // The piece before has written its own ':', so one more completes the "::"; only at
            // the start are both needed. For ::1 the loop writes "::", jumps to piece 7 and adds
            // "1".
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        char text[5];
        int n = 0;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int digit = (pieces[i] >> shift) & 0xf;
            // Leading zeros are dropped, but the last digit is kept: 0x0db8 gives "db8" and 0
            // gives "0".
            if (n > 0 || digit != 0 || shift == 0) text[n++] = kLowerHex[digit];
        }
        out.append(text, static_cast<std::size_t>(n));
        if (i < 7) out += ':';
    }
    return out;
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' && label[2] == '-' && label[3] == '-';
}

// Plain ASCII without an "xn--" label maps to its lower case; anything else goes through UTS 46,
// which also checks that each "xn--" label is valid Punycode.
bool needs_uts46(std::string_view domain) {
    for (unsigned char c : domain)
        if (c >= 0x80) return true;
    for (auto label : split(domain, '.'))
        if (starts_with_ace_prefix(label)) return true;
    return false;
}

// UTS 46 ToASCII as the URL standard asks: non-transitional (ß stays ß: xn--fa-hia), without the
// STD3 rules, with the Bidi and joiner checks, without the hyphen and DNS length checks.
common::Result<std::string, std::string> domain_to_ascii(std::string_view domain) {
    // Immutable once opened, so all threads share it; never closed, as a parse may run during exit.
    static UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    constexpr std::uint32_t kNotChecked = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                          UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                          UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // If ICU could not be opened, each name that needs mapping fails, while plain ASCII hosts
    // still parse. The size check protects the cast to ICU's 32-bit length.
    if (!idna || domain.size() > INT32_MAX) return err("invalid international domain name");
    std::string out(domain.size() + 16, '\0');
    for (;;) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t n =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                                   static_cast<std::int32_t>(out.size()), &info, &status);
        // ICU reports the length it needs, so the second round has room.
        if (status == U_BUFFER_OVERFLOW_ERROR && n > static_cast<std::int32_t>(out.size())) {
            out.resize(static_cast<std::size_t>(n));
            continue;
        }
        // ICU reports bad labels in info.errors with a successful status, so both are checked; the
        // masked bits are the ones let through.
        if (U_FAILURE(status) || (info.errors & ~kNotChecked) != 0) return err("invalid international domain name");
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
}

common::Result<std::string, std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']') return err("invalid IPv6 address");
        std::string inner(input.substr(1, input.size() - 2));
        in6_addr addr{};
        // inet_pton reads a C string and would stop at an embedded NUL, so such input is refused
        // first.
        if (inner.find('\0') != std::string::npos || inet_pton(AF_INET6, inner.c_str(), &addr) != 1) {
            return err("invalid IPv6 address");
        }
        return "[" + serialize_ipv6(addr) + "]";
    }
    if (!special) {
        // Hosts of other schemes stay opaque: no decoding, no lower case, no IPv4 reading, only a
        // check for forbidden characters.
        for (unsigned char c : input) {
            if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' ||
                c == ':' || c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' ||
                c == ']' || c == '^' || c == '|') {
                return err("invalid domain character");
            }
        }
        return encode(input, EncodeSet::C0);
    }
    // Decoding comes first, so an escaped character meets the same checks as a plain one: "a%2Fb"
    // becomes "a/b" and fails below. A '%' left after decoding is refused too, so no name is
    // decoded twice.
    std::string domain = percent_decode(input);
    if (needs_uts46(domain)) {
        auto mapped = domain_to_ascii(domain);
        if (!mapped) return err(mapped.error());
        domain = std::move(*mapped);
    }
    for (char& c : domain) {
        unsigned char u = c;
        if (u >= 0x80) return err("invalid international domain name");
        c = lower(c);
        if (u <= 0x20 || u == 0x7f || c == '#' || c == '%' || c == '/' || c == ':' || c == '<' ||
            c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
            c == '|') {
            return err("invalid domain character");
        }
    }
    if (domain.empty()) return err("empty host");
    // Comes after the UTS 46 mapping, so full-width digits, which it turns into ASCII ones, are
    // read as an address too.
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return domain;
}

// The escaped spellings count as well, so "%2e%2e" climbs a level just as ".." does.
bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
    if (s.size() < 2 || s.size() > 6) return false;
    std::string l;
    for (char c : s) l += lower(c);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// "C:" or "C|".
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

enum class PathKind { Other, Special, File };

// Path of a hierarchical URL: segments split at '/' (and '\' for special schemes). A file URL's
// first segment that is a drive letter is written "C:" and ".." never climbs above it.
std::string parse_path(std::string_view input, PathKind kind) {
    const bool special = kind != PathKind::Other;
    const bool file = kind == PathKind::File;
    std::vector<std::string> segments;
    if (input.empty()) return special ? "/" : "";
    std::string_view rest = input;
    if (rest.front() == '/' || (special && rest.front() == '\\')) rest.remove_prefix(1);
    for (;;) {
        std::size_t end = 0;
        while (end < rest.size() && rest[end] != '/' && !(special && rest[end] == '\\')) ++end;
        std::string_view segment = rest.substr(0, end);
        bool last = end >= rest.size();
        if (is_double_dot(segment)) {
            // At the root ".." removes nothing; in a file URL the drive letter acts as that root,
            // so "/C:/.." becomes "/C:/".
            const bool at_drive = file && segments.size() == 1 && is_windows_drive_letter(segments[0]) &&
                                  segments[0][1] == ':';
            if (!segments.empty() && !at_drive) segments.pop_back();
            // A dot segment at the end leaves an empty segment, which writes the closing slash:
            // "/a/b/.." becomes "/a/".
            if (last) segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) segments.emplace_back();
        } else if (file && segments.empty() && is_windows_drive_letter(segment)) {
            segments.push_back({segment[0], ':'});
        } else {
            segments.push_back(encode(segment, EncodeSet::Path));
        }
        if (last) break;
        rest.remove_prefix(end + 1);
    }
    std::string path;
    for (const auto& s : segments) path += "/" + s;
    return path;
}

}  // namespace

std::string Url::serialize() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    } else if (path.size() >= 2 && path[0] == '/' && path[1] == '/') {
        // Without a host, a path that begins with "//" would be read as an authority next time.
        // "foo:/..//x" parses to the path "//x" and is written "foo:/.//x", which parses back to
        // the same path.
        out += "/.";
    }
    out += path;
    // An empty query or fragment that was present still writes its mark; only nullopt leaves it
    // out.
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

common::Result<Url, std::string> parse_url(std::string_view raw) {
    // Leading and trailing C0 controls and blanks go; tabs and newlines go everywhere.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string input;
    for (char c : raw) {
        if (c != '\t' && c != '\n' && c != '\r') input += c;
    }
    std::string_view in = input;

    Url url;
    std::size_t colon = 0;
    // The scheme has to start with a letter, so "/a" and "//host/a" fail here; "host/a" fails once
    // the scan stops at '/' instead of ':'.
    if (in.empty() || !is_alpha(in[0])) return err("relative URL without a base");
    while (colon < in.size() && (is_alpha(in[colon]) || is_digit(in[colon]) || in[colon] == '+' ||
                                 in[colon] == '-' || in[colon] == '.')) {
        ++colon;
    }
    if (colon >= in.size() || in[colon] != ':') return err("relative URL without a base");
    for (char c : in.substr(0, colon)) url.scheme += lower(c);
    in.remove_prefix(colon + 1);
    const bool special = is_special(url.scheme);

    // Fragment and query split off first; the rest is authority and path.
    if (auto hash = in.find('#'); hash != std::string_view::npos) {
        // Cut before the query, since a '?' after '#' belongs to the fragment: "x:y#a?b" has the
        // fragment "a?b" and no query.
        url.fragment = encode(in.substr(hash + 1), EncodeSet::Fragment);
        in = in.substr(0, hash);
    }
    std::optional<std::string_view> raw_query;
    if (auto q = in.find('?'); q != std::string_view::npos) {
        raw_query = in.substr(q + 1);
        in = in.substr(0, q);
    }
    auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

    if (url.scheme == "file") {
        url.host = "";
        if (in.size() >= 2 && is_slash(in[0]) && is_slash(in[1])) {
            in.remove_prefix(2);
            std::size_t end = 0;
            while (end < in.size() && !is_slash(in[end])) ++end;
            std::string_view host = in.substr(0, end);
            // "file://C:/" names no host: the drive letter starts the path.
            if (!is_windows_drive_letter(host)) {
                in.remove_prefix(end);
                if (!host.empty()) {
                    auto parsed = parse_host(host, true);
                    if (!parsed) return err(parsed.error());
                    // localhost in a file URL means the same as no host, so both are stored as the
                    // empty one.
                    if (*parsed != "localhost") url.host = *parsed;
                }
            }
        }
        url.path = parse_path(in, PathKind::File);
    } else if (special || (in.size() >= 2 && in[0] == '/' && in[1] == '/')) {
        if (special) {
            while (!in.empty() && is_slash(in.front())) in.remove_prefix(1);
        } else {
            in.remove_prefix(2);
        }
        std::size_t end = 0;
        while (end < in.size() && !is_slash(in[end])) ++end;
        std::string_view authority = in.substr(0, end);
        in.remove_prefix(end);
        // The last '@' ends the user info, so "a@b@host" has the user "a@b", stored as "a%40b",
        // and the host "host".
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            auto c = userinfo.find(':');
            url.username = encode(userinfo.substr(0, c), EncodeSet::Userinfo);
            if (c != std::string_view::npos) {
                url.password = encode(userinfo.substr(c + 1), EncodeSet::Userinfo);
            }
            if (authority.empty()) return err("empty host");
        }
        std::string_view host = authority;
        std::string_view port;
        bool has_port = false;
        bool in_brackets = false;
        // Colons inside brackets belong to the IPv6 address, so "[::1]:8080" splits at the colon
        // after the bracket. A second colon outside stays in the port text and fails its digit
        // check.
        for (std::size_t i = 0; i < authority.size(); ++i) {
            if (authority[i] == '[') in_brackets = true;
            else if (authority[i] == ']') in_brackets = false;
            else if (authority[i] == ':' && !in_brackets) {
                host = authority.substr(0, i);
                port = authority.substr(i + 1);
                has_port = true;
                break;
            }
        }
        if (host.empty()) {
            if (special || has_port) return err("empty host");
            url.host = "";
        } else {
            auto parsed = parse_host(host, special);
            if (!parsed) return err(parsed.error());
            url.host = *parsed;
        }
        // An empty port, as in "host:", counts as none given.
        if (has_port && !port.empty()) {
            std::uint32_t value = 0;
            for (unsigned char c : port) {
                if (!is_digit(c)) return err("invalid port number");
                // Checked after each digit, so value stays far below the 32-bit limit however long
                // the port is.
                value = value * 10 + (c - '0');
                if (value > 65535) return err("invalid port number");
            }
            // Schemes without a default compare as nullopt, which differs from any number, so
            // their port is kept.
            if (default_port(url.scheme) != value) url.port = value;
        }
        url.path = parse_path(in, special ? PathKind::Special : PathKind::Other);
    } else if (!in.empty() && in.front() == '/') {
        url.path = parse_path(in, PathKind::Other);
    } else {
        url.path = encode(in, EncodeSet::C0);  // opaque path
    }
    if (raw_query) {
        url.query = encode(*raw_query, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    }
    return url;
}

// A repeated key keeps its last value, a pair without '=' gets an empty value and only the first
// '=' splits: "a=1&a=b=c&d" gives a as "b=c" and d as "".
std::map<std::string, std::string> form_decode(std::string_view query) {
    std::map<std::string, std::string> out;
    for (auto pair : split(query, '&')) {
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        std::string key(pair.substr(0, eq));
        std::string value(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        for (auto* s : {&key, &value}) {
            // Done before percent-decoding, so that only a literal '+' turns into a blank and
            // "%2B" ends as '+'.
            for (char& c : *s) {
                if (c == '+') c = ' ';
            }
            *s = utf8_lossy(percent_decode(*s));
        }
        out[std::move(key)] = std::move(value);
    }
    return out;
}

}  // namespace core::signin
