#include "core/install/install_paths.hpp"

#include "common/paths.hpp"

namespace core {

using common::PathComponent;
using common::path_components;
using common::same_path;

common::Result<std::string, std::string> sanitize_version_slug(std::string_view slug) {
    // System calls end a path at a NUL: "..\0" would reach them as "..".
    if (slug.find('\0') != std::string_view::npos) return common::err(kInvalidVersionSlug);
    auto parts = path_components(slug);
    // Exactly one normal component, because the result names a single directory directly below the
    // download folder and the staging root.
    if (parts.size() != 1 || parts[0].kind != PathComponent::Kind::Normal)
        return common::err(kInvalidVersionSlug);
    return parts[0].name;
}

common::Result<std::string, std::string> sanitize_manifest_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return common::err(kInvalidManifestPath);
    std::string out;
    // Rebuilt from its components, so "./bin/game" becomes "bin/game".
    for (const auto& part : path_components(path)) {
        switch (part.kind) {
            case PathComponent::Kind::Current:
                break;
            case PathComponent::Kind::Normal:
                if (!out.empty()) out += '/';
                out += part.name;
                break;
            case PathComponent::Kind::Root:
            // Refused rather than resolved: even "a/../b", which would stay inside, fails.
            case PathComponent::Kind::Parent:
                return common::err(kInvalidManifestPath);
        }
    }
    // A path such as "." leaves nothing and would name the staging directory itself.
    if (out.empty()) return common::err(kInvalidManifestPath);
    return out;
}

namespace {
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only A to Z, whatever the locale; hex digests may differ in case.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}
}  // namespace

common::Result<void, std::string> verify_file(const api_client::ManifestEntry& entry,
                                               std::int64_t received, common::Sha256 hasher) {
    if (received != entry.size) {
        return common::err(entry.file_name + " hat eine unerwartete Größe (" + std::to_string(received) +
                            " statt " + std::to_string(entry.size) + " Bytes)");
    }
    std::string digest = std::move(hasher).finish_hex();
    if (!equals_ignoring_ascii_case(entry.hash, digest))
        return common::err("Prüfsumme von " + entry.file_name + " stimmt nicht mit dem Manifest überein");
    return {};
}

std::optional<std::filesystem::path> replaced_install_dir(std::optional<InstalledVersion> previous,
                                                          const std::filesystem::path& install_dir,
                                                          bool game_running) {
    if (!previous) return std::nullopt;
    // Reinstalling into the same directory: that path already holds the new tree.
    if (same_path(previous->path, install_dir)) return std::nullopt;
    if (game_running) return std::nullopt;
    return std::move(previous->path);
}

}  // namespace core
