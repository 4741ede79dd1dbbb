#pragma once
// minisign signatures of update packages: Ed25519 over the BLAKE2b-512 hash of the file
// ("ED"), with a global signature over signature and trusted comment. Legacy signatures of
// the bare file ("Ed") are refused. Error texts are the updater's German messages.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace update::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// Standard Base64, padding optional; nullopt on any other character or a bad length.
std::optional<std::string> base64_decode(std::string_view text);

// The updater's key setting: Base64 of a minisign public-key file (comment line and key line).
common::Result<PublicKey, std::string> parse_public_key_setting(std::string_view base64_file);
// The text of a public-key file itself.
common::Result<PublicKey, std::string> parse_public_key_file(std::string_view text);
// The text of a .minisig file, or that text in Base64.
common::Result<Signature, std::string> parse_signature(std::string_view text);

// BLAKE2b-512, fed in pieces.
class Prehash {
public:
    Prehash();
    ~Prehash();
    Prehash(const Prehash&) = delete;
    Prehash& operator=(const Prehash&) = delete;
    void update(const void* data, std::size_t size);
    std::array<std::uint8_t, 64> finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Key id, the signature over `prehash`, then the global signature over signature and
// trusted comment.
common::Result<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                          const std::array<std::uint8_t, 64>& prehash);
// Key id and global signature alone: what can be checked before the signed file is at hand.
common::Result<void, std::string> verify_comment(const PublicKey& key, const Signature& signature);

}  // namespace update::minisign
