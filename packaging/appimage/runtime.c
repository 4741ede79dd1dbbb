// The AppImage runtime: this program's ELF bytes are followed by the squashfs image of the AppDir.
// It mounts the image read-only through FUSE (squashfuse's library) at a private folder, runs
// AppRun there and removes the mount when AppRun ends. Without a usable FUSE it extracts the image
// to a private folder instead. The first argument may be one of the options in kOptions.
//
// Each private folder is named after the runtime that made it (pid namespace, pid and start time),
// so that a later start can tell the leftovers of a runtime that was killed from the folders of one
// that still runs, and removes only the former.
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

// squashfuse's config.h sets its own POSIX level; ours (GNU) is already in force.
#undef _POSIX_C_SOURCE
#include <ll.h>
#include <squashfs_fs.h>

#ifndef KESTRUM_RUNTIME_VERSION
#define KESTRUM_RUNTIME_VERSION "unknown"
#endif

extern char** environ;

static const char kName[] = "kestrum AppImage";
static const char kMountPrefix[] = ".mount_kestrum";
static const char kExtractPrefix[] = ".extract_kestrum";

__attribute__((format(printf, 1, 2))) static void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "%s: ", kName);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

enum option_id { OPT_EXTRACT, OPT_EXTRACT_AND_RUN, OPT_HELP, OPT_MOUNT, OPT_OFFSET, OPT_VERSION };
static const struct {
    enum option_id id;
    const char* name;
    const char* help;
} kOptions[] = {
    {OPT_EXTRACT, "--appimage-extract", "write the AppDir to ./squashfs-root"},
    {OPT_EXTRACT_AND_RUN, "--appimage-extract-and-run",
     "run from an extracted copy instead of a mount (also APPIMAGE_EXTRACT_AND_RUN=1)"},
    {OPT_HELP, "--appimage-help", "list these options"},
    {OPT_MOUNT, "--appimage-mount", "mount the image, print its folder and wait until interrupted"},
    {OPT_OFFSET, "--appimage-offset", "print where the image starts in the file"},
    {OPT_VERSION, "--appimage-version", "print the runtime's version"},
};

static void list_options(FILE* to) {
    for (size_t i = 0; i < sizeof kOptions / sizeof *kOptions; ++i)
        fprintf(to, "  %-28s %s\n", kOptions[i].name, kOptions[i].help);
}

// --- The image ------------------------------------------------------------------------------

// The end of the ELF image: the furthest byte named by its headers, sections or segments.
static bool elf_end(int fd, uint64_t* end) {
    Elf64_Ehdr eh;
    if (pread(fd, &eh, sizeof eh, 0) != (ssize_t)sizeof eh) return false;
    if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return false;
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_phentsize != sizeof(Elf64_Phdr)) return false;
    uint64_t last = eh.e_shoff + (uint64_t)eh.e_shnum * eh.e_shentsize;
    const uint64_t ph_end = eh.e_phoff + (uint64_t)eh.e_phnum * eh.e_phentsize;
    if (ph_end > last) last = ph_end;
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        if (pread(fd, &sh, sizeof sh, (off_t)(eh.e_shoff + (uint64_t)i * sizeof sh)) != (ssize_t)sizeof sh)
            return false;
        if (sh.sh_type != SHT_NOBITS && sh.sh_offset + sh.sh_size > last) last = sh.sh_offset + sh.sh_size;
    }
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        if (pread(fd, &ph, sizeof ph, (off_t)(eh.e_phoff + (uint64_t)i * sizeof ph)) != (ssize_t)sizeof ph)
            return false;
        if (ph.p_offset + ph.p_filesz > last) last = ph.p_offset + ph.p_filesz;
    }
    *end = last;
    return true;
}

