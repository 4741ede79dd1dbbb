#pragma once
// PKCE values (RFC 7636, S256) and the address of the service's authorize page.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace core::signin {

// URL-safe Base64 without padding.
std::string base64url(const unsigned char* data, std::size_t size);
// n random bytes from the kernel as URL-safe Base64; fails with
// "Zufallswert konnte nicht erzeugt werden: {}".
common::Result<std::string, std::string> random_base64url(std::size_t n);
// Base64url(SHA-256(verifier text)).
std::string pkce_challenge(std::string_view verifier);
// {base}/oauth2/token, parsed and written back the way the authorize address is; fails with
// "Ungültige Server-Adresse: {}".
common::Result<std::string, std::string> token_url(std::string_view base);
// {base}/oauth2/authorize with the six query pairs; fails with "Ungültige Server-Adresse: {}".
common::Result<std::string, std::string> authorize_url(std::string_view base,
                                                        std::string_view redirect_uri,
                                                        std::string_view challenge,
                                                        std::string_view state);

}  // namespace core::signin
