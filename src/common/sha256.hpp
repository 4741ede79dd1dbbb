#pragma once
// A streamed SHA-256 state (OpenSSL), without OpenSSL's headers for its users.
#include <cstddef>
#include <string>

struct evp_md_ctx_st;

namespace common {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&&) = delete;
    Sha256(const Sha256&) = delete;
    void update(const void* data, std::size_t size);
    // Lower-case hex of the digest.
    std::string finish_hex() &&;

private:
    evp_md_ctx_st* ctx_;
};

}  // namespace common