// Finds the squashfs image in `path` and checks that all of it is there and squashfuse reads it;
// says why not otherwise. The FUSE and extract paths then fail only for reasons of their own.
static bool open_image(const char* path, uint64_t* offset) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        say("cannot read %s: %s", path, strerror(errno));
        return false;
    }
    struct squashfs_super_block super;
    struct stat st;
    bool ok = false;
    if (fstat(fd, &st) != 0 || !elf_end(fd, offset))
        say("cannot read %s: its program part is damaged", path);
    else if (pread(fd, &super, sizeof super, (off_t)*offset) != (ssize_t)sizeof super ||
             memcmp(&super.s_magic, "hsqs", 4) != 0)
        say("no squashfs image after the program in %s", path);
    else if (super.bytes_used > (uint64_t)st.st_size - *offset)
        say("cannot read %s: the file is cut short (%llu of %llu bytes)", path, (unsigned long long)st.st_size,
            (unsigned long long)(*offset + super.bytes_used));
    else
        ok = true;
    close(fd);
    if (!ok) return false;
    sqfs fs;
    if (sqfs_open_image(&fs, path, (size_t)*offset) != SQFS_OK) {
        say("cannot read the squashfs image in %s", path);
        return false;
    }
    sqfs_destroy(&fs);
    return true;
}

static bool plain_name(const char* name) {
    return name[0] && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && !strchr(name, '/');
}

