#pragma once
// The file manifest of a version.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "rest/datetime.hpp"
#include "rest/json/fields.hpp"
#include "rest/json/nullable.hpp"

namespace rest::models {

// One file of a version; `hash` is the SHA-256 of its content in hex.
struct ManifestEntry {
    std::optional<std::string> file_name;
    std::optional<std::string> hash;
    std::optional<std::int64_t> size;

    static constexpr std::string_view record_name = "ManifestEntry";
    static constexpr auto fields = std::tuple{
        json::field("fileName", &ManifestEntry::file_name),
        json::field("hash", &ManifestEntry::hash),
        json::field("size", &ManifestEntry::size),
    };
};

}  // namespace rest::models
