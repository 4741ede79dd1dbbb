// The manifest path and version slug sanitizers: what they let through stays below the directory it is
// joined to. The first byte picks the sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/paths.hpp"
#include "core/install/install_paths.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::filesystem::path base = "/base/games";
    if (data[0] & 1) {
        auto slug = core::sanitize_version_slug(text);
        if (!slug) return 0;
        // One directory name: no separator, no NUL, not empty, not "." or "..".
        if (slug->empty() || *slug == "." || *slug == ".." || slug->find('/') != std::string::npos ||
            slug->find('\0') != std::string::npos)
            std::abort();
        if (!common::path_within(base / *slug, base) || common::same_path(base / *slug, base)) std::abort();
    } else {
        auto path = core::sanitize_manifest_path(text);
        if (!path) return 0;
        if (path->empty() || path->find('\0') != std::string::npos || (*path)[0] == '/') std::abort();
        for (const auto& part : common::path_components(*path))
            if (part.kind != common::PathComponent::Kind::Normal) std::abort();
        if (!common::path_within(base / *path, base) || common::same_path(base / *path, base)) std::abort();
    }
    return 0;
}
