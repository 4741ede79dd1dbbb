#pragma once
// A compact WHATWG URL parser (absolute URLs, no base) and form decoding, for the sign-in's
// authorize address and the loopback callback's request target.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace core::signin {

struct Url {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;  // serialized host
    std::optional<unsigned> port;     // none for the scheme's default port
    std::string path;                 // serialized path ("/a/b", or the opaque path)
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string serialize() const;
};

// Fails with the parser's description of the fault (e.g. "relative URL without a base").
common::Result<Url, std::string> parse_url(std::string_view input);

// Decodes pairs ("+" as blank, %XX decoded, invalid UTF-8 replaced); a later key wins.
std::map<std::string, std::string> form_decode(std::string_view query);

}  // namespace core::signin
