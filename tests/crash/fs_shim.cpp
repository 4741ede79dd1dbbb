// LD_PRELOAD shim for the kill harness's driver: counts every call that changes the file system
// below KESTRUM_FS_ROOT (creating, writing, flushing, renaming, deleting), so the driver can be
// killed at each of them, also inside a tree deletion and a config.json write.
//   KESTRUM_FS_ROOT=DIR   only calls on paths below DIR count
//   KESTRUM_FS_LIST=1     says "FSCALL N NAME" for each
//   KESTRUM_FS_PAUSE=N    at call N says "PAUSED fs:N" and waits to be killed (before the call)
//   KESTRUM_FS_SPACE=B    writes below DIR fail with ENOSPC once B bytes were written (a full disk
//                         where no small file system can be mounted; deletes give nothing back)
// The lines go to standard output with a raw system call, so they never pass through `write`.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Config {
    std::string root;
    bool list = false;
    long pause = 0;
    long long space = -1;
    Config() {
        if (const char* r = std::getenv("KESTRUM_FS_ROOT")) root = r;
        list = std::getenv("KESTRUM_FS_LIST") != nullptr;
        if (const char* p = std::getenv("KESTRUM_FS_PAUSE")) pause = std::atol(p);
        if (const char* s = std::getenv("KESTRUM_FS_SPACE")) space = std::atoll(s);
    }
};

const Config& config() {
    static const Config c;
    return c;
}

std::atomic<long> calls{0};
std::atomic<long long> written{0};

void say(const std::string& line) {
    std::string text = line + "\n";
    ::syscall(SYS_write, 1, text.data(), text.size());
}

std::string fd_path(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

std::string full_path(int dirfd, const char* path) {
    if (!path) return {};
    if (path[0] == '/') return path;
    std::string base;
    if (dirfd == AT_FDCWD) {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) base = cwd;
    } else {
        base = fd_path(dirfd);
    }
    return base + "/" + path;
}

bool below_root(const std::string& path) {
    const std::string& root = config().root;
    return !root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

// Counts the call when it touches the trial's tree; pauses there when told to.
void count(const char* name, const std::string& path) {
    if (!below_root(path)) return;
    const long n = ++calls;
    if (config().list) say("FSCALL " + std::to_string(n) + " " + name);
    if (n == config().pause) {
        say("PAUSED fs:" + std::to_string(n));
        for (;;) ::pause();
    }
}

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool changes(int flags) { return (flags & (O_CREAT | O_TRUNC | O_WRONLY | O_RDWR)) != 0; }

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    if (changes(flags)) count("open", full_path(AT_FDCWD, path));
    static auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    if (changes(flags)) count("open", full_path(AT_FDCWD, path));
    static auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    if (changes(flags)) count("openat", full_path(dirfd, path));
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(dirfd, path, flags, mode);
}
int mkdir(const char* path, mode_t mode) {
    count("mkdir", full_path(AT_FDCWD, path));
    static auto real = next<int (*)(const char*, mode_t)>("mkdir");
    return real(path, mode);
}
int unlink(const char* path) {
    count("unlink", full_path(AT_FDCWD, path));
    static auto real = next<int (*)(const char*)>("unlink");
    return real(path);
}
int unlinkat(int dirfd, const char* path, int flags) {
    count("unlinkat", full_path(dirfd, path));
    static auto real = next<int (*)(int, const char*, int)>("unlinkat");
    return real(dirfd, path, flags);
}
int rmdir(const char* path) {
    count("rmdir", full_path(AT_FDCWD, path));
    static auto real = next<int (*)(const char*)>("rmdir");
    return real(path);
}
int remove(const char* path) {
    count("remove", full_path(AT_FDCWD, path));
    static auto real = next<int (*)(const char*)>("remove");
    return real(path);
}
int rename(const char* from, const char* to) {
    count("rename", full_path(AT_FDCWD, from));
    static auto real = next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}
int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags) {
    count("renameat2", full_path(fromfd, from));
    static auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return real(fromfd, from, tofd, to, flags);
}
int link(const char* from, const char* to) {
    count("link", full_path(AT_FDCWD, to));
    static auto real = next<int (*)(const char*, const char*)>("link");
    return real(from, to);
}
int fsync(int fd) {
    if (fd > 2) count("fsync", fd_path(fd));
    static auto real = next<int (*)(int)>("fsync");
    return real(fd);
}
int syncfs(int fd) {
    count("syncfs", fd_path(fd));
    static auto real = next<int (*)(int)>("syncfs");
    return real(fd);
}
ssize_t write(int fd, const void* data, size_t size) {
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (fd <= 2) return real(fd, data, size);
    const std::string path = fd_path(fd);
    count("write", path);
    if (config().space >= 0 && below_root(path)) {
        if (written.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size) > config().space) {
            errno = ENOSPC;
            return -1;
        }
    }
    return real(fd, data, size);
}

}  // extern "C"
