#pragma once
// An owning file descriptor, whole-file reads and writes, and the durable replacement of a
// file (temporary file, fsync, rename, fsync of the directory).
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"

namespace common {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);
    // Closes now and gives close's errno (0 on success), for writes whose close can fail.
    int close();

private:
    int fd_ = -1;
};

// Every byte up to the end; the error is an errno value (EFBIG past `limit` bytes).
Result<std::string, int> read_all(int fd, std::size_t limit = std::string::npos);
// The whole text of an open regular file of at most `limit` bytes (it may grow while being read): a
// device never ends, a huge file would take all memory. The error is "not a regular file",
// "larger than N MiB" or the system's text.
Result<std::string, std::string> read_regular_file(int fd, std::size_t limit);
// Every byte of `data`, retrying short writes and EINTR; the error is an errno value.
Result<void, int> write_all(int fd, std::string_view data);
// A whole file (O_CLOEXEC); the error is an errno value.
Result<std::string, int> read_file(const std::filesystem::path& path);

// An exclusive advisory lock (flock) on the directory `dir`, held until the descriptor closes;
// waits while another process holds it. On a file system without locks: an empty descriptor.
// The error is an errno value.
Result<UniqueFd, int> lock_directory(const std::filesystem::path& dir);

// Why a durable write failed: the step and its errno.
struct WriteError {
    enum class Step { Open, Write, Sync, Rename } step;
    int error_number;
};

struct DurableWrite {
    std::filesystem::path temporary;  // beside the target, so the rename stays on one file system
    mode_t mode = 0666;               // before the umask; fchmod'ed when `exact_mode`
    bool exact_mode = false;
    bool refuse_link_or_directory = false;  // such a target fails at Open (ELOOP / EISDIR)
    // Test seam: runs with false once the temporary is complete, with true once it is renamed.
    std::function<void(bool renamed)> on_step{};
    // Runs once the temporary is complete; a non-zero errno stops the write before the rename.
    std::function<int()> before_rename{};
};

// Replaces `path` with `data` so that a crash at any point leaves either the old or the new
// file: `options.temporary` is written and flushed (fsync), renamed over `path`, and the
// directory is flushed so the rename itself survives. A temporary left by a crash or a failed
// rename is overwritten by the next write.
Result<void, WriteError> write_file_durably(const std::filesystem::path& path, std::string_view data,
                                            const DurableWrite& options);

}  // namespace common
