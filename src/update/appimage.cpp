#include "update/appimage.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/fd.hpp"

namespace fs = std::filesystem;

namespace update {

namespace {

using common::err;
using common::errno_text;

constexpr std::size_t kMarkLength = 11;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The copies an update writes beside the AppImage: ".<name>.update-XXXXXX", each locked (flock)
// by its writer for as long as the writer works on it. Earlier versions used ".<name>.update".
std::string copy_prefix(const fs::path& target) { return "." + target.filename().string() + ".update"; }

// Removes the copies whose writer has gone: a lock that can be taken has no writer left. Another
// launcher's copy in progress stays.
void remove_dead_copies(const fs::path& target) {
    const std::string prefix = copy_prefix(target);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name != prefix && !name.starts_with(prefix + "-")) continue;
        common::UniqueFd fd(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat held {}, named {};
        if (!fd || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::lstat(entry.path().c_str(), &named) == 0 && same_file(held, named)) ::unlink(entry.path().c_str());
    }
}

struct Copy {
    common::UniqueFd fd;
    fs::path path;
};

// A new copy beside `target` under a name of its own, locked. A cleaner may take the lock in the
// instant between creation and lock and remove the file: then another name is tried.
common::Result<Copy, std::string> create_copy(const fs::path& target) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = (target.parent_path() / (copy_prefix(target) + "-XXXXXX")).string();
        common::UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
        if (!fd) return err("neue Datei neben " + target.string() + " nicht anlegbar: " + errno_text(errno));
        if (::flock(fd.get(), LOCK_EX) != 0) {
            const int e = errno;
            ::unlink(name.c_str());
            return err("neue Datei neben " + target.string() + " nicht anlegbar: " + errno_text(e));
        }
        struct stat held {}, named {};
        if (::fstat(fd.get(), &held) == 0 && ::lstat(name.c_str(), &named) == 0 && same_file(held, named))
            return Copy{std::move(fd), name};
    }
    return err("neue Datei neben " + target.string() + " nicht anlegbar");
}

}  // namespace

bool has_appimage_mark(std::string_view head) {
    return head.size() >= kMarkLength && head.substr(0, 4) == "\x7f" "ELF" &&
           head.substr(8, 3) == std::string_view("AI\x02", 3);
}

fs::path vouched_appimage(const char* appimage, const char* runtime_pid, pid_t parent) {
    if (!appimage || !runtime_pid || parent <= 0 || std::to_string(parent) != runtime_pid) return {};
    const fs::path file(appimage);
    if (!file.is_absolute()) return {};
    common::UniqueFd fd(::open(appimage, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat own {}, runtime {};
    if (!fd || ::fstat(fd.get(), &own) != 0 || !S_ISREG(own.st_mode)) return {};
    // The runtime's own program is the file it names.
    const std::string exe = "/proc/" + std::to_string(parent) + "/exe";
    if (::stat(exe.c_str(), &runtime) != 0 || !same_file(own, runtime)) return {};
    char head[kMarkLength];
    if (::pread(fd.get(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return {};
    if (!has_appimage_mark(std::string_view(head, sizeof head))) return {};
    return file;
}

fs::path running_appimage(PackageKind kind) {
    if (kind != PackageKind::AppImage) return {};
    return vouched_appimage(std::getenv("APPIMAGE"), std::getenv(kRuntimePidVariable), ::getppid());
}

PackageKind running_kind(PackageKind marked) {
    if (marked == PackageKind::AppImage && running_appimage(marked).empty()) return PackageKind::Other;
    return marked;
}

namespace {

// The canonical path of the regular file at the absolute `target_path`, or why not.
common::Result<fs::path, std::string> appimage_file(const fs::path& target_path) {
    if (target_path.empty() || !target_path.is_absolute()) return err(std::string("Pfad der AppImage-Datei unbekannt"));
    std::error_code ec;
    fs::path target = fs::canonical(target_path, ec);
    if (ec) return err(std::string("AppImage-Datei nicht gefunden"));
    if (!fs::is_regular_file(target, ec)) return err(std::string("AppImage-Datei ist keine Datei"));
    return target;
}

}  // namespace

common::Result<fs::path, std::string> replaceable_appimage(const fs::path& target_path) {
    KESTRUM_TRY_ASSIGN(target, appimage_file(target_path));
    // The folder must take the copy that is renamed over the file: tried with one.
    KESTRUM_TRY_ASSIGN(probe, create_copy(target));
    ::unlink(probe.path.c_str());
    return target;
}

common::Result<void, std::string> replace_appimage(const fs::path& target_path, const fs::path& package,
                                                    const ReleaseCheck& check) {
    const std::string failed = "Installation fehlgeschlagen: ";
    auto file = appimage_file(target_path);
    if (!file) return err(failed + file.error());
    const fs::path target = *file;

    // The copy itself proves that the folder takes a new file.
    remove_dead_copies(target);
    auto copy = create_copy(target);
    if (!copy) return err(failed + copy.error());
    common::UniqueFd& out = copy->fd;
    const fs::path temp = copy->path;
    auto fail = [&](const std::string& why) -> common::Result<void, std::string> {
        ::unlink(temp.c_str());
        out.reset();
        return err(why);
    };
    common::UniqueFd in(::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in) return fail(failed + errno_text(errno));
    // What is verified is what was written: the bytes are hashed on their way into the copy.
    minisign::Prehash hash;
    std::string head;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(failed + errno_text(errno));
        if (n == 0) break;
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        if (auto written = common::write_all(out.get(), chunk); !written) return fail(failed + errno_text(written.error()));
        hash.update(chunk.data(), chunk.size());
        if (head.size() < kMarkLength) head.append(chunk.substr(0, kMarkLength - head.size()));
    }
    if (auto ok = verify_release(check, hash.finish()); !ok) return fail(ok.error());
    // A signed release of another format would leave nothing that starts.
    if (!has_appimage_mark(head)) return fail(failed + "Update-Paket ist keine AppImage-Datei");
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) return fail(failed + errno_text(errno));
    const mode_t mode = old.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0) return fail(failed + errno_text(errno));
    // Locked until renamed, so no cleaner takes the complete copy; the fsync has written it.
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(failed + errno_text(errno));
    out.reset();
    // The rename itself must survive a power cut.
    if (common::UniqueFd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
        ::fsync(dir.get());
    return {};
}

}  // namespace update
