// The AppImage runtime: this program's ELF bytes are followed by the squashfs image of the AppDir.
// It mounts the image read-only through FUSE (squashfuse's library) at a private folder, runs
// AppRun there and removes the mount when AppRun ends. Without a usable FUSE it extracts the image
// to a private folder instead. Options (first argument only):
//   --appimage-offset            prints where the image starts
//   --appimage-extract           writes the AppDir to ./squashfs-root
//   --appimage-extract-and-run   runs from an extracted copy (also APPIMAGE_EXTRACT_AND_RUN=1)
#define _GNU_SOURCE
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// squashfuse's config.h sets its own POSIX level; ours (GNU) is already in force.
#undef _POSIX_C_SOURCE
#include <ll.h>

extern char** environ;

static const char kName[] = "kestrum AppImage";

__attribute__((format(printf, 1, 2))) static void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "%s: ", kName);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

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

// The squashfs image's offset in `path`, checked by its magic.
static bool image_offset(const char* path, uint64_t* offset) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char magic[4];
    const bool ok = elf_end(fd, offset) && pread(fd, magic, sizeof magic, (off_t)*offset) == 4 &&
                    memcmp(magic, "hsqs", 4) == 0;
    close(fd);
    return ok;
}

// A new 0700 folder below $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp.
static bool private_dir(const char* prefix, char* out, size_t size) {
    const char* candidates[] = {getenv("XDG_RUNTIME_DIR"), getenv("TMPDIR"), "/tmp"};
    for (size_t i = 0; i < sizeof candidates / sizeof *candidates; ++i) {
        const char* base = candidates[i];
        if (!base || base[0] != '/' || access(base, W_OK | X_OK) != 0) continue;
        if (snprintf(out, size, "%s/%s.XXXXXX", base, prefix) >= (int)size) continue;
        if (mkdtemp(out)) return true;
    }
    return false;
}

static int remove_entry(const char* path, const struct stat* st, int type, struct FTW* ftw) {
    (void)st, (void)type, (void)ftw;
    return remove(path) == 0 ? 0 : (errno == ENOENT ? 0 : -1);
}

static void remove_tree(const char* dir) { nftw(dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT); }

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

// Signals that reach AppRun when they reach the runtime.
static const int kForwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

// Runs `dir`/AppRun with the environment of an AppImage and waits for it; signals to the runtime
// are passed on. The mask set here (all of kForwarded and SIGCHLD blocked) must be in force
// before any other thread starts. Returns the exit code to leave with.
static sigset_t waited;
static void block_signals(void) {
    sigemptyset(&waited);
    sigaddset(&waited, SIGCHLD);
    for (size_t i = 0; i < sizeof kForwarded / sizeof *kForwarded; ++i) sigaddset(&waited, kForwarded[i]);
    pthread_sigmask(SIG_BLOCK, &waited, NULL);
}

static int run_app(const char* dir, const char* self, int argc, char** argv) {
    char app_run[PATH_MAX];
    if (snprintf(app_run, sizeof app_run, "%s/AppRun", dir) >= (int)sizeof app_run) return 127;
    setenv("APPIMAGE", self, 1);
    setenv("APPDIR", dir, 1);
    setenv("ARGV0", argv[0], 1);
    // Vouches for APPIMAGE: the launcher accepts it only when this names its parent.
    char pid[24];
    snprintf(pid, sizeof pid, "%ld", (long)getpid());
    setenv("KESTRUM_APPIMAGE_RUNTIME_PID", pid, 1);

    char** args = calloc((size_t)argc + 1, sizeof *args);
    if (!args) return 127;
    args[0] = app_run;
    for (int i = 1; i < argc; ++i) args[i] = argv[i];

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
    while (true) {
        siginfo_t info;
        const int sig = sigwaitinfo(&waited, &info);
        if (sig < 0) continue;
        if (sig != SIGCHLD) {
            kill(child, sig);
            continue;
        }
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child && WIFEXITED(status)) return WEXITSTATUS(status);
        if (done == child && WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        if (done < 0 && errno != EINTR) return 127;
    }
}

