/*
 * Resolves request paths to entries of an embedded table and names the MIME type for a key. A
 * lookup normalizes the path into an absolute key, then tries exact matches in a fixed order. The
 * type is worked out separately, from the extension alone.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/form.hpp"

namespace shell {

namespace {

// Linear scan; the first of any duplicate keys wins. The result points into the table's storage,
// so it is valid only as long as that is.
const EmbeddedAsset* find_key(AssetTable table, std::string_view key) {
    for (const auto& asset : table)
        if (key == asset.key) return &asset;
    return nullptr;
}

}  // namespace

const EmbeddedAsset* lookup_asset(AssetTable table, std::string_view request_path) {
    std::string_view raw = request_path;
    // Runs before decoding, so a trailing "%2F" is not dropped here.
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = common::percent_decode(raw);
    // Keys are absolute; a path without its leading slash names the same key.
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";
    const std::string key = "/" + path;
    // "/docs/" tries "/docs", "/docs.html" and then "/docs/index.html".
    for (const std::string& candidate : {key, key + ".html", key + "/index.html"})
        if (const auto* asset = find_key(table, candidate)) return asset;
    return find_key(table, "/index.html");
}

std::string mime_type_for(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"html", "text/html"},        {"htm", "text/html"},
        {"js", "text/javascript"},    {"mjs", "text/javascript"},
        {"css", "text/css"},          {"json", "application/json"},
        {"map", "application/json"},  {"svg", "image/svg+xml"},
        {"png", "image/png"},         {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
        {"webp", "image/webp"},       {"ico", "image/vnd.microsoft.icon"},
        {"woff2", "font/woff2"},      {"woff", "font/woff"},
        {"ttf", "font/ttf"},          {"otf", "font/otf"},
        {"txt", "text/plain"},        {"wasm", "application/wasm"},
    };
    // Cutting to the last segment keeps a dot in a directory from counting: "/v1.2/readme" has no
    // extension.
    const auto slash = key.rfind('/');
    const auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    // Only the last extension counts: "app.js.map" gives "map".
    std::string ext(name.substr(dot + 1));
    // tolower needs a value in unsigned char range; a negative char would be undefined behavior.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [e, type] : kTypes)
        if (ext == e) return std::string(type);
    return "application/octet-stream";
}

}  // namespace shell
