// The updater's outside inputs. The first byte picks the input: the release manifest (for the
// Debian and the AppImage kind), a signature file, the key setting, or two versions (one a line).
// Invariants: only HTTPS packages and strictly newer versions are offered, sizes stay under the
// cap, version order is consistent, and no signature verifies bytes it was not made for (checked
// with a real key made at start).
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/release.hpp"
#include "update/version.hpp"

namespace {

constexpr std::uint64_t kCap = 1 << 20;
constexpr std::string_view kSigned = "kestrum-client_0.13.0_amd64.deb";

std::string base64(std::string_view data) {
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::array<std::uint8_t, 64> prehash(std::string_view data) {
    update::minisign::Prehash h;
    h.update(data.data(), data.size());
    return h.finish();
}

std::string sign(EVP_PKEY* key, std::string_view message) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    if (!ctx || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        std::abort();
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(sig), len);
}

// A throwaway key and a genuine signature of kSigned's content, as minisign writes them.
struct Release {
    update::minisign::PublicKey key;
    update::minisign::Signature signature;
    std::string signature_text;
    Release() {
        EVP_PKEY* pkey = nullptr;
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &pkey) != 1) std::abort();
        EVP_PKEY_CTX_free(ctx);
        unsigned char raw[32];
        std::size_t len = sizeof raw;
        EVP_PKEY_get_raw_public_key(pkey, raw, &len);
        const std::string id = "\x01\x02\x03\x04\x05\x06\x07\x08";
        const auto hash = prehash("release");
        const std::string sig = sign(pkey, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()));
        const std::string comment = "timestamp:1\tfile:" + std::string(kSigned) + "\thashed";
        const std::string global = sign(pkey, sig + comment);
        signature_text = "untrusted comment: x\n" + base64("ED" + id + sig) + "\ntrusted comment: " + comment + "\n" +
                         base64(global) + "\n";
        const std::string key_file = "untrusted comment: k\n" + base64("Ed" + id + std::string(reinterpret_cast<char*>(raw), 32)) + "\n";
        EVP_PKEY_free(pkey);
        auto k = update::minisign::parse_public_key_setting(base64(key_file));
        auto s = update::minisign::parse_signature(signature_text);
        if (!k || !s) std::abort();
        key = *k;
        signature = *s;
    }
};

const Release& release() {
    static const Release r;
    return r;
}

void check_manifest(std::string_view text, update::PackageKind kind) {
    auto offer = update::read_manifest(text, "0.12.0", kind, kCap);
    if (!offer || !offer->has_value()) return;
    const update::Offer& o = **offer;
    if (!update::is_newer(o.version, "0.12.0")) std::abort();
    if (!o.url.empty() && !update::is_https_url(o.url)) std::abort();
    if (o.url.empty() != o.signature.empty()) std::abort();
    if (o.size && *o.size > kCap) std::abort();
}

void check_signature(std::string_view text, std::string_view bytes) {
    const Release& r = release();
    auto parsed = update::minisign::parse_signature(text);
    // The genuine signature verifies its own bytes only.
    if (update::minisign::verify(r.key, r.signature, prehash(bytes)) && bytes != "release") std::abort();
    if (!parsed) return;
    const update::ReleaseCheck check{update::PackageKind::Deb, "0.13.0", "0.12.0", r.key, *parsed};
    if (!update::verify_release(check, prehash(bytes))) return;
    // Whatever text verified is the genuine signature over the genuine bytes.
    if (bytes != "release" || parsed->signature != r.signature.signature ||
        update::signed_file_name(parsed->trusted_comment) != kSigned)
        std::abort();
}

void check_versions(std::string_view text) {
    const auto nl = text.find('\n');
    const std::string_view a = text.substr(0, nl), b = nl == std::string_view::npos ? "" : text.substr(nl + 1);
    auto x = update::parse_version(a), y = update::parse_version(b);
    if (x && update::compare_versions(*x, *x) != 0) std::abort();
    if (!x || !y) {
        if (update::is_newer(a, b)) std::abort();
        return;
    }
    const int ab = update::compare_versions(*x, *y), ba = update::compare_versions(*y, *x);
    if (ab != -ba || update::is_newer(a, b) != (ab > 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
        case 0: check_manifest(text, update::PackageKind::Deb); break;
        case 1: check_manifest(text, update::PackageKind::AppImage); break;
        case 2: {
            // The signature text, then after a NUL byte the bytes it is checked against.
            const auto nul = text.find('\0');
            check_signature(text.substr(0, nul), nul == std::string_view::npos ? "release" : text.substr(nul + 1));
            break;
        }
        case 3: (void)update::minisign::parse_public_key_setting(text); break;
        case 4: check_versions(text); break;
    }
    return 0;
}
