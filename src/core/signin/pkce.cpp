/*
 * Builds the strings a PKCE sign-in needs: random values, the challenge derived from a verifier,
 * and two service addresses. random_base64url and pkce_challenge both end in base64url, whose
 * alphabet needs no escaping in a query. The address builders append a fixed path to the base and
 * run the whole through parse_url, so a malformed server address comes back as an error.
 */
#include "core/signin/pkce.hpp"
#include "common/diagnostics.hpp"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include <openssl/sha.h>

#include "api_client/api_client.hpp"
#include "common/form.hpp"
#include "core/signin/url.hpp"

namespace core::signin {

std::string base64url(const unsigned char* data, std::size_t size) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Four characters for every three bytes, rounded up without padding: 32 bytes give (128 + 2) /
    // 3 = 43.
    out.reserve((size * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte becomes two characters and two become three, the missing low bits being
    // zero: the single byte 0xff gives the indexes 63 and 48, "_w".
    if (size - i == 1) {
        unsigned v = data[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (size - i == 2) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

common::Result<std::string, std::string> random_base64url(std::size_t n) {
    std::vector<unsigned char> bytes(n);
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so it is called
    // until the vector is full.
    while (filled < n) {
        ssize_t got = getrandom(bytes.data() + filled, n - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return common::err("Zufallswert konnte nicht erzeugt werden: " + common::errno_text(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return base64url(bytes.data(), bytes.size());
}

std::string pkce_challenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // Hashes the verifier's characters, not the random bytes behind them, since the service hashes
    // the text it receives.
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64url(digest, sizeof digest);
}

common::Result<std::string, std::string> token_url(std::string_view base) {
    auto url = parse_url(std::string(base) + "/oauth2/token");
    if (!url) return common::err("Ungültige Server-Adresse: " + url.error());
    return url->serialize();
}

common::Result<std::string, std::string> authorize_url(std::string_view base,
                                                        std::string_view redirect_uri,
                                                        std::string_view challenge,
                                                        std::string_view state) {
    auto url = parse_url(std::string(base) + "/oauth2/authorize");
    if (!url) return common::err("Ungültige Server-Adresse: " + url.error());
    std::string pairs = common::form_encode_pairs({{"response_type", "code"},
                                                   {"client_id", api_client::kClientId},
                                                   {"redirect_uri", redirect_uri},
                                                   {"code_challenge", challenge},
                                                   {"code_challenge_method", "S256"},
                                                   {"state", state}});
    // serialize writes the query unchanged, so the pairs must be encoded already.
    if (url->query && !url->query->empty()) url->query = *url->query + "&" + pairs;
    else url->query = pairs;
    return url->serialize();
}

}  // namespace core::signin