static bool extract_file(sqfs* fs, sqfs_inode* inode, const char* to) {
    const int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return false;
    static char buffer[1 << 16];
    bool ok = true;
    for (sqfs_off_t at = 0; ok && (uint64_t)at < inode->xtra.reg.file_size;) {
        sqfs_off_t n = sizeof buffer;
        if (sqfs_read_range(fs, inode, at, &n, buffer) != SQFS_OK || n <= 0) {
            ok = false;
            break;
        }
        for (sqfs_off_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer + done, (size_t)(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        at += n;
    }
    // Set-id bits are never carried over.
    if (fchmod(out, inode->base.mode & 0777) != 0) ok = false;
    if (close(out) != 0) ok = false;
    return ok;
}

// Writes the whole image below the existing folder `root`.
static bool extract(const char* self, uint64_t offset, const char* root) {
    sqfs fs;
    if (sqfs_open_image(&fs, self, (size_t)offset) != SQFS_OK) return false;
    sqfs_traverse trv;
    if (sqfs_traverse_open(&trv, &fs, sqfs_inode_root(&fs)) != SQFS_OK) {
        sqfs_destroy(&fs);
        return false;
    }
    bool ok = true;
    sqfs_err err = SQFS_OK;
    char to[PATH_MAX];
    while (ok && sqfs_traverse_next(&trv, &err)) {
        if (trv.dir_end) continue;
        const char* name = sqfs_dentry_name(&trv.entry);
        sqfs_inode inode;
        if (!plain_name(name) || snprintf(to, sizeof to, "%s/%s", root, trv.path) >= (int)sizeof to ||
            sqfs_inode_get(&fs, &inode, sqfs_dentry_inode(&trv.entry)) != SQFS_OK) {
            say("bad entry %s in the image", trv.path);
            ok = false;
            break;
        }
        switch (inode.base.inode_type) {
            case SQUASHFS_DIR_TYPE:
            case SQUASHFS_LDIR_TYPE:
                ok = mkdir(to, (inode.base.mode & 0777) | 0700) == 0;
                break;
            case SQUASHFS_REG_TYPE:
            case SQUASHFS_LREG_TYPE:
                ok = extract_file(&fs, &inode, to);
                break;
            case SQUASHFS_SYMLINK_TYPE:
            case SQUASHFS_LSYMLINK_TYPE: {
                char target[PATH_MAX];
                size_t size = sizeof target;
                ok = inode.xtra.symlink_size < sizeof target && sqfs_readlink(&fs, &inode, target, &size) == SQFS_OK &&
                     symlink(target, to) == 0;
                break;
            }
            default:  // devices, pipes and sockets have no place in an AppDir
                break;
        }
        if (!ok) say("cannot write %s: %s", to, strerror(errno));
    }
    if (err != SQFS_OK) ok = false;
    sqfs_traverse_close(&trv);
    sqfs_destroy(&fs);
    return ok;
}

// --- Private folders and what earlier runs left -----------------------------------------------

// The start time of process `pid` (clock ticks after boot) and whether it has ended but not yet
// been waited for (a zombie); false when it cannot be read.
static bool process_start(pid_t pid, unsigned long long* start, bool* ended) {
    char path[64], text[1024];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    // The name in parentheses may hold anything; the fields after it are plain: the state is
    // field 3, the start time field 22.
    const char* at = strrchr(text, ')');
    if (!at || at[1] != ' ') return false;
    *ended = at[2] == 'Z' || at[2] == 'X';
    for (int field = 2; at && field < 22; ++field) at = strchr(at + 1, ' ');
    if (!at) return false;
    char* end = NULL;
    errno = 0;
    *start = strtoull(at + 1, &end, 10);
    return errno == 0 && end != at + 1;
}

// What names this runtime: its pid namespace, pid and start time.
struct identity {
    unsigned long long ns, start;
    pid_t pid;
};
static bool own_identity(struct identity* id) {
    struct stat st;
    if (stat("/proc/self/ns/pid", &st) != 0) return false;
    id->ns = (unsigned long long)st.st_ino;
    id->pid = getpid();
    bool ended = false;
    return process_start(id->pid, &id->start, &ended);
}

// The folders that may hold private folders, in the order they are tried.
static size_t private_bases(const char* bases[3]) {
    const char* candidates[] = {getenv("XDG_RUNTIME_DIR"), getenv("TMPDIR"), "/tmp"};
    size_t n = 0;
    for (size_t i = 0; i < 3; ++i)
        if (candidates[i] && candidates[i][0] == '/' && access(candidates[i], W_OK | X_OK) == 0)
            bases[n++] = candidates[i];
    return n;
}

// A new 0700 folder "<prefix>.<ns>.<pid>.<start>.XXXXXX" in the first usable base.
static bool private_dir(const char* prefix, char* out, size_t size) {
    struct identity id = {0, 0, 0};
    own_identity(&id);  // unreadable: a name no later start takes for a leftover
    const char* bases[3];
    const size_t n = private_bases(bases);
    for (size_t i = 0; i < n; ++i) {
        if (snprintf(out, size, "%s/%s.%llu.%d.%llu.XXXXXX", bases[i], prefix, id.ns, (int)id.pid, id.start) >=
            (int)size)
            continue;
        if (mkdtemp(out)) return true;
    }
    return false;
}

static const char* number(const char* s, unsigned long long* value) {
    if (!isdigit((unsigned char)*s)) return NULL;
    char* end = NULL;
    errno = 0;
    *value = strtoull(s, &end, 10);
    return errno == 0 ? end : NULL;
}

// Whether `name` is exactly "<prefix>.<ns>.<pid>.<start>.XXXXXX"; fills `id`.
static bool private_name(const char* name, const char* prefix, struct identity* id) {
    const size_t len = strlen(prefix);
    if (strncmp(name, prefix, len) != 0 || name[len] != '.') return false;
    unsigned long long pid = 0;
    const char* at = number(name + len + 1, &id->ns);
    if (!at || *at != '.' || !(at = number(at + 1, &pid)) || *at != '.' || !(at = number(at + 1, &id->start)) ||
        *at != '.')
        return false;
    ++at;
    for (int i = 0; i < 6; ++i)
        if (!isalnum((unsigned char)at[i])) return false;
    if (at[6] != '\0' || pid == 0 || pid > INT_MAX) return false;
    id->pid = (pid_t)pid;
    return true;
}

// Gone for sure: no process of that pid, one started at another time, or it has ended (a zombie
// holds no mount and no file). Anything unclear counts as running.
static bool runtime_gone(const struct identity* id) {
    unsigned long long start = 0;
    bool ended = false;
    if (process_start(id->pid, &start, &ended)) return ended || start != id->start;
    return errno == ENOENT;
}

// Whether some process runs a program from below `dir`.
static bool running_from(const char* dir) {
    DIR* proc = opendir("/proc");
    if (!proc) return true;
    const size_t len = strlen(dir);
    bool found = false;
    for (struct dirent* e; !found && (e = readdir(proc));) {
        if (!isdigit((unsigned char)e->d_name[0])) continue;
        char link[300], exe[PATH_MAX];
        snprintf(link, sizeof link, "%s/exe", e->d_name);
        const ssize_t n = readlinkat(dirfd(proc), link, exe, sizeof exe - 1);
        if (n <= 0) continue;
        exe[n] = '\0';
        found = strncmp(exe, dir, len) == 0 && exe[len] == '/';
    }
    closedir(proc);
    return found;
}

// Turns a mountinfo field's octal escapes (\040 for a space) back into bytes, in place.
static void unescape(char* s) {
    char* to = s;
    for (const char* from = s; *from;) {
        if (from[0] == '\\' && from[1] >= '0' && from[1] <= '3' && from[2] >= '0' && from[2] <= '7' &&
            from[3] >= '0' && from[3] <= '7') {
            *to++ = (char)((from[1] - '0') * 64 + (from[2] - '0') * 8 + (from[3] - '0'));
            from += 4;
        } else {
            *to++ = *from++;
        }
    }
    *to = '\0';
}

enum mount_kind { NOT_MOUNTED, OUR_MOUNT, OTHER_MOUNT };

// What is mounted at `path`: nothing, only FUSE mounts of this runtime's kind by this user, or
// anything else.
static enum mount_kind mounted_at(const char* path) {
    FILE* in = fopen("/proc/self/mountinfo", "re");
    if (!in) return OTHER_MOUNT;
    char user[32];
    snprintf(user, sizeof user, "user_id=%u", (unsigned)getuid());
    enum mount_kind kind = NOT_MOUNTED;
    char* line = NULL;
    size_t cap = 0;
    while (getline(&line, &cap, in) > 0) {
        // id parent major:minor root mountpoint options [optional...] - type source super-options
        char* fields[5];
        char* save = NULL;
        char* token = strtok_r(line, " \n", &save);
        int n = 0;
        for (; token && n < 5; token = strtok_r(NULL, " \n", &save)) fields[n++] = token;
        if (n < 5) continue;
        unescape(fields[4]);
        if (strcmp(fields[4], path) != 0) continue;
        while (token && strcmp(token, "-") != 0) token = strtok_r(NULL, " \n", &save);
        const char* type = token ? strtok_r(NULL, " \n", &save) : NULL;
        const char* source = type ? strtok_r(NULL, " \n", &save) : NULL;
        char* super = source ? strtok_r(NULL, " \n", &save) : NULL;
        bool ours = type && strcmp(type, "fuse.kestrum") == 0 && super;
        if (ours) {
            ours = false;
            for (char* s = NULL, *opt = strtok_r(super, ",", &s); opt; opt = strtok_r(NULL, ",", &s))
                if (strcmp(opt, user) == 0) ours = true;
        }
        kind = ours && kind != OTHER_MOUNT ? OUR_MOUNT : OTHER_MOUNT;
    }
    free(line);
    fclose(in);
    return kind;
}

// Waits for `pid` alone; its exit code, or -1.
static int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Detaches a dead FUSE mount: directly where this user may, else through fusermount3.
static bool unmount_dead(const char* path) {
    if (umount2(path, MNT_DETACH | UMOUNT_NOFOLLOW) == 0) return true;
    const char* programs[] = {"/usr/bin/fusermount3", "/bin/fusermount3"};
    for (size_t i = 0; i < 2; ++i) {
        if (access(programs[i], X_OK) != 0) continue;
        char* args[] = {(char*)programs[i], "-u", "-z", "-q", "--", (char*)path, NULL};
        pid_t pid = -1;
        if (posix_spawn(&pid, programs[i], NULL, NULL, args, environ) != 0) return false;
        return wait_for(pid) == 0;
    }
    return false;
}

// Removes `name` in `parent` and everything below it, never following a link and never leaving
// the file system `dev`.
static bool remove_tree_at(int parent, const char* name, dev_t dev, int depth) {
    if (unlinkat(parent, name, 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR || depth > 64) return false;
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_dev != dev) {
        close(fd);
        return false;
    }
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool ok = true;
    for (struct dirent* e; (e = readdir(dir));)
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            ok = remove_tree_at(dirfd(dir), e->d_name, dev, depth + 1) && ok;
    closedir(dir);
    return ok && unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

static void remove_tree(const char* dir) {
    struct stat st;
    if (lstat(dir, &st) == 0 && S_ISDIR(st.st_mode)) remove_tree_at(AT_FDCWD, dir, st.st_dev, 0);
}

// One entry of a base folder: removed when it is a private folder of this user's that a runtime
// gone for sure left, and nothing is still mounted at it or runs from it.
static void remove_leftover(int base, const char* base_path, const struct stat* base_st, const char* name,
                            unsigned long long ns) {
    struct identity id;
    const bool mount = private_name(name, kMountPrefix, &id);
    if (!mount && !private_name(name, kExtractPrefix, &id)) return;
    if (id.ns != ns || !runtime_gone(&id)) return;
    char path[PATH_MAX];
    if (snprintf(path, sizeof path, "%s/%s", base_path, name) >= (int)sizeof path) return;
    const enum mount_kind kind = mounted_at(path);
    if (kind == OTHER_MOUNT || (kind == OUR_MOUNT && !mount)) return;
    if (kind == OUR_MOUNT) {
        // Only a dead mount goes: its server is gone ("Transport endpoint is not connected"). statfs
        // asks the server; a stat could be answered from the kernel's cache.
        struct statfs sf;
        if (statfs(path, &sf) == 0 || errno != ENOTCONN) return;
        if (!unmount_dead(path) || mounted_at(path) != NOT_MOUNTED) return;
    }
    struct stat st;
    if (fstatat(base, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        st.st_dev != base_st->st_dev)
        return;
    if (mount)
        unlinkat(base, name, AT_REMOVEDIR);  // a mount point of ours holds nothing of its own
    else if (!running_from(path))
        remove_tree_at(base, name, st.st_dev, 0);
}

static void remove_leftovers(void) {
    struct identity self;
    if (!own_identity(&self)) return;
    const char* bases[3];
    const size_t n = private_bases(bases);
    for (size_t i = 0; i < n; ++i) {
        // Paths as the kernel reports them in mountinfo and /proc/*/exe.
        char* real = realpath(bases[i], NULL);
        const int base = real ? open(real, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        DIR* dir = base >= 0 ? fdopendir(base) : NULL;
        struct stat st;
        if (dir && fstat(base, &st) == 0) {
            for (struct dirent* e; (e = readdir(dir));) remove_leftover(base, real, &st, e->d_name, self.ns);
        }
        if (dir)
            closedir(dir);
        else if (base >= 0)
            close(base);
        free(real);
    }
}

// --- Descriptors ------------------------------------------------------------------------------

// The descriptors the runtime was started with; all others are its own (the image, /dev/fuse, the
// socket that keeps fusermount3's auto_unmount watch) and must not reach AppRun: a copy there would
// keep a killed runtime's mount in place.
static int* inherited;
static size_t inherited_count;

static void for_each_fd(void (*each)(int fd)) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    for (struct dirent* e; (e = readdir(dir));) {
        if (!isdigit((unsigned char)e->d_name[0])) continue;
        const int fd = atoi(e->d_name);
        if (fd != dirfd(dir)) each(fd);
    }
    closedir(dir);
}

static void note_inherited(int fd) {
    int* grown = realloc(inherited, (inherited_count + 1) * sizeof *inherited);
    if (!grown) return;
    inherited = grown;
    inherited[inherited_count++] = fd;
}

static void close_own_on_exec(int fd) {
    for (size_t i = 0; i < inherited_count; ++i)
        if (inherited[i] == fd) return;
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// --- Signals and the child --------------------------------------------------------------------

// Signals that reach AppRun when they reach the runtime, unless they arrived ignored: those stay
// ignored, for AppRun too (as under nohup).
static const int kForwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};
static sigset_t waited;  // SIGCHLD and the forwarded signals

// Blocks SIGCHLD and the forwarded signals for sigwaitinfo; must run before any other thread starts.
static void block_signals(void) {
    sigemptyset(&waited);
    sigaddset(&waited, SIGCHLD);
    for (size_t i = 0; i < sizeof kForwarded / sizeof *kForwarded; ++i) {
        struct sigaction old;
        if (sigaction(kForwarded[i], NULL, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaddset(&waited, kForwarded[i]);
    }
    // An inherited SIG_IGN for SIGCHLD would reap children before their status is read.
    signal(SIGCHLD, SIG_DFL);
    pthread_sigmask(SIG_BLOCK, &waited, NULL);
}

// Reaps every child that has ended: after a restart in place, AppRun's earlier children are ours.
// Returns true once `child` has ended, with its exit code in `code`.
static bool reap(pid_t child, int* code) {
    bool ended = false;
    int status = 0;
    for (pid_t done; (done = waitpid(-1, &status, WNOHANG)) != 0;) {
        if (done < 0) {
            if (errno == EINTR) continue;
            if (!ended) *code = 127;
            return true;  // no child left: ours cannot still run
        }
        if (done == child) {
            ended = true;
            *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    return ended;
}

// Runs `dir`/AppRun with the environment of an AppImage and waits for it, passing signals on.
// Returns the exit code to leave with (128 + the signal when one ended AppRun).
static int run_app(const char* dir, const char* self, const char* owd, int argc, char** argv) {
    char app_run[PATH_MAX];
    if (snprintf(app_run, sizeof app_run, "%s/AppRun", dir) >= (int)sizeof app_run) return 127;
    setenv("APPIMAGE", self, 1);
    setenv("APPDIR", dir, 1);
    setenv("ARGV0", argv[0], 1);
    // Vouches for APPIMAGE: the launcher accepts it only when this names its parent.
    char pid[24];
    snprintf(pid, sizeof pid, "%ld", (long)getpid());
    setenv("KESTRUM_APPIMAGE_RUNTIME_PID", pid, 1);
    if (owd)
        setenv("OWD", owd, 1);
    else
        unsetenv("OWD");

    char** args = calloc((size_t)argc + 1, sizeof *args);
    if (!args) return 127;
    args[0] = app_run;
    for (int i = 1; i < argc; ++i) args[i] = argv[i];

    for_each_fd(close_own_on_exec);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &waited);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, app_run, NULL, &attr, args, environ);
    posix_spawnattr_destroy(&attr);
    free(args);
    if (spawned != 0) {
        say("cannot start %s: %s", app_run, strerror(spawned));
        return 127;
    }
    // Children that ended before SIGCHLD was blocked sent their signal to no one.
    int code = 0;
    if (reap(child, &code)) return code;
    while (true) {
        siginfo_t info;
        const int sig = sigwaitinfo(&waited, &info);
        if (sig < 0) continue;
        if (sig != SIGCHLD)
            kill(child, sig);
        else if (reap(child, &code))
            return code;
    }
}

// Waits for a forwarded signal (reaping children meanwhile).
static void wait_for_signal(void) {
    while (waitpid(-1, NULL, WNOHANG) > 0) {
    }
    while (true) {
        siginfo_t info;
        const int sig = sigwaitinfo(&waited, &info);
        if (sig < 0) continue;
        if (sig != SIGCHLD) return;
        while (waitpid(-1, NULL, WNOHANG) > 0) {
        }
    }
}

static int extract_and_run(const char* self, uint64_t offset, const char* owd, int argc, char** argv) {
    char dir[PATH_MAX];
    if (!private_dir(kExtractPrefix, dir, sizeof dir)) {
        say("no private folder for the extracted image");
        return 127;
    }
    int code = 127;
    if (extract(self, offset, dir)) code = run_app(dir, self, owd, argc, argv);
    remove_tree(dir);
    return code;
}

// --- The FUSE mount ---------------------------------------------------------------------------

struct mount {
    char dir[PATH_MAX];
    sqfs_ll* ll;
    sqfs_ll_chan ch;
    pthread_t server;
};

static void* serve(void* session) {
    fuse_session_loop(session);
    return NULL;
}

static bool try_mount(struct mount* m, const char* argv0, const char* options) {
    struct fuse_lowlevel_ops ops;
    memset(&ops, 0, sizeof ops);
    ops.getattr = sqfs_ll_op_getattr;
    ops.opendir = sqfs_ll_op_opendir;
    ops.releasedir = sqfs_ll_op_releasedir;
    ops.readdir = sqfs_ll_op_readdir;
    ops.lookup = sqfs_ll_op_lookup;
    ops.open = sqfs_ll_op_open;
    ops.create = sqfs_ll_op_create;
    ops.release = sqfs_ll_op_release;
    ops.read = sqfs_ll_op_read;
    ops.readlink = sqfs_ll_op_readlink;
    ops.listxattr = sqfs_ll_op_listxattr;
    ops.getxattr = sqfs_ll_op_getxattr;
    ops.forget = sqfs_ll_op_forget;
    ops.statfs = stfs_ll_op_statfs;
    char* argv[] = {(char*)argv0, "-o", (char*)options, NULL};
    struct fuse_args args = FUSE_ARGS_INIT(3, argv);
    const bool ok = sqfs_ll_mount(&m->ch, m->dir, &args, &ops, sizeof ops, m->ll) == SQFS_OK;
    fuse_opt_free_args(&args);
    return ok;
}

// Mounts the image at a new private folder; false when FUSE cannot mount it.
static bool mount_image(const char* self, uint64_t offset, const char* argv0, struct mount* m) {
    if (!private_dir(kMountPrefix, m->dir, sizeof m->dir)) return false;
    m->ll = sqfs_ll_open(self, (size_t)offset);
    if (!m->ll) {
        rmdir(m->dir);
        return false;
    }
    // auto_unmount: fusermount3 removes the mount when the runtime dies without unmounting. Without
    // fusermount3 a direct mount is tried; a later start removes it if the runtime is killed.
    bool mounted = try_mount(m, argv0, "ro,nodev,nosuid,subtype=kestrum,auto_unmount") ||
                   try_mount(m, argv0, "ro,nodev,nosuid,subtype=kestrum");
    if (mounted && pthread_create(&m->server, NULL, serve, m->ch.session) != 0) {
        sqfs_ll_unmount(&m->ch, m->dir);
        mounted = false;
    }
    if (!mounted) {
        sqfs_ll_destroy(m->ll);
        free(m->ll);
        rmdir(m->dir);
    }
    return mounted;
}

static void unmount_image(struct mount* m) {
    // Detaches the mount; the server ends once the last open file in it is closed.
    fuse_session_exit(m->ch.session);
    fuse_session_unmount(m->ch.session);
    rmdir(m->dir);
    pthread_join(m->server, NULL);
    fuse_session_destroy(m->ch.session);
    sqfs_ll_destroy(m->ll);
    free(m->ll);
}

// --- Start ------------------------------------------------------------------------------------

int main(int argc, char** argv) {
    for_each_fd(note_inherited);
    const char* arg = argc > 1 && strncmp(argv[1], "--appimage-", 11) == 0 ? argv[1] : NULL;
    int option = -1;
    for (size_t i = 0; arg && i < sizeof kOptions / sizeof *kOptions; ++i)
        if (strcmp(arg, kOptions[i].name) == 0) option = (int)kOptions[i].id;
    if (arg && option < 0) {
        say("unknown option %s; the options are:", arg);
        list_options(stderr);
        return 1;
    }
    if (option == OPT_HELP) {
        printf("The runtime of this AppImage runs the application inside it. Options (first argument only):\n");
        list_options(stdout);
        return 0;
    }
    if (option == OPT_VERSION) {
        printf("%s\n", KESTRUM_RUNTIME_VERSION);
        return 0;
    }

    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        say("cannot find its own file");
        return 127;
    }
    self[n] = '\0';
    uint64_t offset = 0;
    if (!open_image(self, &offset)) return 127;

    if (option == OPT_OFFSET) {
        printf("%llu\n", (unsigned long long)offset);
        return 0;
    }
    if (option == OPT_EXTRACT) {
        // Never into an existing tree: its links could lead the writes elsewhere.
        if (mkdir("squashfs-root", 0755) != 0) {
            say("cannot create %s: %s", "squashfs-root", strerror(errno));
            return 1;
        }
        return extract(self, offset, "squashfs-root") ? 0 : 1;
    }

    remove_leftovers();
    block_signals();
    if (option == OPT_MOUNT) {
        struct mount m;
        if (!mount_image(self, offset, argv[0], &m)) {
            say("cannot mount the image: FUSE is not usable here");
            return 1;
        }
        printf("%s\n", m.dir);
        fflush(stdout);
        wait_for_signal();
        unmount_image(&m);
        return 0;
    }

    const char* by_env = getenv("APPIMAGE_EXTRACT_AND_RUN");
    const bool extract_run = option == OPT_EXTRACT_AND_RUN || (by_env && strcmp(by_env, "1") == 0);
    if (option >= 0) {
        // AppRun sees the arguments after the option, under the name the runtime was started by.
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    char* owd = getcwd(NULL, 0);
    int code = 127;
    struct mount m;
    if (!extract_run && mount_image(self, offset, argv[0], &m)) {
        code = run_app(m.dir, self, owd, argc, argv);
        unmount_image(&m);
    } else {
        if (!extract_run) say("FUSE is not usable here: running from an extracted copy");
        code = extract_and_run(self, offset, owd, argc, argv);
    }
    free(owd);
    return code;
}
