/*
 * Implements the owning descriptor, the read and write loops, the directory lock and the durable
 * file replacement. The loops retry interrupted calls and report other failures as errno values,
 * which the higher functions pass on, turn into text or pair with the step that failed.
 * Descriptors opened here sit in a UniqueFd at once, so every early return closes them.
 */
#include "common/fd.hpp"

#include "common/diagnostics.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace common {

// Must not be given the descriptor already held, since that one is closed first. The result of
// close is dropped; use close() where it matters.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int UniqueFd::close() {
    if (fd_ < 0) return 0;
    // The member is cleared before the result is known, so the destructor cannot close the same
    // number again after a failure, when another thread may already have reused it.
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
}

Result<std::string, int> read_all(int fd, std::size_t limit) {
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return err(errno);
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked after appending, so the text can briefly exceed the limit by up to one buffer.
        // With a limit of 10, ten bytes pass and eleven give EFBIG.
        if (text.size() > limit) return err(EFBIG);
    }
}

Result<std::string, std::string> read_regular_file(int fd, std::size_t limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return err(errno_text(errno));
    // The shift rounds down to whole MiB: 5242880 gives 5, and a limit below 1048576 would read as
    // 0.
    const std::string too_large = "larger than " + std::to_string(limit >> 20) + " MiB";
    if (!S_ISREG(st.st_mode)) return err(std::string("not a regular file"));
    // Refuses a large file before reading any of it; read_all applies the limit again in case the
    // file grows.
    if (static_cast<std::uint64_t>(st.st_size) > limit) return err(too_large);
    auto text = read_all(fd, limit);
    if (!text) return err(text.error() == EFBIG ? too_large : errno_text(text.error()));
    return std::move(text).value();
}

Result<void, int> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return err(errno);
        // A write that makes no progress would otherwise loop forever.
        if (n == 0) return err(EIO);
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::string, int> read_file(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return err(errno);
    return read_all(fd.get());
}

// The returned descriptor is the lock, so the caller must keep it for as long as the lock is
// needed. Success may carry an empty descriptor, so test the Result and not the descriptor.
Result<UniqueFd, int> lock_directory(const std::filesystem::path& dir) {
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return err(errno);
    while (::flock(fd.get(), LOCK_EX) != 0) {
        // A file system without locks: the process's own serialisation is all there is.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) return UniqueFd();
        if (errno != EINTR) return err(errno);
    }
    return fd;
}

Result<void, WriteError> write_file_durably(const std::filesystem::path& path, std::string_view data,
                                            const DurableWrite& options) {
    using Step = WriteError::Step;
    auto failed = [](Step step, int error_number) { return err(WriteError{step, error_number}); };
    // lstat looks at the link itself, not its target. If it fails, for instance because nothing
    // exists there yet, the write goes on.
    if (struct stat st{}; options.refuse_link_or_directory && ::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return failed(Step::Open, EISDIR);
        if (S_ISLNK(st.st_mode)) return failed(Step::Open, ELOOP);
    }
    UniqueFd fd(::open(options.temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                       options.mode));
    if (!fd) return failed(Step::Open, errno);
    // An older temporary may have wider permissions; narrow them before the data goes in.
    if (options.exact_mode && ::fchmod(fd.get(), options.mode) != 0) return failed(Step::Open, errno);
    if (auto written = write_all(fd.get(), data); !written) return failed(Step::Write, written.error());
    // The rename must never publish a file whose content is not on disk yet.
    if (::fsync(fd.get()) != 0) return failed(Step::Sync, errno);
    // Closed by hand because some file systems report a failed write only here, and it must be
    // known before the rename.
    if (int e = fd.close(); e != 0) return failed(Step::Sync, e);
    if (options.on_step) options.on_step(false);
    if (options.before_rename)
        if (int e = options.before_rename(); e != 0) return failed(Step::Rename, e);
    if (::rename(options.temporary.c_str(), path.c_str()) != 0) return failed(Step::Rename, errno);
    if (options.on_step) options.on_step(true);
    std::filesystem::path dir = path.parent_path();
    // A bare name such as "a.json" has an empty parent path, which open would reject.
    if (dir.empty()) dir = ".";
    UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new content is in place; a directory that cannot be flushed only weakens the
    // guarantee against a power cut, so it is no failure of the write.
    if (dir_fd) ::fsync(dir_fd.get());
    return {};
}

}  // namespace common
