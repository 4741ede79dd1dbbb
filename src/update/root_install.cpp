/*
 * Installs a Debian package with root's rights for an ordinary user. root_install_main turns the
 * command line and PKEXEC_UID into settings and calls install_as_root. That first checks the
 * version, the key and the signature's comment, then copies the package into a staging folder,
 * verifies the copy and hands the same copy to dpkg. The steps after the copy must keep using it
 * and not go back to the caller's path, or what was verified and what is installed could differ.
 * The staging folder lives as long as the StagingDir object on the stack.
 */
#include "update/root_install.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/fd.hpp"
#include "common/process.hpp"
#include "update/minisign.hpp"
#include "update/release.hpp"
#include "update/version.hpp"

namespace fs = std::filesystem;

namespace update {

namespace {

using common::err;
using common::errno_text;

// Used twice for the signature: as the size cap on opening and again as the read limit, since the
// file may grow in between.
constexpr std::size_t kMaxSignatureBytes = 4096;

// The caller's file: taken as a path without following a link (no device is opened, nothing is
// read), checked to be a regular file of the calling user under the cap, and only then opened for
// reading through that handle, so what is read is the file that was checked.
common::Result<common::UniqueFd, std::string> open_callers_file(const fs::path& path, uid_t caller, std::uint64_t cap) {
    // With O_PATH and O_NOFOLLOW, a link as the last path component gives a handle to the link
    // itself, which the S_ISREG test below then refuses.
    common::UniqueFd handle(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!handle) return err("Paket nicht lesbar: " + errno_text(errno));
    struct stat st {};
    if (::fstat(handle.get(), &st) != 0 || !S_ISREG(st.st_mode)) return err(std::string("Paket ist keine Datei"));
    if (st.st_uid != caller) return err(std::string("Paket gehört nicht dem aufrufenden Benutzer"));
    if (static_cast<std::uint64_t>(st.st_size) > cap) return err(std::string("Update-Paket ist zu groß"));
    // An O_PATH handle cannot be read from, so the file is opened a second time through it: handle
    // 5 becomes /proc/self/fd/5, which leads to the same file even if the path has been replaced.
    // O_NOFOLLOW must stay off here, because that entry is itself a link.
    const std::string reopen = "/proc/self/fd/" + std::to_string(handle.get());
    common::UniqueFd fd(::open(reopen.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return err("Paket nicht lesbar: " + errno_text(errno));
    return fd;
}

// A folder only root can reach, removed with what is in it when the install ends.
struct StagingDir {
    // Stays empty until mkdtemp has succeeded, so an early return removes nothing.
    fs::path path;
    ~StagingDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

}  // namespace

common::Result<void, std::string> install_as_root(const RootInstallSettings& settings, const fs::path& package,
                                                   const fs::path& signature_file, std::string_view version) {
    // Must come first: the version later becomes part of the copy's file name.
    if (!parse_version(version)) return err(std::string("Update-Version ist unlesbar"));
    KESTRUM_TRY_ASSIGN(key, minisign::parse_public_key_setting(settings.public_key));
    const uid_t caller = settings.caller_uid.value_or(::getuid());
    KESTRUM_TRY_ASSIGN(signature_fd, open_callers_file(signature_file, caller, kMaxSignatureBytes));
    auto signature_text = common::read_all(signature_fd.get(), kMaxSignatureBytes);
    if (!signature_text) return err(std::string("Signatur des Pakets ist unlesbar"));
    KESTRUM_TRY_ASSIGN(signature, minisign::parse_signature(*signature_text));
    const ReleaseCheck check{PackageKind::Deb, std::string(version), settings.running_version, key, signature};
    // These two checks need only the signature text, so a wrong key or release name is refused
    // before a folder is made or a large file copied.
    KESTRUM_TRY(minisign::verify_comment(key, signature));
    KESTRUM_TRY(check_signed_name(check));

    StagingDir staging;
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string and holds
    // the real folder name afterwards.
    std::string pattern = (settings.staging_parent / "kestrum-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return err("Privater Ordner nicht anlegbar: " + errno_text(errno));
    staging.path = pattern;
    const fs::path copy = staging.path / release_file_name(PackageKind::Deb, version);

    // From here on only the copy counts: no other process can change it.
    KESTRUM_TRY_ASSIGN(in, open_callers_file(package, caller, settings.max_package_bytes));
    {
        common::UniqueFd out(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out) return err("Kopie nicht anlegbar: " + errno_text(errno));
        std::vector<char> buffer(1 << 16);
        std::uint64_t copied = 0;
        for (;;) {
            const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return err("Paket nicht lesbar: " + errno_text(errno));
            if (n == 0) break;
            copied += static_cast<std::uint64_t>(n);
            // The size seen on opening is not enough, because the caller can still append while
            // the copy runs. The bytes actually read are counted, and the check comes before the
            // write, so the copy never exceeds the cap.
            if (copied > settings.max_package_bytes) return err(std::string("Update-Paket ist zu groß"));
            if (auto w = common::write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n))); !w)
                return err("Kopie nicht schreibbar: " + errno_text(w.error()));
        }
        if (::fsync(out.get()) != 0) return err("Kopie nicht schreibbar: " + errno_text(errno));
        // Closed by hand because close can still report a write error, which a destructor would
        // lose.
        if (const int e = out.close(); e != 0) return err("Kopie nicht schreibbar: " + errno_text(e));
    }
    // The signature comes first, so dpkg-deb only parses a copy that has passed it.
    KESTRUM_TRY(verify_release_file(check, copy));
    KESTRUM_TRY(check_control_fields(settings.dpkg_deb, copy, check));

    common::ProcessSpec dpkg;
    dpkg.program = settings.dpkg;
    dpkg.args = {"-i", copy.string()};
    dpkg.clear_env = true;
    dpkg.extra_env = {{"PATH", kSystemPath}};
    dpkg.null_stdin = true;
    dpkg.stdout_fd = STDERR_FILENO;  // our standard output carries only the answer
    auto code = common::run_process(dpkg);
    if (!code) return err("dpkg konnte nicht gestartet werden: " + code.error());
    if (*code != 0) return err("dpkg endete mit Code " + std::to_string(*code));
    return {};
}

int root_install_main(const RootInstallSettings& settings, int argc, char** argv) {
    if (argc != 4) {
        std::printf("Aufruf: %s PAKET SIGNATUR VERSION\n", argc > 0 ? argv[0] : "kestrum-install-update");
        return 2;
    }
    // pkexec names the user who asked; run directly, that is the real user.
    RootInstallSettings own = settings;
    // A caller already set in the settings wins over the environment.
    if (const char* uid = std::getenv("PKEXEC_UID"); uid && !own.caller_uid) {
        const std::string_view text(uid);
        uid_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be a number: "1000" passes, while "", "-1", "1000x" and a value too
        // large for uid_t are refused. Ignoring a bad value would fall back to getuid, which is
        // root's own id under pkexec.
        if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
            std::printf("Aufrufender Benutzer unbekannt\n");
            return 1;
        }
        own.caller_uid = value;
    }
    auto done = install_as_root(own, argv[1], argv[2], argv[3]);
    if (done) return 0;
    std::printf("%s\n", done.error().c_str());
    return 1;
}

}  // namespace update
