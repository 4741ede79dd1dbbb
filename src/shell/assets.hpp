#pragma once
// The embedded page: a table of path keys ("/index.html", "/assets/…") and their bodies,
// and the rules by which a request path of the app scheme finds its entry.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

// Layout shared with the generated assembler table: keep it plain.
struct EmbeddedAsset {
    const char* key;
    const unsigned char* data;
    std::size_t size;
};

using AssetTable = std::span<const EmbeddedAsset>;

// The entry for a request path: one trailing slash dropped, percent-decoded, empty means
// the page document; then the path, path + ".html", path + "/index.html", and finally
// "/index.html". nullptr only when the table has no page document either.
const EmbeddedAsset* lookup_asset(AssetTable table, std::string_view request_path);

// The exact MIME type by file extension (module scripts are refused without one).
std::string mime_type_for(std::string_view key);

}  // namespace shell
