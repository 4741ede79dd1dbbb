/*
 * Finds the AppImage file in use and swaps it for a downloaded package. The replacement is built
 * as a hidden sibling file, hashed while it is copied, checked against the release, flushed and
 * only then renamed over the target. Until that rename the installed file keeps its content.
 */
#include "update/appimage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/fd.hpp"

namespace fs = std::filesystem;

namespace update {

using common::err;
using common::errno_text;

fs::path running_appimage(PackageKind kind) {
    if (kind != PackageKind::AppImage) return {};
    const char* appimage = std::getenv("APPIMAGE");
    return appimage ? fs::path(appimage) : fs::path();
}

common::Result<void, std::string> replace_appimage(const fs::path& target_path, const fs::path& package,
                                                    const ReleaseCheck& check) {
    const std::string failed = "Installation fehlgeschlagen: ";
    if (target_path.empty() || !target_path.is_absolute()) return err(failed + "Pfad der AppImage-Datei unbekannt");
    std::error_code ec;
    // Resolves symbolic links, so the later rename replaces the real file and not a link pointing
    // to it.
    const fs::path target = fs::canonical(target_path, ec);
    if (ec || !fs::is_regular_file(target, ec)) return err(failed + "AppImage-Datei nicht gefunden");
    // The same directory keeps both names on one file system, which rename needs:
    // /opt/App.AppImage is built as /opt/.App.AppImage.update.
    const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".update");

    common::UniqueFd in(::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in) return err(failed + errno_text(errno));
    ::unlink(temp.c_str());
    // A leftover of an interrupted run was just unlinked, so O_EXCL can insist on a fresh file.
    // Mode 0600 keeps it non-executable until it is verified.
    common::UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return err(failed + "neue Datei neben " + target.string() + " nicht anlegbar: " + errno_text(errno));
    // Callers turn errno into text before the call, so closing and unlinking here cannot overwrite
    // the error being reported.
    auto fail = [&](const std::string& why) -> common::Result<void, std::string> {
        out.reset();
        ::unlink(temp.c_str());
        return err(failed + why);
    };
    // What is verified is what was written: the bytes are hashed on their way into the copy.
    minisign::Prehash hash;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno_text(errno));
        if (n == 0) break;
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        if (auto written = common::write_all(out.get(), chunk); !written) return fail(errno_text(written.error()));
        hash.update(chunk.data(), chunk.size());
    }
    if (auto ok = verify_release(check, hash.finish()); !ok) {
        out.reset();
        ::unlink(temp.c_str());
        return err(ok.error());
    }
    // The data must reach the disk before the rename, or a power cut could leave the target's name
    // on incomplete content.
    if (::fchmod(out.get(), 0755) != 0 || ::fsync(out.get()) != 0) return fail(errno_text(errno));
    if (const int e = out.close(); e != 0) return fail(errno_text(e));
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno_text(errno));
    // The rename itself must survive a power cut.
    if (common::UniqueFd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
        ::fsync(dir.get());
    return {};
}

}  // namespace update
