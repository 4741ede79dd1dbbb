#include "core/install/install_paths.hpp"

#include <cstdio>

namespace core {

std::vector<PathComponent> path_components(std::string_view path) {
    std::vector<PathComponent> out;
    std::size_t pos = 0;
    if (!path.empty() && path.front() == '/') {
        out.push_back({PathComponent::Kind::Root, {}});
        pos = 1;
    }
    bool first = out.empty();
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) continue;
        if (part == ".") {
            if (first) out.push_back({PathComponent::Kind::Current, {}});
        } else if (part == "..") {
            out.push_back({PathComponent::Kind::Parent, {}});
        } else {
            out.push_back({PathComponent::Kind::Normal, std::string(part)});
        }
        first = false;
    }
    return out;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return path_components(a.native()) == path_components(b.native());
}

bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto in = path_components(inner.native());
    auto out = path_components(outer.native());
    if (out.size() > in.size()) return false;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!(in[i] == out[i])) return false;
    return true;
}

kestrum::Result<std::string, std::string> sanitize_version_slug(std::string_view slug) {
    // System calls end a path at a NUL: "..\0" would reach them as "..".
    if (slug.find('\0') != std::string_view::npos) return kestrum::err(std::string(kInvalidVersionSlug));
    auto parts = path_components(slug);
    if (parts.size() != 1 || parts[0].kind != PathComponent::Kind::Normal)
        return kestrum::err(std::string(kInvalidVersionSlug));
    return parts[0].name;
}

kestrum::Result<std::string, std::string> sanitize_manifest_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return kestrum::err(std::string(kInvalidManifestPath));
    std::string out;
    for (const auto& part : path_components(path)) {
        switch (part.kind) {
            case PathComponent::Kind::Current:
                break;
            case PathComponent::Kind::Normal:
                if (!out.empty()) out += '/';
                out += part.name;
                break;
            case PathComponent::Kind::Root:
            case PathComponent::Kind::Parent:
                return kestrum::err(std::string(kInvalidManifestPath));
        }
    }
    if (out.empty()) return kestrum::err(std::string(kInvalidManifestPath));
    return out;
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }
Sha256::Sha256(Sha256&& other) noexcept : ctx_(other.ctx_) { other.ctx_ = nullptr; }

void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }

std::string Sha256::finish_hex() && {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_, digest, &len);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xf];
    }
    return out;
}

namespace {
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}
}  // namespace

kestrum::Result<void, std::string> verify_file(const api_client::ManifestEntry& entry,
                                               std::int64_t received, Sha256 hasher) {
    if (received != entry.size) {
        return kestrum::err(entry.file_name + " hat eine unerwartete Größe (" + std::to_string(received) +
                            " statt " + std::to_string(entry.size) + " Bytes)");
    }
    std::string digest = std::move(hasher).finish_hex();
    if (!equals_ignoring_ascii_case(entry.hash, digest))
        return kestrum::err("Prüfsumme von " + entry.file_name + " stimmt nicht mit dem Manifest überein");
    return {};
}

std::optional<std::filesystem::path> replaced_install_dir(std::optional<InstalledVersion> previous,
                                                          const std::filesystem::path& install_dir,
                                                          bool game_running) {
    if (!previous) return std::nullopt;
    if (same_path(previous->path, install_dir)) return std::nullopt;
    if (game_running) return std::nullopt;
    return std::move(previous->path);
}

}  // namespace core
