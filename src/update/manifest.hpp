#pragma once
// The release manifest the update endpoint serves:
//   {"version": "0.13.0", "notes": "...", "date": "...",
//    "platforms": {"linux-x86_64-deb": {"url": "https://...", "signature": "<Base64 .minisig>", "size": 123}, ...}}
// read through the field-table reader, so a duplicate key or a value of the wrong kind refuses it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/result.hpp"
#include "rest/json/fields.hpp"
#include "update/package_kind.hpp"

namespace update {

struct PlatformEntry {
    std::optional<std::string> url;
    std::optional<std::string> signature;
    std::optional<std::uint64_t> size;
    static constexpr std::string_view record_name = "PlatformEntry";
    static constexpr auto fields = std::tuple{rest::json::field("url", &PlatformEntry::url),
                                              rest::json::field("signature", &PlatformEntry::signature),
                                              rest::json::field("size", &PlatformEntry::size)};
};

// Entries for other systems are skipped.
struct Platforms {
    std::optional<PlatformEntry> linux_x86_64;
    std::optional<PlatformEntry> linux_x86_64_deb;
    std::optional<PlatformEntry> linux_x86_64_appimage;
    static constexpr std::string_view record_name = "Platforms";
    static constexpr auto fields =
        std::tuple{rest::json::field("linux-x86_64", &Platforms::linux_x86_64),
                   rest::json::field("linux-x86_64-deb", &Platforms::linux_x86_64_deb),
                   rest::json::field("linux-x86_64-appimage", &Platforms::linux_x86_64_appimage)};
};

struct Manifest {
    std::optional<std::string> version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::optional<Platforms> platforms;
    static constexpr std::string_view record_name = "Manifest";
    static constexpr auto fields = std::tuple{
        rest::json::field("version", &Manifest::version), rest::json::field("notes", &Manifest::notes),
        rest::json::field("date", &Manifest::date), rest::json::field("platforms", &Manifest::platforms)};
};

// What the manifest offers this installation.
struct Offer {
    std::string version;  // without a leading "v"
    std::string notes;
    std::string date;
    // The package of this kind; empty for installs that do not update themselves.
    std::string url;
    std::string signature;
    std::optional<std::uint64_t> size;
    std::string platform_key;
};

// The manifest text against the running version: nullopt when it offers nothing newer. A package
// is offered over HTTPS only, and only when its announced size fits under `max_package_bytes`.
common::Result<std::optional<Offer>, std::string> read_manifest(std::string_view body, std::string_view running_version,
                                                                PackageKind kind, std::uint64_t max_package_bytes);

// Outside text that becomes a URL handed to libcurl: "https://" and more, no control characters.
bool is_https_url(std::string_view url);

}  // namespace update
