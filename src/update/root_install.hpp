#pragma once
// The root side of a Debian update, run through pkexec: the package the user's side verified is
// copied into a private folder of root's, verified again there (signature, the release file it
// names, the control fields) with the built-in key, and that copy is what dpkg installs.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace update {

struct RootInstallSettings {
    std::filesystem::path dpkg = "/usr/bin/dpkg";
    std::filesystem::path dpkg_deb = "/usr/bin/dpkg-deb";
    // A private folder (mkdtemp, 0700) is made below it for the copy.
    std::filesystem::path staging_parent = "/var/tmp";
    std::string public_key;       // Base64 of a minisign public-key file
    std::string running_version;  // the installed launcher's; the package must be newer
    std::uint64_t max_package_bytes = 1ull << 30;
    // The user whose files the package and its signature must be; none: the real user.
    std::optional<uid_t> caller_uid;
};

common::Result<void, std::string> install_as_root(const RootInstallSettings& settings,
                                                   const std::filesystem::path& package,
                                                   const std::filesystem::path& signature_file,
                                                   std::string_view version);

// The helper's command line: PACKAGE SIGNATURE-FILE VERSION, both files PKEXEC_UID's. The refusal
// goes to standard output (the updater shows it), the exit code is 0 only when dpkg installed it.
int root_install_main(const RootInstallSettings& settings, int argc, char** argv);

}  // namespace update
