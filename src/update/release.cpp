/*
 * Ties a signed package to the version and package kind it is offered as. The cryptographic check
 * comes first, then the file name in the trusted comment is compared with the name built from kind
 * and version; for a Debian package, callers add a comparison of the control fields that dpkg-deb
 * prints. The functions share no state: what they compare against travels in a ReleaseCheck. The
 * first mismatch ends the check and comes back as an error text.
 */
#include "update/release.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <optional>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/fd.hpp"
#include "common/process.hpp"
#include "common/split.hpp"
#include "update/version.hpp"

namespace update {

namespace {

using common::err;
using common::split;

constexpr std::size_t kMaxControlOutput = 64 * 1024;

}  // namespace

// For Deb and version 1.4.0 this gives kestrum-client_1.4.0_amd64.deb. Nsis and Other give an
// empty name, which check_signed_name turns into a refusal.
std::string release_file_name(PackageKind kind, std::string_view version) {
    const std::string base = std::string(kPackageName) + "_" + std::string(version);
    switch (kind) {
        case PackageKind::Deb: return base + "_amd64.deb";
        case PackageKind::AppImage: return base + "_x86_64.AppImage";
        case PackageKind::Nsis:
        case PackageKind::Other: break;
    }
    return {};
}

std::string signed_file_name(std::string_view trusted_comment) {
    std::optional<std::string_view> found;
    for (auto field : split(trusted_comment, '\t')) {
        if (!field.starts_with("file:")) continue;
        // A second field would leave open which file was signed, so it counts the same as none at
        // all.
        if (found) return {};
        found = field.substr(5);
    }
    return found ? std::string(*found) : std::string();
}

common::Result<void, std::string> check_signed_name(const ReleaseCheck& check) {
    // The global signature protects the comment: its file name says which release was signed.
    const std::string expected = release_file_name(check.kind, check.version);
    const std::string named = signed_file_name(check.signature.trusted_comment);
    if (named.empty()) return err(std::string("Signatur nennt keine Release-Datei"));
    if (expected.empty() || named != expected)
        return err("Signatur gehört zu " + named + ", nicht zu " + expected);
    return {};
}

common::Result<void, std::string> verify_release(const ReleaseCheck& check, const std::array<std::uint8_t, 64>& prehash) {
    // The order matters: the trusted comment proves nothing until its global signature has been
    // accepted.
    KESTRUM_TRY(minisign::verify(check.key, check.signature, prehash));
    return check_signed_name(check);
}

common::Result<void, std::string> verify_release_file(const ReleaseCheck& check, const std::filesystem::path& file) {
    common::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return err("Paket nicht lesbar: " + file.string());
    minisign::Prehash hash;
    std::vector<char> buffer(1 << 16);
    // Hashing in 64 KiB pieces keeps memory use independent of the package size. A read
    // interrupted by a signal is repeated, and zero bytes mean end of file.
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return err("Paket nicht lesbar: " + file.string());
        if (n == 0) break;
        hash.update(buffer.data(), static_cast<std::size_t>(n));
    }
    return verify_release(check, hash.finish());
}

common::Result<void, std::string> check_control_fields(const std::filesystem::path& dpkg_deb,
                                                        const std::filesystem::path& package,
                                                        const ReleaseCheck& check) {
    const std::string unreadable = "Paketdaten nicht lesbar: ";
    common::ProcessSpec spec;
    spec.program = dpkg_deb;
    spec.args = {"-f", package.string(), "Package", "Version"};
    spec.clear_env = true;
    // The fixed locale and otherwise empty environment keep the caller's settings from changing
    // the output parsed below.
    spec.extra_env = {{"PATH", kSystemPath}, {"LC_ALL", "C"}};
    spec.null_stdin = true;
    auto output = common::run_capturing(spec, kMaxControlOutput);
    if (!output) return err(unreadable + dpkg_deb.string() + ": " + output.error());
    if (output->exit_code != 0) return err(unreadable + "dpkg-deb endete mit Code " + std::to_string(output->exit_code));

    std::optional<std::string> name, version;
    for (auto line : split(output->out, '\n')) {
        if (line.empty()) continue;
        const auto colon = line.find(": ");
        if (colon == std::string_view::npos) return err(unreadable + "unerwartete Ausgabe von dpkg-deb");
        const auto key = line.substr(0, colon);
        // An unknown key also selects name, but only so that the reference has something to bind
        // to: the next line refuses it before anything is stored. A repeated key finds its slot
        // filled and is refused there too.
        auto& slot = key == "Package" ? name : key == "Version" ? version : name;
        if ((key != "Package" && key != "Version") || slot) return err(unreadable + "unerwartete Ausgabe von dpkg-deb");
        slot = std::string(line.substr(colon + 2));
    }
    // A field that dpkg-deb did not print leaves its optional empty, which is unequal to every
    // value and so is refused. That also makes the dereference of version below valid, as it is
    // reached only when version equals the offered one.
    if (name != kPackageName) return err("Paket ist nicht " + std::string(kPackageName) + ": " + name.value_or(""));
    if (version != check.version || !is_newer(*version, check.running_version))
        return err("Paketversion " + version.value_or("") + " passt nicht zum Update " + check.version);
    return {};
}

}  // namespace update
