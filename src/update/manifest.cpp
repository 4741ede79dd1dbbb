/*
 * Turns the manifest text into an offer for the running installation, or into no offer. Parsing
 * and the version comparison come first, so a release that is not newer ends the work before its
 * package entry is examined. Only kinds that update themselves need such an entry, and its address
 * and size must pass before they are copied into the offer.
 */
#include "update/manifest.hpp"

#include "rest/json/read.hpp"
#include "update/version.hpp"

namespace update {

namespace {

using common::err;

const std::string kBad = "Update-Manifest ist ungültig: ";

}  // namespace

bool is_https_url(std::string_view url) {
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) return false;
    if (url.size() <= 8) return false;
    std::string scheme(url.substr(0, 8));
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "https://";
}

common::Result<std::optional<Offer>, std::string> read_manifest(std::string_view body, std::string_view running_version,
                                                                PackageKind kind, std::uint64_t max_package_bytes) {
    auto parsed = rest::json::from_str<Manifest>(body);
    if (!parsed) return err(kBad + parsed.error().to_string());
    Manifest& manifest = *parsed;
    if (!manifest.version) return err(kBad + "Version fehlt");
    auto version = parse_version(*manifest.version);
    if (!version) return err(kBad + "Version ist unlesbar");
    auto current = parse_version(running_version);
    if (!current) return err("Eigene Version ist unlesbar: " + std::string(running_version));
    // An equal version is not newer: 0.13.0 offered to a running 0.13.0 gives an empty optional,
    // which is a success and not an error.
    if (compare_versions(*version, *current) <= 0) return std::optional<Offer>();

    Offer offer;
    offer.version = manifest.version->starts_with('v') ? manifest.version->substr(1) : *manifest.version;
    offer.notes = manifest.notes.value_or("");
    offer.date = manifest.date.value_or("");
    // These installs still learn of the new version and its notes, even from a manifest without
    // platforms.
    if (!updates_itself(kind)) return std::optional<Offer>(offer);

    if (!manifest.platforms) return err(kBad + "platforms fehlt");
    const std::string specific = "linux-x86_64-" + std::string(rest::to_wire(kind));
    const std::optional<PlatformEntry>& own =
        kind == PackageKind::Deb ? manifest.platforms->linux_x86_64_deb : manifest.platforms->linux_x86_64_appimage;
    // The entry for this package kind is tried before the generic one, and the first one present
    // decides. If it lacks a field or fails a check the result is an error, with no fallback to
    // the generic entry.
    for (const auto& [key, entry] : {std::pair{specific, &own}, {std::string("linux-x86_64"), &manifest.platforms->linux_x86_64}}) {
        if (!*entry) continue;
        const PlatformEntry& e = **entry;
        if (!e.url || !e.signature) return err(kBad + "Eintrag " + key + " ohne url oder signature");
        for (unsigned char c : *e.url)
            if (c < 0x20 || c == 0x7F) return err(kBad + "Paket-Adresse ist ungültig");
        if (!is_https_url(*e.url)) return err(std::string("Update-Paket wird nur über HTTPS geladen"));
        // The size is optional, so an entry without one passes here; a size equal to the limit
        // passes too.
        if (e.size && *e.size > max_package_bytes) return err(std::string("Update-Paket ist zu groß"));
        offer.platform_key = key;
        offer.url = *e.url;
        offer.signature = *e.signature;
        offer.size = e.size;
        return std::optional<Offer>(offer);
    }
    return err("Kein Update-Paket für " + specific + " im Manifest");
}

}  // namespace update
