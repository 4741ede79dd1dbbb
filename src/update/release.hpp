#pragma once
// What binds a signed file to the release it is offered as: the file name in the signature's
// trusted comment (as `minisign -S` writes it: "timestamp:<t>\tfile:<name>\thashed") and, for a
// Debian package, its own control fields. The same checks run before the download is offered
// for installation and again on the root side.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "update/minisign.hpp"
#include "update/package_kind.hpp"

namespace update {

inline constexpr std::string_view kPackageName = "kestrum-client";
// The only search path the programs of an install step see.
inline constexpr const char* kSystemPath = "/usr/sbin:/usr/bin:/sbin:/bin";

// The file the release process makes: kestrum-client_<version>_amd64.deb or
// kestrum-client_<version>_x86_64.AppImage.
std::string release_file_name(PackageKind kind, std::string_view version);

// The single `file:` field of a trusted comment; empty when there is none or more than one.
std::string signed_file_name(std::string_view trusted_comment);

struct ReleaseCheck {
    PackageKind kind = PackageKind::Other;
    std::string version;          // the offered version
    std::string running_version;  // the installed one; the offer must be strictly newer
    minisign::PublicKey key;
    minisign::Signature signature;
};

// The trusted comment names the release file of the offered version and kind (the comment's own
// signature is checked by minisign::verify_comment).
common::Result<void, std::string> check_signed_name(const ReleaseCheck& check);
// Key, signature over `prehash`, global signature, then the trusted comment's file name.
common::Result<void, std::string> verify_release(const ReleaseCheck& check, const std::array<std::uint8_t, 64>& prehash);
// The same over a file on disk.
common::Result<void, std::string> verify_release_file(const ReleaseCheck& check, const std::filesystem::path& file);

// A Debian package's Package and Version, read with `dpkg_deb -f`, must be this launcher's package
// at the offered version (strictly newer than the running one).
common::Result<void, std::string> check_control_fields(const std::filesystem::path& dpkg_deb,
                                                        const std::filesystem::path& package,
                                                        const ReleaseCheck& check);

}  // namespace update
