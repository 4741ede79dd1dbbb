/*
 * Reads minisign public keys and signatures and checks them with OpenSSL's Ed25519 against a
 * BLAKE2b-512 hash of the package. Base64 decoding and line splitting turn the text into
 * fixed-size fields, so the verify functions compare binary values. A package is fed to the hash
 * in pieces, finishing it gives the 64 bytes to verify, and success needs both the package
 * signature and the signed comment to hold.
 */
#include "update/minisign.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace update::minisign {

namespace {

using common::err;

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Lines split at LF; one trailing CR per line is dropped (files edited on other systems).
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, so its storage must outlive them. A final LF adds no empty
    // line: "a\r\nb\n" gives "a" and "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool ed25519_verify(const PublicKey& key, const std::uint8_t* signature, const std::uint8_t* message,
                    std::size_t size) {
    std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so no digest is named and the whole message goes into a single
    // verify call.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Only 1 means a match; OpenSSL can also return negative values for errors, which must not
    // read as true.
    return EVP_DigestVerify(ctx.get(), signature, 64, message, size) == 1;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
    std::size_t pad = 0;
    // At most two padding characters are removed; a third stays in the text and fails below as a
    // character outside the alphabet.
    while (!text.empty() && text.back() == '=' && pad < 2) {
        text.remove_suffix(1);
        ++pad;
    }
    // One character beyond a multiple of four carries 6 bits, too few for a byte. Padding may be
    // left out, but where present it must complete the last group of four.
    if (text.size() % 4 == 1) return std::nullopt;
    if (pad > 0 && (text.size() + pad) % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = base64_value(c);
        if (v < 0) return std::nullopt;
        // For "QQ==", Q is 16, so acc becomes 16 and then 1040 with 12 bits; 1040 >> 4 is 65, the
        // byte 'A', and the 4 leftover bits are zero. "QR==" reaches 1041, leaves a 1 and is
        // refused after the loop.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero, or two texts would decode to one value.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

common::Result<PublicKey, std::string> parse_public_key_file(std::string_view text) {
    const std::string invalid = "Öffentlicher Schlüssel des Updaters ist ungültig";
    auto lines = lines_of(text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return err(invalid);
    auto raw = base64_decode(lines[1]);
    // 42 bytes are 2 of algorithm, 8 of key ID and 32 of key, which gives the offsets 2 and 10
    // below.
    if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return err(invalid);
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

// The setting is Base64 twice over: the whole file is encoded, and the key line inside it is
// encoded again.
common::Result<PublicKey, std::string> parse_public_key_setting(std::string_view base64_file) {
    auto text = base64_decode(base64_file);
    if (!text) return err("Öffentlicher Schlüssel des Updaters ist ungültig");
    return parse_public_key_file(*text);
}

common::Result<Signature, std::string> parse_signature(std::string_view text) {
    const std::string unreadable = "Signatur des Pakets ist unlesbar";
    // Declared outside the block because `text` and the line views cut from it may point into this
    // string until the function returns.
    std::string decoded;
    // The comment prefix contains a space and a colon, which Base64 does not, so the start of the
    // text tells a plain signature file from an encoded one.
    if (!text.starts_with(kUntrusted)) {
        auto d = base64_decode(text);
        if (!d) return err(unreadable);
        decoded = std::move(*d);
        text = decoded;
    }
    auto lines = lines_of(text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return err(unreadable);
    auto raw = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    // 74 bytes are 2 of algorithm, 8 of key ID and 64 of signature; the comment's signature on the
    // last line is 64 bare bytes.
    if (!raw || raw->size() != 74 || !global || global->size() != 64) return err(unreadable);
    const std::string_view algorithm(raw->data(), 2);
    if (algorithm == "Ed")
        return err("Signatur im alten Format (ohne Prehash) wird nicht angenommen");
    if (algorithm != "ED") return err(unreadable);
    Signature sig;
    std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
    std::memcpy(sig.signature.data(), raw->data() + 10, 64);
    sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

struct Prehash::Impl {
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx{EVP_MD_CTX_new()};
    bool ok = false;
};

Prehash::Prehash() : impl_(std::make_unique<Impl>()) {
    // A failed step leaves `ok` false and later updates do nothing, so callers can feed all chunks
    // without checking and see the failure at the end.
    impl_->ok = impl_->ctx && EVP_DigestInit_ex(impl_->ctx.get(), EVP_blake2b512(), nullptr) == 1;
}
// Defaulted here, where Impl is complete, because the unique_ptr needs the full type to delete it.
Prehash::~Prehash() = default;

void Prehash::update(const void* data, std::size_t size) {
    if (impl_->ok && size > 0) impl_->ok = EVP_DigestUpdate(impl_->ctx.get(), data, size) == 1;
}

std::array<std::uint8_t, 64> Prehash::finish() {
    std::array<std::uint8_t, 64> out{};
    unsigned int n = 0;
    // A failed hash gives all zeros, which no signature matches.
    if (!impl_->ok || EVP_DigestFinal_ex(impl_->ctx.get(), out.data(), &n) != 1 || n != out.size()) out.fill(0);
    // A finished context cannot be continued: later updates are ignored and a second finish
    // returns zeros.
    impl_->ok = false;
    return out;
}

common::Result<void, std::string> verify_comment(const PublicKey& key, const Signature& signature) {
    if (signature.key_id != key.key_id) return err("Signatur stammt von einem anderen Schlüssel");
    // The second signature covers the 64 signature bytes followed by the comment, which ties the
    // comment to this one signature.
    std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    global += signature.trusted_comment;
    if (!ed25519_verify(key, signature.global_signature.data(), reinterpret_cast<const std::uint8_t*>(global.data()),
                        global.size()))
        return err("Signierter Kommentar der Signatur wurde verändert");
    return {};
}

common::Result<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                          const std::array<std::uint8_t, 64>& prehash) {
    // The key ID is only a label; comparing it first gives a clearer error than a failed
    // signature. The proof is in the two Ed25519 checks that follow.
    if (signature.key_id != key.key_id) return err("Signatur stammt von einem anderen Schlüssel");
    if (!ed25519_verify(key, signature.signature.data(), prehash.data(), prehash.size()))
        return err("Signatur passt nicht zum Paket");
    return verify_comment(key, signature);
}

}  // namespace update::minisign