static int extract_and_run(const char* self, uint64_t offset, int argc, char** argv) {
    char dir[PATH_MAX];
    if (!private_dir(".extract_kestrum", dir, sizeof dir)) {
        say("no private folder for the extracted image");
        return 127;
    }
    int code = 127;
    if (extract(self, offset, dir)) code = run_app(dir, self, argc, argv);
    remove_tree(dir);
    return code;
}

static void* serve(void* session) {
    fuse_session_loop(session);
    return NULL;
}

// Mounts the image and runs AppRun from it; false when FUSE cannot mount (nothing ran then).
static bool mount_and_run(const char* self, uint64_t offset, int argc, char** argv, int* code) {
    char dir[PATH_MAX];
    if (!private_dir(".mount_kestrum", dir, sizeof dir)) return false;
    sqfs_ll* ll = sqfs_ll_open(self, (size_t)offset);
    if (!ll) {
        rmdir(dir);
        return false;
    }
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

    char* options[] = {argv[0], "-o", "ro,nodev,nosuid,subtype=kestrum", NULL};
    struct fuse_args args = FUSE_ARGS_INIT(3, options);
    sqfs_ll_chan ch;
    if (sqfs_ll_mount(&ch, dir, &args, &ops, sizeof ops, ll) != SQFS_OK) {
        fuse_opt_free_args(&args);
        sqfs_ll_destroy(ll);
        free(ll);
        rmdir(dir);
        return false;
    }
    fuse_opt_free_args(&args);
    pthread_t server;
    if (pthread_create(&server, NULL, serve, ch.session) != 0) {
        sqfs_ll_unmount(&ch, dir);
        sqfs_ll_destroy(ll);
        free(ll);
        rmdir(dir);
        return false;
    }
    *code = run_app(dir, self, argc, argv);
    // Detaches the mount; the server ends once the last open file in it is closed.
    fuse_session_exit(ch.session);
    fuse_session_unmount(ch.session);
    rmdir(dir);
    pthread_join(server, NULL);
    fuse_session_destroy(ch.session);
    sqfs_ll_destroy(ll);
    free(ll);
    return true;
}

int main(int argc, char** argv) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        say("cannot find its own file");
        return 127;
    }
    self[n] = '\0';
    uint64_t offset = 0;
    if (!image_offset(self, &offset)) {
        say("no squashfs image after the program in %s", self);
        return 127;
    }

    const char* option = argc > 1 && strncmp(argv[1], "--appimage-", 11) == 0 ? argv[1] : NULL;
    if (option && strcmp(option, "--appimage-offset") == 0) {
        printf("%llu\n", (unsigned long long)offset);
        return 0;
    }
    if (option && strcmp(option, "--appimage-extract") == 0) {
        // Never into an existing tree: its links could lead the writes elsewhere.
        if (mkdir("squashfs-root", 0755) != 0) {
            say("cannot create %s: %s", "squashfs-root", strerror(errno));
            return 1;
        }
        return extract(self, offset, "squashfs-root") ? 0 : 1;
    }
    const char* by_env = getenv("APPIMAGE_EXTRACT_AND_RUN");
    const bool extract_run = (option && strcmp(option, "--appimage-extract-and-run") == 0) ||
                             (by_env && strcmp(by_env, "1") == 0);
    if (option && !extract_run) {
        say("unknown option %s", option);
        return 1;
    }
    if (option) {
        // AppRun sees the arguments after the option, under the name the runtime was started by.
        argv[1] = argv[0];
        ++argv;
        --argc;
    }

    block_signals();
    if (!extract_run) {
        int code = 0;
        if (mount_and_run(self, offset, argc, argv, &code)) return code;
        say("FUSE is not usable here: running from an extracted copy");
    }
    return extract_and_run(self, offset, argc, argv);
}
