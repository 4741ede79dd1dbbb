// The launcher's AppImage under Xvfb: it starts through FUSE and from an extracted copy (asked
// for, or because FUSE cannot mount), from a path with spaces, reports "appimage" and leaves no
// mount or folder behind once it quits or is stopped; its extracted AppDir is complete and valid.
// Last, the self-update of a real AppImage: a signed newer AppImage replaces the running file and
// the launcher restarts in place into the new version; refused releases leave the file as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "update/update_fixture.hpp"
#include "update/launcher_window.hpp"

namespace {

using namespace harness;
namespace fs = std::filesystem;
using update_fixture::read_file;
using update_fixture::write_file;

// Gives the command's exit code, or -1 when the shell could not be started or ended by a signal.
// No test expects -1, so both cases fail a check for 0 or 127. A check for "not 0" accepts them as
// well.
int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The single quotes keep spaces and shell characters in a path as they are. A path that holds a
// single quote itself would end the quoting early, so test paths must not contain one.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The kernel keeps this list per thread. Reading the task whose id equals the pid gives the
// children that the process's main thread started, and not those of its other threads.
std::vector<pid_t> children_of(pid_t pid) {
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    std::vector<pid_t> found;
    for (pid_t child; in >> child;) found.push_back(child);
    return found;
}

// Empty when the link cannot be read, above all when the process is gone or is a zombie. The tests
// use the empty name as the sign that a process has ended.
std::string exe_name(pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename().string();
}

// Watches the runtime from outside: /proc tells which processes and mounts exist, and the folder
// home_/run shows what the runtime created. The helpers look once and do not wait, so a caller
// first waits for the state it wants to check.
class AppImage : public update_fixture::LauncherWindow {
protected:
    // A copy of `image` at `name` below the test home, as a user would keep it.
    fs::path placed(const std::string& image, const std::string& name) {
        // The mode is set explicitly, so the copy can be run whatever mode the built image has. A
        // test that needs other bits changes them afterwards.
        const fs::path copy = home_ / name;
        fs::create_directories(copy.parent_path());
        fs::copy_file(image, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms(0755));
        return copy;
    }
    // FUSE mounts below the private runtime folder, where the runtime mounts.
    std::vector<std::string> mounts() const {
        // The mount point is the second field, with a space before it. The search text "
        // <home>/run/" therefore matches mounts below the folder, but neither the folder itself
        // nor a neighbour such as "run2".
        std::ifstream in("/proc/self/mounts");
        std::vector<std::string> found;
        for (std::string line; std::getline(in, line);)
            if (line.find(" " + (home_ / "run").string() + "/") != std::string::npos) found.push_back(line);
        return found;
    }
    // What the runtime made in the private runtime folder.
    std::vector<std::string> runtime_folders() const {
        // Both prefixes count: ".mount_" for a FUSE mount point and ".extract_" for an unpacked
        // copy. Other entries in the folder are ignored, so they do not disturb the counts in the
        // tests.
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(home_ / "run")) {
            const std::string name = e.path().filename().string();
            if (name.starts_with(".mount_") || name.starts_with(".extract_")) found.push_back(name);
        }
        return found;
    }
    // The launcher that the runtime `runtime` started (with FUSE, fusermount3 is its child too,
    // keeping watch for auto_unmount).
    static pid_t launcher_of(pid_t runtime) {
        // Gives -1 when no child runs the launcher's program. Callers must check for that before
        // they build a /proc path or send a signal, since kill with -1 would reach every process
        // the user may signal.
        for (pid_t child : children_of(runtime))
            if (exe_name(child) == "kestrum") return child;
        return -1;
    }
    ::testing::AssertionResult nothing_left() {
        // Mounts come first because a mounted folder would also show up in the second check, and
        // "still mounted" is the more exact message. Call it after the runtime has been waited
        // for, as cleaning up is part of the runtime's ending.
        if (!mounts().empty()) return ::testing::AssertionFailure() << "still mounted: " << mounts().front();
        if (!runtime_folders().empty()) return ::testing::AssertionFailure() << "left: " << runtime_folders().front();
        return ::testing::AssertionSuccess();
    }
};

TEST_F(AppImage, StartsThroughFuseOrExtractedReportsAppimageAndLeavesNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> wrapper;  // runs the AppImage (unshare: FUSE cannot mount)
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        // True expects one FUSE mount, false expects none and an unpacked copy instead. Either way
        // exactly one folder appears in home_/run.
        bool mounted;
        bool quit;  // app_quit, else SIGTERM to the runtime
    };
    // The five cases cover the mount, the two ways to ask for extraction and the fallback to it.
    // Both ways of ending, app_quit and SIGTERM, occur with a mount and with an extracted copy,
    // because cleaning up differs between the two.
    const std::vector<Case> cases = {
        {"FUSE, path with spaces, app_quit", {}, {}, {}, true, true},
        {"FUSE, SIGTERM", {}, {}, {}, true, false},
        {"--appimage-extract-and-run, app_quit", {}, {"--appimage-extract-and-run"}, {}, false, true},
        {"APPIMAGE_EXTRACT_AND_RUN=1, SIGTERM", {}, {}, {{"APPIMAGE_EXTRACT_AND_RUN", "1"}}, false, false},
        {"no usable FUSE, SIGTERM", {"/usr/bin/unshare", "--user", "--map-root-user"}, {}, {}, false, false},
    };
    const fs::path image = placed(KESTRUM_APPIMAGE, "Meine Spiele/Kestrum Launcher.AppImage");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [k, v] : c.env) env_[k] = v;
        // The wrapper goes first, then the image, then its arguments. Without a wrapper the image
        // itself is the program. unshare replaces itself with the image, so app_ is the runtime's
        // pid in either case.
        std::vector<std::string> argv = c.wrapper;
        argv.push_back(image.string());
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ASSERT_NO_FATAL_FAILURE(start_app(argv.front(), {argv.begin() + 1, argv.end()}));
        ASSERT_NO_FATAL_FAILURE(attach());
        EXPECT_EQ(install_kind(), "appimage");
        EXPECT_EQ(mounts().size(), c.mounted ? 1u : 0u) << launcher_stderr();
        // Fatal on purpose: the lines below take the first folder, which must exist and be the one
        // that belongs to this start.
        ASSERT_EQ(runtime_folders().size(), 1u);
        // The launcher runs from the mount or the extracted copy and knows the AppImage's path.
        const fs::path appdir = home_ / "run" / runtime_folders().front();
        const pid_t launcher = launcher_of(app_);
        ASSERT_GT(launcher, 0);
        const std::string proc = "/proc/" + std::to_string(launcher);
        EXPECT_EQ(fs::read_symlink(proc + "/exe"), appdir / "usr/bin/kestrum");
        // The entries in environ are separated by zero bytes, with none before the first. The one
        // put in front lets the search ask for zero byte, entry, zero byte, which matches whole
        // entries: "APPDIR=/a" is then not found in "APPDIR=/ab" or "OLD_APPDIR=/a".
        const std::string environ = std::string(1, '\0') + read_file(proc + "/environ");
        for (const std::string& var : {"APPIMAGE=" + image.string(), "APPDIR=" + appdir.string(), "ARGV0=" + image.string()})
            EXPECT_NE(environ.find(std::string(1, '\0') + var + '\0'), std::string::npos) << var;
        if (c.mounted && c.quit) screenshot_window("appimage-fuse.png");

        if (c.quit)
            invoke("app_quit");
        else
            kill(app_, SIGTERM);
        stop(driver_);
        // The runtime passes SIGTERM on; the launcher leaves on it as on a quit, and the runtime
        // ends with the launcher's code.
        EXPECT_EQ(wait_exit(app_, 20s), std::optional<int>(0));
        // The exit has been collected, so the number no longer belongs to this test and the kernel
        // may give it to another process.
        app_ = -1;
        EXPECT_TRUE(nothing_left());
        // env_ lives as long as the test. A variable left in it would make the following case
        // extract as well, whatever that case wants to try.
        for (const auto& [k, v] : c.env) env_.erase(k);
    }
    // The case without usable FUSE runs last, so its message is in the log here. Keep it last when
    // adding cases.
    const std::string log = launcher_stderr();
    EXPECT_NE(log.find("FUSE is not usable here: running from an extracted copy"), std::string::npos) << log;
}

TEST_F(AppImage, ExtractsAValidAppDirAndTellsTheImageOffset) {
    const fs::path image = placed(KESTRUM_APPIMAGE, "Kestrum.AppImage");
    const fs::path out = home_ / "out";
    fs::create_directories(out);
    // The runtime unpacks into squashfs-root in the current folder, hence the cd. All of the
    // test's reads go to that tree.
    ASSERT_EQ(run("cd " + quoted(out) + " && " + quoted(image) + " --appimage-extract"), 0);
    const fs::path root = out / "squashfs-root";
    for (const char* desktop : {"kestrum.desktop", "usr/share/applications/kestrum.desktop"})
        EXPECT_EQ(run("desktop-file-validate " + quoted(root / desktop)), 0) << desktop;
    // read_symlink gives the link's own text. It must be relative, or the link would point out of
    // the tree once the AppDir lies somewhere else.
    EXPECT_EQ(fs::read_symlink(root / "AppRun"), "usr/bin/kestrum");
    // status follows the link, so this looks at the execute bit of usr/bin/kestrum.
    EXPECT_EQ(fs::status(root / "AppRun").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // The length of 28 counts the 27 visible characters and the zero byte after "APP". Without it
    // the string would stop before that byte, and a longer kind that begins with "APP" would match
    // too.
    EXPECT_NE(read_file(root / "usr/bin/kestrum").find(std::string("KESTRUM_PACKAGE_KIND_V1:APP\0", 28)),
              std::string::npos);
    for (const char* icon : {"kestrum.png", ".DirIcon", "usr/share/icons/hicolor/256x256/apps/kestrum.png",
                             "usr/share/icons/hicolor/scalable/apps/kestrum.svg"})
        EXPECT_TRUE(fs::is_regular_file(root / icon)) << icon;

    // An existing tree is never written into.
    write_file(root / "kestrum.desktop", "mine");
    EXPECT_NE(run("cd " + quoted(out) + " && " + quoted(image) + " --appimage-extract 2>/dev/null"), 0);
    EXPECT_EQ(read_file(root / "kestrum.desktop"), "mine");
    // An unknown --appimage- option has to fail. Were it passed on, the launcher would start here
    // and the command would not return until it quit.
    EXPECT_NE(run(quoted(image) + " --appimage-unknown 2>/dev/null"), 0);

    // The offset names the squashfs image after the runtime, as Debian's unsquashfs reads it too.
    const fs::path offset_file = home_ / "offset";
    ASSERT_EQ(run(quoted(image) + " --appimage-offset > " + quoted(offset_file)), 0);
    const std::string offset = read_file(offset_file);
    // regex_match must cover the whole output: one decimal number without a leading zero, then one
    // newline. That is why the last character can be cut off below to give the bare number.
    ASSERT_TRUE(std::regex_match(offset, std::regex("[1-9][0-9]*\n"))) << offset;
    const std::string bytes = read_file(image);
    // "hsqs" is the magic number at the start of a little-endian squashfs image. Finding it at the
    // printed offset shows that the number is exact to the byte.
    EXPECT_EQ(bytes.substr(std::stoul(offset), 4), "hsqs");
    // Bytes 8 to 10 of the file mark a type 2 AppImage: "AI" and the number 2. They lie in the
    // padding of the ELF identification, so the file still runs as a normal program.
    EXPECT_EQ(bytes.substr(8, 3), std::string("AI\x02", 3));
    // The pipe's exit code is that of grep, so 0 means the listing holds exactly this line. With
    // -x a longer path that merely contains the text does not count.
    EXPECT_EQ(run("unsquashfs -o " + offset.substr(0, offset.size() - 1) + " -l " + quoted(image) +
                  " | grep -qx 'squashfs-root/usr/bin/kestrum'"),
              0);

    // The runtime without its image refuses to start anything.
    const fs::path bare = home_ / "bare.AppImage";
    // The bytes before the offset are the runtime alone, a complete program with no image after
    // it. It must end with 127 and not act as if it had started an application.
    write_file(bare, bytes.substr(0, std::stoul(offset)));
    fs::permissions(bare, fs::perms(0755));
    EXPECT_EQ(run(quoted(bare) + " 2>/dev/null"), 127);
}

// The inode tells a replaced file from an untouched or rewritten one: writing into a file keeps
// its number, while a new file moved to the same path brings its own. Both fields are 0 when there
// is no file.
struct FileId {
    ino_t inode = 0;
    mode_t mode = 0;
};
// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky: a
// regular file's 0100750 becomes 0750.
FileId file_id(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return {};
    return {st.st_ino, static_cast<mode_t>(st.st_mode & 07777)};
}

// Run from an extracted AppDir (as on a machine without FUSE) by a shell that another AppImage
// started: $APPIMAGE names that other file, which no runtime of ours vouches for. The launcher is
// then no AppImage install: it offers the download page, refuses the page's update call, and the
// other file stays as it was, although a genuinely signed release is on offer.
TEST_F(AppImage, ExtractedAppRunNeverUpdatesAForeignAppImage) {
    update_fixture::Releases releases(home_);
    ASSERT_TRUE(releases.ok());
    update_fixture::Server& server = *releases.server;
    const update_fixture::KeyPair& keys = releases.keys;
    use_releases(releases);
    // A version of the longest readable length (64 characters), so the heading must wrap.
    const std::string version = "99.0.0-" + std::string(57, 'a');
    ASSERT_EQ(version.size(), 64u);
    const fs::path release = home_ / "release" / ("kestrum-client_" + version + "_x86_64.AppImage");
    fs::create_directories(release.parent_path());
    // The release is a real AppImage with a matching signature, so a refusal cannot come from a
    // bad download. It has to come from the kind of install.
    fs::copy_file(KESTRUM_APPIMAGE, release);
    server.set_package("kestrum.AppImage", {read_file(release)});
    server.set_manifest(Json{{"version", version},
                             {"platforms",
                              {{"linux-x86_64-appimage",
                                {{"url", server.package_url("kestrum.AppImage")},
                                 {"signature", update_fixture::base64(keys.sign(release))}}}}}}
                           .dump());

    const fs::path out = home_ / "out";
    fs::create_directories(out);
    const fs::path image = placed(KESTRUM_UPDATE_APPIMAGE, "Kestrum.AppImage");
    ASSERT_EQ(run("cd " + quoted(out) + " && " + quoted(image) + " --appimage-extract >/dev/null"), 0);
    const fs::path app_run = out / "squashfs-root" / "AppRun";
    // A second AppImage in a folder of its own plays the other application. That folder holds
    // nothing else, so a count of its entries later shows any file put beside it.
    const fs::path foreign = placed(KESTRUM_APPIMAGE, "Andere/Other Application.AppImage");
    // Contents and inode are both kept: the contents show a write into the file, the inode shows a
    // replacement even by identical bytes.
    const std::string before = read_file(foreign);
    const FileId id = file_id(foreign);

    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
    };
    const std::vector<Case> cases = {
        {"as the other application's runtime leaves it", {}},
        // A runtime variable naming the launcher's parent, whose program is not the file.
        {"a runtime variable naming the parent", {{"KESTRUM_APPIMAGE_RUNTIME_PID", std::to_string(::getpid())}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env_["APPIMAGE"] = foreign.string();
        env_["APPDIR"] = "/tmp/.mount_Other";
        env_["ARGV0"] = foreign.string();
        for (const auto& [k, v] : c.env) env_[k] = v;
        // AppRun leads straight to the launcher's program, so no runtime stands in between and
        // app_ is the launcher itself.
        ASSERT_NO_FATAL_FAILURE(start_app(app_run.string()));
        ASSERT_NO_FATAL_FAILURE(attach());
        EXPECT_EQ(install_kind(), "other");
        ASSERT_TRUE(wait_page("document.querySelector('#update-title')", 20s));
        // Waiting for this button first makes the next check meaningful: by then the dialog's
        // buttons are drawn, and a missing update button is not just one that has yet to appear.
        EXPECT_TRUE(element(button("Download-Seite öffnen"), 5s).has_value());
        EXPECT_FALSE(holds("[...document.querySelectorAll('button')].some(b => b.textContent.includes('Jetzt aktualisieren'))"));
        // scrollWidth grows beyond clientWidth when the content does not fit. Equal values mean
        // the long version was wrapped.
        EXPECT_TRUE(holds("(h => h.scrollWidth <= h.clientWidth)(document.querySelector('#update-title'))"))
            << "the heading is wider than the dialog";
        if (c.env.empty()) screenshot_window("appimage-foreign-update-dialog.png");
        // Calls the shell directly, past the page that shows no such button. The refusal must
        // therefore come from the shell, and the request count below shows that it comes before
        // any download.
        EXPECT_EQ(invoke("shell:updater.download_and_install"),
                  (Json{{"err", "Diese Installation aktualisiert sich nicht selbst"}}));
        EXPECT_EQ(server.package_requests(), 0);
        EXPECT_EQ(file_id(foreign).inode, id.inode);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both files, whole binaries,
        // when they differ.
        EXPECT_TRUE(read_file(foreign) == before) << "the other application's file changed";
        // One entry means that nothing, such as a partly written download, was left beside the
        // other application's file.
        EXPECT_EQ(std::distance(fs::directory_iterator(foreign.parent_path()), fs::directory_iterator()), 1);
        invoke("app_quit");
        stop(driver_);
        EXPECT_EQ(wait_exit(app_, 20s), std::optional<int>(0));
        app_ = -1;
        for (const auto& [k, v] : c.env) env_.erase(k);
    }
}

// Three offers go to one installed file: a package of another kind, a tampered AppImage and the
// genuine one. The first two must leave inode, bytes and folder untouched. The launcher that
// refused the second is kept running and then takes the third, which also shows that a failed
// update can be tried again.
TEST_F(AppImage, SelfUpdateReplacesTheRunningFileAndRestartsIntoTheNewVersion) {
    const char* next = std::getenv("KESTRUM_NEXT_APPIMAGE");
    if (!next || !*next) GTEST_SKIP() << "KESTRUM_NEXT_APPIMAGE names no AppImage of a newer build";
    std::smatch m;
    // The match results point into this string, so it needs a name and must outlive them;
    // regex_match takes no temporary here. For "kestrum-client_1.2.3_x86_64.AppImage" the group
    // gives "1.2.3".
    const std::string next_name = fs::path(next).filename().string();
    ASSERT_TRUE(std::regex_match(next_name, m, std::regex("kestrum-client_(.+)_x86_64\\.AppImage"))) << next;
    const std::string next_version = m[1];
    // With equal versions the launcher would see no update, and the version check after the
    // restart could not tell the new program from the old one.
    ASSERT_NE(next_version, KESTRUM_APPIMAGE_VERSION);

    update_fixture::Releases releases(home_);
    ASSERT_TRUE(releases.ok());
    update_fixture::Server& server = *releases.server;
    const update_fixture::KeyPair& keys = releases.keys;
    use_releases(releases);

    const fs::path release = home_ / "release" / next_name;
    fs::create_directories(release.parent_path());
    fs::copy_file(next, release);
    const std::string newer = read_file(release);
    // The text given to sign names the release file. The package below is signed in the same way
    // under its own .deb name, so both signatures fit their files.
    const std::string signature = keys.sign(release, "timestamp:1766750000\tfile:" + next_name);
    // A genuine, signed Debian package of the same version: another kind than this install.
    const fs::path deb = home_ / "release" / ("kestrum-client_" + next_version + "_amd64.deb");
    // 1 MiB of one letter. No real package is needed, since these bytes must be refused and never
    // installed.
    write_file(deb, std::string(1 << 20, 'd'));
    const std::string deb_signature = keys.sign(deb, "timestamp:1766750000\tfile:" + deb.filename().string());
    // Publishes whatever signature and size it is given under the AppImage's platform key. The
    // caller can thus offer one kind of file as another. The version carries a leading "v" here,
    // while the updated launcher is expected to report it without one.
    auto offer = [&](const std::string& sig, std::size_t size) {
        server.set_manifest(Json{{"version", "v" + next_version},
                                 {"notes", "* Neu"},
                                 {"date", "2026-12-20T10:00:00Z"},
                                 {"platforms",
                                  {{"linux-x86_64-appimage",
                                    {{"url", server.package_url("kestrum.AppImage")},
                                     {"signature", update_fixture::base64(sig)},
                                     {"size", size}}}}}}
                               .dump());
    };

    const fs::path installed = placed(KESTRUM_UPDATE_APPIMAGE, "Meine Spiele/Kestrum.AppImage");
    // Differs from the 0755 that placed sets, so the mode check after the update can tell bits
    // taken over from the old file from a fixed default. It must come before the file's state is
    // recorded.
    fs::permissions(installed, fs::perms(0750));
    const std::string older = read_file(installed);
    const FileId before = file_id(installed);
    // Checks that a refused update left no trace: same inode, same bytes and no other file in the
    // folder. The message's strays.front() is evaluated only when the check fails, and then the
    // list is not empty.
    auto unchanged = [&](const char* why) {
        EXPECT_EQ(file_id(installed).inode, before.inode) << why;
        EXPECT_TRUE(read_file(installed) == older) << why << ": the AppImage changed";
        std::vector<std::string> strays;
        for (const auto& e : fs::directory_iterator(installed.parent_path()))
            if (e.path() != installed) strays.push_back(e.path().filename().string());
        EXPECT_TRUE(strays.empty()) << why << ": left " << strays.front();
    };
    // Needs a launcher that is started and attached. It presses the update button, waits for the
    // error and then checks the file. A failed ASSERT leaves just this lambda, so callers wrap it
    // in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    auto refused = [&](const char* why) {
        ASSERT_TRUE(wait_page("document.querySelector('#update-title')", 20s));
        ASSERT_TRUE(click(button("Jetzt aktualisieren")));
        ASSERT_TRUE(wait_page("document.querySelector('.update-error')", 30s)) << why;
        EXPECT_TRUE(text_of(".update-error").starts_with("Update fehlgeschlagen")) << text_of(".update-error");
        unchanged(why);
    };

    // The Debian package, signed as what it is, offered as the AppImage: refused.
    offer(deb_signature, fs::file_size(deb));
    server.set_package("kestrum.AppImage", {read_file(deb)});
    ASSERT_NO_FATAL_FAILURE(start_app(installed.string()));
    ASSERT_NO_FATAL_FAILURE(attach());
    EXPECT_EQ(install_kind(), "appimage");
    ASSERT_NO_FATAL_FAILURE(refused("another kind's release"));
    invoke("app_quit");
    stop(driver_);
    EXPECT_EQ(wait_exit(app_, 20s), std::optional<int>(0));
    app_ = -1;

    // The newer AppImage, first with one byte changed, then as signed.
    offer(signature, newer.size());
    std::string tampered = newer;
    // XOR with 0x20 flips one bit, so the byte is sure to change (0x61 becomes 0x41) while the
    // length stays. The announced size still fits, and it is left to the signature to give the
    // change away.
    tampered[tampered.size() / 2] ^= 0x20;
    server.set_package("kestrum.AppImage", {tampered});
    ASSERT_NO_FATAL_FAILURE(start_app(installed.string()));
    ASSERT_NO_FATAL_FAILURE(attach());
    EXPECT_EQ(invoke("shell:app.version"), (Json{{"ok", KESTRUM_APPIMAGE_VERSION}}));
    ASSERT_NO_FATAL_FAILURE(refused("a tampered AppImage"));
    screenshot_window("appimage-update-refused.png");

    // Taken before the click, so that a check made by the restarted launcher is counted on top of
    // it however soon it comes.
    const int checks = server.manifest_requests();
    // The server now holds the signed bytes, while the launcher and its dialog are still those of
    // the refused attempt. The manifest stays as it is.
    server.set_package("kestrum.AppImage", {newer});
    ASSERT_TRUE(click(button("Jetzt aktualisieren")));
    // Same path, a new file, executable, with the newer AppImage's bytes.
    ASSERT_TRUE(wait_until([&] { return file_id(installed).inode != before.inode; }, 60s)) << "never replaced";
    EXPECT_EQ(file_id(installed).mode, 0750u) << "the old file's permission bits";
    EXPECT_TRUE(read_file(installed) == newer) << "the installed AppImage is not the release";

    // Restarted in place: the runtime that was started still runs, the new version asks again.
    ASSERT_TRUE(wait_until([&] { return server.manifest_requests() > checks; }, 60s)) << "no restart";
    // A wait of 0 ms only asks: no value means the process that was started has not ended.
    EXPECT_FALSE(wait_exit(app_, 0ms)) << "the launcher ended instead of restarting in place";
    ASSERT_TRUE(wait_until([&] { return !windows_named(XServer::display(), kWindowTitle).empty(); }, 20s));
    // The restarted version has a window of its own. window_ still names the one of the old
    // process and has to be renewed before the test goes on.
    window_ = windows_named(XServer::display(), kWindowTitle).front();
    ASSERT_NO_FATAL_FAILURE(attach());
    EXPECT_EQ(invoke("shell:app.version"), (Json{{"ok", next_version}}));
    EXPECT_EQ(install_kind(), "appimage");
    EXPECT_TRUE(wait_page("document.querySelector('.app-version')?.textContent === 'Kestrum v" + next_version + "'"));
    // The manifest still offers next_version, which is now the running version, so no dialog may
    // appear. The version text awaited above shows that the page is drawn.
    EXPECT_FALSE(holds("document.querySelector('#update-title')"));
    screenshot_window("appimage-updated.png");

    // Both mounts, the first image's and the restarted one's, go with the launcher.
    stop(driver_);
    kill(app_, SIGTERM);
    // Any exit code will do here, unlike in the other tests; what counts is that the runtime ends
    // and clears both mounts.
    EXPECT_TRUE(wait_exit(app_, 20s).has_value());
    app_ = -1;
    EXPECT_TRUE(nothing_left());
}


// --- The runtime itself, around a small application ---------------------------------------------

// What the runtime's tests ask of the application, by $KT_MODE: "exit" leaves with $KT_CODE,
// "restart" starts children and then runs the AppImage again in its own process (as the launcher
// restarts in place), anything else runs usr/bin/sleeper (a copy of sleep) from the AppDir.
constexpr const char* kAppRun = R"(#!/bin/sh
echo "$KT_MODE" >> "$KT_OUT/started"
case "$KT_MODE" in
exit) exit "${KT_CODE:-0}" ;;
restart)
  sh -c 'exit 0' & echo $! >> "$KT_OUT/children"
  sh -c 'exit 0' & echo $! >> "$KT_OUT/children"
  sleep 1000 & echo $! > "$KT_OUT/lingering"
  export KT_MODE=run
  exec "$APPIMAGE" ;;
*) exec "$APPDIR/usr/bin/sleeper" 1000 ;;
esac
)";

// The start time of `pid` (field 22 of /proc/<pid>/stat), or 0.
unsigned long long start_time(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // Field 2 is the program's name in parentheses and may itself hold spaces and parentheses.
    // Counting starts after the last ")": in "812 (a b) c) S 1 ..." skipping two characters leads
    // to "S", which is field 3.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // The condition does the work: each pass reads one field, starting with field 3. After the
    // pass with i = 22 the string holds the start time.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return std::stoull(field);
}

// The signals `pid` ignores, from /proc/<pid>/status.
unsigned long long ignored_signals(pid_t pid) {
    // The line holds a hexadecimal mask. The 7 characters of "SigIgn:" are cut off, and stoull
    // skips the tab after them. Without such a line the result is 0, which reads as "ignores
    // nothing", so callers make sure first that they have a process.
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("SigIgn:")) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}
// Signal n is bit n - 1 of the mask: SIGHUP (1) is bit 0 and SIGTERM (15) is bit 14. A mask of
// 0x4001 means that both are ignored.
bool ignores(pid_t pid, int sig) { return (ignored_signals(pid) >> (sig - 1)) & 1; }

// Mounting needs the device readable and writable and the helper program in one of its two places.
// This looks at access only and does not try a mount.
bool fuse_usable() {
    return access("/dev/fuse", R_OK | W_OK) == 0 &&
           (access("/usr/bin/fusermount3", X_OK) == 0 || access("/bin/fusermount3", X_OK) == 0);
}
constexpr const char* kNoFuse = "/dev/fuse or fusermount3 is not usable here";

// An AppImage of our runtime (the launcher's, as shipped) around kAppRun and the sleeper.
class Runtime : public AppImage {
protected:
    // Builds a small AppImage the way a real one is laid out: the shipped runtime's bytes, then a
    // squashfs image. The runtime part is exactly offset_ bytes long, so the new image starts
    // where the old one did, and the runtime finds it there.
    void SetUp() override {
        AppImage::SetUp();
        // Must exist before the first start, because the AppRun script appends to files in it.
        fs::create_directories(out_);
        env_["KT_OUT"] = out_.string();
        env_["KT_STDOUT"] = (home_ / "stdout").string();
        const fs::path offset_file = home_ / "offset";
        ASSERT_EQ(run(quoted(KESTRUM_APPIMAGE) + " --appimage-offset > " + quoted(offset_file)), 0);
        offset_ = std::stoul(read_file(offset_file));
        const fs::path appdir = home_ / "AppDir";
        write_file(appdir / "AppRun", kAppRun);
        fs::permissions(appdir / "AppRun", fs::perms(0755));
        fs::create_directories(appdir / "usr/bin");
        // The new name lets exe_name tell the application from the plain sleep that the script
        // also starts in its "restart" mode.
        fs::copy_file("/bin/sleep", appdir / "usr/bin/sleeper");
        const fs::path squashfs = home_ / "image.squashfs";
        ASSERT_EQ(run(std::string(KESTRUM_MKSQUASHFS) + " " + quoted(appdir) + " " + quoted(squashfs) +
                      " -noappend -quiet -comp zstd >/dev/null"),
                  0);
        runtime_ = read_file(KESTRUM_APPIMAGE).substr(0, offset_);
        write_image(image_, runtime_ + read_file(squashfs));
    }
    // Processes end before the base class takes down its part. The runtimes are children of this
    // test and go through stop. The strays have another parent and cannot be waited for, so they
    // just get SIGKILL.
    void TearDown() override {
        for (pid_t& pid : started_) stop(pid);
        for (pid_t pid : strays_) kill(pid, SIGKILL);
        AppImage::TearDown();
    }
    static void write_image(const fs::path& path, const std::string& bytes) {
        write_file(path, bytes);
        fs::permissions(path, fs::perms(0755));
    }

    // Starts `wrapper` + the image + `args`, standard output to home_/stdout, standard error to
    // home_/stderr (both emptied first).
    pid_t start(const std::vector<std::string>& args = {}, const std::vector<std::string>& wrapper = {},
                const fs::path& image = {}) {
        fs::remove(home_ / "stdout");
        fs::remove(home_ / "stderr");
        // The order is wrapper, shell, image, arguments. After "sh -c script" the next word
        // becomes $0, so exec "$0" "$@" runs the image with its arguments. The exec keeps the pid:
        // with a wrapper that does the same, the returned pid is the runtime's own, and signals
        // sent to it reach the runtime.
        std::vector<std::string> argv = wrapper;
        for (const char* a : {"/bin/sh", "-c", "exec \"$0\" \"$@\" > \"$KT_STDOUT\""}) argv.push_back(a);
        argv.push_back((image.empty() ? image_ : image).string());
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = spawn(argv, env_, (home_ / "stderr").string());
        // Noted at once, so that TearDown ends the process even when a check fails right after
        // this.
        started_.push_back(pid);
        return pid;
    }
    // Runs the image to its end; its exit code (nullopt: still running after 30 s).
    std::optional<int> run_image(const std::vector<std::string>& args = {},
                                 const std::vector<std::string>& wrapper = {}, const fs::path& image = {}) {
        const pid_t pid = start(args, wrapper, image);
        const auto code = wait_exit(pid, 30s);
        // A finished process is taken off the list because its exit has been collected. One that
        // still runs after the wait stays on it for TearDown.
        if (code) started_.erase(std::find(started_.begin(), started_.end(), pid));
        return code;
    }
    // What the last start printed. Not to be confused with out_, the folder in which the AppRun
    // script leaves its notes.
    std::string out() const { return read_file(home_ / "stdout"); }
    std::string err() const { return read_file(home_ / "stderr"); }
    // Call it once wait_exit has reported the end of a process, or TearDown would try to stop a
    // pid that is no longer this test's. A pid that is not on the list does no harm.
    void ended(pid_t pid) { started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end()); }

    // The sleeper that the runtime `runtime` started as its application.
    pid_t app_of(pid_t runtime) {
        // AppRun is a shell at first and becomes the sleeper by exec, so waiting for the name also
        // waits until the script is done. After 20 seconds without it the result is -1. A found
        // sleeper is noted as a stray, since it outlives a runtime that is killed with SIGKILL.
        pid_t found = -1;
        wait_until(
            [&] {
                for (pid_t child : children_of(runtime))
                    if (exe_name(child) == "sleeper") found = child;
                return found > 0;
            },
            20s);
        if (found > 0) strays_.push_back(found);
        return found;
    }

    // Both paths are made while the object is constructed, so home_ must have its value by then
    // and not first in SetUp.
    const fs::path out_ = home_ / "kt";
    const fs::path image_ = home_ / "Test App.AppImage";
    std::size_t offset_ = 0;
    std::string runtime_;
    // started_ holds the children still to be collected, strays_ the processes further down that
    // may outlive them.
    std::vector<pid_t> started_, strays_;
};

// SIGKILL cannot be caught, so the killed runtime has no chance to clean up. The following start
// has to find and remove what it left, and must spare a copy that is still in use.
TEST_F(Runtime, KilledWithSigkillLeavesNothingAfterTheNextStart) {
    struct Case {
        const char* name;
        bool extracted;
        bool kill_fusermount;  // as a kill of the whole session would: no auto_unmount then
    };
    const std::vector<Case> cases = {
        {"mounted, the runtime killed", false, false},
        {"mounted, the runtime and its fusermount3 killed: a dead mount", false, true},
        {"extracted, the runtime killed", true, false},
    };
    // Cases that need FUSE are noted and passed over. GTEST_SKIP leaves the test at once, so using
    // it in the loop would also drop the extracted case, which needs no FUSE.
    std::vector<std::string> skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.extracted && !fuse_usable()) {
            skipped.push_back(c.name);
            continue;
        }
        if (c.extracted) env_["APPIMAGE_EXTRACT_AND_RUN"] = "1";
        const pid_t runtime = start();
        const pid_t app = app_of(runtime);
        ASSERT_GT(app, 0) << err();
        ASSERT_EQ(runtime_folders().size(), 1u);
        const std::string folder = runtime_folders().front();
        EXPECT_TRUE(folder.starts_with(c.extracted ? ".extract_kestrum." : ".mount_kestrum.")) << folder;
        // The helper has to go first. Once the runtime is dead it would be nobody's child here,
        // and it would already be taking the mount down.
        if (c.kill_fusermount)
            for (pid_t child : children_of(runtime))
                if (exe_name(child) == "fusermount3") kill(child, SIGKILL);
        kill(runtime, SIGKILL);
        // wait_exit reports a death by signal as 128 plus its number, here 128 + 9 = 137.
        EXPECT_EQ(wait_exit(runtime, 10s), std::optional<int>(128 + SIGKILL));
        ended(runtime);
        // The starts that clean up use the default way, so leftovers of an extracted run must be
        // found even by a runtime that mounts.
        env_.erase("APPIMAGE_EXTRACT_AND_RUN");

        // What the killed runtime left.
        EXPECT_EQ(runtime_folders(), std::vector<std::string>{folder});
        if (c.kill_fusermount) {
            // With its helper dead too, the mount stays in the table with no process behind it.
            // Opening the folder then fails with "not connected", and the iterator is made just to
            // get that error.
            ASSERT_EQ(mounts().size(), 1u);
            std::error_code ec;
            fs::directory_iterator(home_ / "run" / folder, ec);
            EXPECT_TRUE(ec == std::errc::not_connected) << ec.message();
        } else {
            // The surviving fusermount3 notices the runtime's death a moment later and unmounts.
            // The empty folder remains for the next start.
            EXPECT_TRUE(wait_until([&] { return mounts().empty(); })) << mounts().front();
        }
        // The application now leaves at once, with 0 as KT_CODE is not set, so run_image can wait
        // for it.
        env_["KT_MODE"] = "exit";
        if (c.extracted) {
            // The application still runs from the copy: it stays.
            EXPECT_EQ(run_image(), std::optional<int>(0)) << err();
            EXPECT_EQ(runtime_folders(), std::vector<std::string>{folder});
            // The name must be empty before the next start. Until then the sleeper could still
            // count as using the copy, which would rightly be kept.
            kill(app, SIGKILL);
            ASSERT_TRUE(wait_until([&] { return exe_name(app).empty(); }));
        }
        EXPECT_EQ(run_image(), std::optional<int>(0)) << err();
        EXPECT_TRUE(nothing_left());
        kill(app, SIGKILL);
        env_.erase("KT_MODE");
    }
    if (!skipped.empty()) GTEST_SKIP() << kNoFuse << ": skipped \"" << skipped.front() << "\" and others";
}

// Lays out entries that differ from a real leftover in one point each, then starts the runtime
// once and looks at which are gone. The name of an entry carries the pid namespace, pid and start
// time of its runtime, and these decide whether that runtime still lives.
TEST_F(Runtime, RemovesOnlyTheLeftoversOfItsOwnKilledRuns) {
    struct stat ns_st {};
    ASSERT_EQ(stat("/proc/self/ns/pid", &ns_st), 0);
    const auto ns = static_cast<unsigned long long>(ns_st.st_ino);
    // A runtime that has ended: a child that was started, killed and waited for.
    const pid_t gone = spawn({"/bin/sleep", "1000"}, {});
    ASSERT_TRUE(wait_until([&] { return exe_name(gone) == "sleep"; }));
    // Read while the process lives: once it has been killed and waited for, its /proc entry is
    // gone.
    const unsigned long long gone_start = start_time(gone);
    kill(gone, SIGKILL);
    ASSERT_TRUE(wait_exit(gone, 10s));
    // Builds a name as the runtime does. With made-up numbers, prefix ".extract_kestrum",
    // namespace 40, pid 812 and start 5093 give ".extract_kestrum.40.812.5093.Ab12Cd".
    auto name = [&](const char* prefix, unsigned long long n, pid_t pid, unsigned long long start) {
        return std::string(prefix) + "." + std::to_string(n) + "." + std::to_string(pid) + "." +
               std::to_string(start) + ".Ab12Cd";
    };
    const fs::path run_dir = home_ / "run";
    // Lies outside the runtime folder and is reached through links from the copies. Removing a
    // copy must delete the links and not follow them, or this file would be lost.
    const fs::path victim = home_ / "victim";
    write_file(victim / "keep", "mine");
    auto copy = [&](const fs::path& dir) {
        write_file(dir / "usr/bin/app", "app");
        fs::create_directory_symlink(victim, dir / "usr/out");
        fs::create_symlink(victim / "keep", dir / "link");
    };
    struct Case {
        const char* name;
        std::string entry;
        std::function<void(const fs::path&)> make;
        bool removed;
    };
    // Only root can give a folder to another user. Without root the entry stays this user's own,
    // an ordinary leftover, and is then expected to be removed.
    const bool root = geteuid() == 0;
    // The additions to gone_start just keep the names apart, as that pid is dead whatever its
    // start time. With getpid() the time decides: the exact value names this running process, one
    // more names an earlier process whose pid was used again. A pid from another namespace says
    // nothing here, so that copy stays.
    const std::vector<Case> cases = {
        {"a killed runtime's copy, links out included", name(".extract_kestrum", ns, gone, gone_start), copy, true},
        {"a copy whose pid now names a later process", name(".extract_kestrum", ns, getpid(), start_time(getpid()) + 1),
         copy, true},
        {"a killed runtime's empty mount folder", name(".mount_kestrum", ns, gone, gone_start),
         [](const fs::path& p) { fs::create_directories(p); }, true},
        {"a mount folder that holds a file", name(".mount_kestrum", ns, gone, gone_start + 1),
         [](const fs::path& p) { write_file(p / "file", "x"); }, false},
        {"the copy of a runtime that runs", name(".extract_kestrum", ns, getpid(), start_time(getpid())), copy, false},
        {"a copy of another pid namespace", name(".extract_kestrum", ns + 1, gone, gone_start), copy, false},
        {"another user's copy", name(".extract_kestrum", ns, gone, gone_start + 2),
         [&](const fs::path& p) {
             copy(p);
             if (root) {
                 EXPECT_EQ(chown(p.c_str(), 65534, 65534), 0);
             }
         },
         !root},
        {"a link named as a copy", name(".extract_kestrum", ns, gone, gone_start + 3),
         [&](const fs::path& p) { fs::create_directory_symlink(victim, p); }, false},
        {"a file named as a copy", name(".extract_kestrum", ns, gone, gone_start + 4),
         [](const fs::path& p) { write_file(p, "x"); }, false},
        {"a name that carries no runtime", ".extract_kestrum.Ab12Cd", copy, false},
        {"a name with more after it", name(".extract_kestrum", ns, gone, gone_start) + "x", copy, false},
    };
    // All entries are in place before the one start, so a single entry that must stay cannot stop
    // the removal of the others unnoticed.
    for (const Case& c : cases) c.make(run_dir / c.entry);
    env_["KT_MODE"] = "exit";
    EXPECT_EQ(run_image(), std::optional<int>(0)) << err();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // symlink_status looks at the entry itself. Following the link named as a copy would
        // report on the victim folder instead.
        EXPECT_EQ(fs::symlink_status(run_dir / c.entry, ec).type() == fs::file_type::not_found, c.removed);
    }
    EXPECT_EQ(read_file(victim / "keep"), "mine");
    // nothing_left would fail here, since several of the entries are meant to stay.
    EXPECT_TRUE(mounts().empty());
}

TEST_F(Runtime, SignalsThatArriveIgnoredStayIgnoredAndOthersReachTheApplication) {
    // This test's own disposition is what the runtime inherits without nohup.
    struct sigaction dfl {}, saved {};
    dfl.sa_handler = SIG_DFL;
    // An ignored signal stays ignored across exec. If the test was itself started that way, the
    // first case would fail through no doing of the runtime, so the default is set here and the
    // old state restored at the end.
    sigaction(SIGHUP, &dfl, &saved);
    struct Case {
        const char* name;
        std::vector<std::string> wrapper;
        bool hup_ignored;
    };
    const std::vector<Case> cases = {
        {"SIGHUP reaches the application", {}, false},
        {"under nohup SIGHUP stays ignored, for the application too", {"/usr/bin/nohup"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t runtime = start({}, c.wrapper);
        const pid_t app = app_of(runtime);
        ASSERT_GT(app, 0) << err();
        // The application gets its dispositions through the runtime: handled signals return to the
        // default at exec, ignored ones stay ignored. The mask in /proc thus shows what the
        // runtime handed down.
        EXPECT_EQ(ignores(app, SIGHUP), c.hup_ignored);
        EXPECT_FALSE(ignores(app, SIGTERM));
        kill(runtime, SIGHUP);
        if (!c.hup_ignored) {
            // The sleeper has no handler and dies of the signal; the runtime ends with 128 + 1 =
            // 129.
            EXPECT_EQ(wait_exit(runtime, 20s), std::optional<int>(128 + SIGHUP));
            ended(runtime);
            continue;
        }
        // A hang-up reaches the whole process group: the application stays too.
        kill(app, SIGHUP);
        // Ends the run by a signal that is not ignored. The code 128 + 15 = 143, and not 129,
        // shows that neither process ended from the hang-ups before it.
        kill(runtime, SIGTERM);
        EXPECT_EQ(wait_exit(runtime, 20s), std::optional<int>(128 + SIGTERM));
        ended(runtime);
    }
    sigaction(SIGHUP, &saved, nullptr);
    EXPECT_TRUE(nothing_left());
}

// In "restart" mode the script becomes a second runtime by exec, keeping its pid and its children.
// That leaves a chain of first runtime, second runtime and sleeper, in which the second also has
// to collect children it never started.
TEST_F(Runtime, ReapsTheChildrenOfARestartInPlaceAndEndsWithItsOwnApplication) {
    for (const bool extracted : {false, true}) {
        SCOPED_TRACE(extracted ? "extracted" : "mounted");
        if (extracted) env_["APPIMAGE_EXTRACT_AND_RUN"] = "1";
        // The script appends to this file. Left from the first round it would give four pids where
        // two are expected.
        fs::remove(out_ / "children");
        env_["KT_MODE"] = "restart";
        const pid_t first = start();
        // AppRun ran the AppImage again in its own process: a second runtime with the first
        // AppRun's children.
        pid_t second = -1;
        // A runtime's program is the AppImage file itself, so the child is recognised by the
        // image's file name once the script has become the second runtime.
        ASSERT_TRUE(wait_until(
            [&] {
                for (pid_t child : children_of(first))
                    if (exe_name(child) == image_.filename()) second = child;
                return second > 0;
            },
            20s))
            << err();
        const pid_t app = app_of(second);
        ASSERT_GT(app, 0) << err();
        std::istringstream in(read_file(out_ / "children"));
        std::vector<pid_t> earlier;
        for (pid_t pid; in >> pid;) earlier.push_back(pid);
        ASSERT_EQ(earlier.size(), 2u);
        const pid_t lingering = std::stoi(read_file(out_ / "lingering"));
        // Noted before the checks that follow, so that this long sleep is killed even if one of
        // them fails.
        strays_.push_back(lingering);
        // A child that has ended keeps its /proc entry until its parent waits for it. The entry's
        // disappearance is therefore the proof that the second runtime collected it.
        for (pid_t pid : earlier)
            EXPECT_TRUE(wait_until([&] { return !fs::exists("/proc/" + std::to_string(pid)); }))
                << pid << " left a zombie";
        // The second runtime's application ends: both runtimes end with its code, while the
        // first AppRun's other child still runs.
        kill(app, SIGTERM);
        // The code 143 travels up the chain: from the sleeper to the second runtime and from there
        // to the first.
        EXPECT_EQ(wait_exit(first, 20s), std::optional<int>(128 + SIGTERM)) << err();
        ended(first);
        EXPECT_EQ(exe_name(lingering), "sleep");
        kill(lingering, SIGKILL);
        // Waits instead of looking once, as two runtimes have their folders to clear.
        EXPECT_TRUE(wait_until([&] { return mounts().empty() && runtime_folders().empty(); })) << nothing_left();
        env_.erase("APPIMAGE_EXTRACT_AND_RUN");
    }
}

TEST_F(Runtime, SetsOwdToTheFolderItWasStartedFrom) {
    const fs::path folder = home_ / "Mein Ordner";
    fs::create_directories(folder);
    // A wrong value set beforehand shows that the runtime overwrites the variable and does not
    // keep an inherited one.
    env_["OWD"] = "/somewhere/else";
    // The wrapper's own $0 is the folder and "$@" the rest of the command, so the change of folder
    // happens before the runtime starts, in the same process.
    const pid_t runtime = start({}, {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder.string()});
    const pid_t app = app_of(runtime);
    ASSERT_GT(app, 0) << err();
    const std::string environ = std::string(1, '\0') + read_file("/proc/" + std::to_string(app) + "/environ");
    for (const std::string& var : {"OWD=" + folder.string(), "APPIMAGE=" + image_.string()})
        EXPECT_NE(environ.find(std::string(1, '\0') + var + '\0'), std::string::npos) << var;
}

TEST_F(Runtime, KnowsItsOptionsAndNamesThemForAnUnknownOne) {
    const std::vector<std::string> options = {"--appimage-extract", "--appimage-extract-and-run",
                                              "--appimage-help",    "--appimage-mount",
                                              "--appimage-offset",  "--appimage-version"};
    ASSERT_EQ(run_image({"--appimage-help"}), std::optional<int>(0));
    // The spaces on both sides make the match exact: "--appimage-extract" is not found in the line
    // of "--appimage-extract-and-run".
    for (const std::string& o : options) EXPECT_NE(out().find("  " + o + " "), std::string::npos) << o;
    ASSERT_EQ(run_image({"--appimage-version"}), std::optional<int>(0));
    EXPECT_EQ(out(), KESTRUM_APPIMAGE_VERSION "\n");
    ASSERT_EQ(run_image({"--appimage-bogus"}), std::optional<int>(1));
    EXPECT_NE(err().find("unknown option --appimage-bogus"), std::string::npos) << err();
    for (const std::string& o : options) EXPECT_NE(err().find("  " + o + " "), std::string::npos) << o;
    // The script writes this file before anything else, whatever its mode, so a missing file
    // proves that the application was not started.
    EXPECT_FALSE(fs::exists(out_ / "started")) << "the application ran";

    // --appimage-mount: without FUSE it says so; with it the folder is printed and mounted until
    // the runtime is interrupted.
    EXPECT_EQ(run_image({"--appimage-mount"}, {"/usr/bin/unshare", "--user", "--map-root-user"}),
              std::optional<int>(1));
    EXPECT_NE(err().find("cannot mount the image: FUSE is not usable here"), std::string::npos) << err();
    // Placed after all the checks that work without FUSE, so that a machine without it still runs
    // those.
    if (!fuse_usable()) GTEST_SKIP() << kNoFuse << ": --appimage-mount with FUSE not tried";
    const pid_t runtime = start({"--appimage-mount"});
    // The newline comes last, so once it is there the path is complete and can be read without it.
    ASSERT_TRUE(wait_until([&] { return out().ends_with("\n"); }, 20s)) << err();
    const fs::path folder = out().substr(0, out().size() - 1);
    EXPECT_EQ(folder.parent_path(), home_ / "run");
    EXPECT_EQ(mounts().size(), 1u);
    // Reading the script through the printed folder shows that the mount really serves the image's
    // contents.
    EXPECT_EQ(read_file(folder / "AppRun"), kAppRun);
    // An interrupt is the normal way to end this mode, so the code is 0 and not 128 + 2.
    kill(runtime, SIGINT);
    EXPECT_EQ(wait_exit(runtime, 20s), std::optional<int>(0)) << err();
    ended(runtime);
    EXPECT_TRUE(nothing_left());
    EXPECT_FALSE(fs::exists(out_ / "started")) << "the application ran";
}

// A broken or unreadable image must give one line that names the file and the cause. The runtime
// would otherwise blame FUSE and try extraction, which cannot work on such a file either.
TEST_F(Runtime, AnImageThatCannotBeReadIsNamedAsSuch) {
    const std::string whole = read_file(image_);
    struct Case {
        const char* name;
        std::string bytes;
        fs::perms mode;
        std::vector<std::string> wrapper;
        std::string message;  // after "<file>"
    };
    // Root reads any file; in a user namespace of its own it is bound by the file's mode.
    const std::vector<std::string> bound = geteuid() == 0 ? std::vector<std::string>{"/usr/bin/unshare", "--user"}
                                                          : std::vector<std::string>{};
    // The first file keeps the whole runtime and 200 bytes of the image, enough for the squashfs
    // header but not for what it describes. The second has text where the header should be; only
    // its path is checked, hence the empty message. Mode 0111 lets the kernel run the third, while
    // the runtime cannot open it to read.
    const std::vector<Case> cases = {
        {"cut short", whole.substr(0, offset_ + 200), fs::perms(0755), {}, ": the file is cut short"},
        {"no squashfs after the program", runtime_ + "not a squashfs image", fs::perms(0755), {}, ""},
        {"not readable", whole, fs::perms(0111), bound, ": Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path image = home_ / "images" / (std::string(c.name) + ".AppImage");
        write_image(image, c.bytes);
        // Comes after write_image, which sets 0755 itself.
        fs::permissions(image, c.mode);
        EXPECT_EQ(run_image({}, c.wrapper, image), std::optional<int>(127));
        const std::string log = err();
        EXPECT_NE(log.find(image.string() + c.message), std::string::npos) << log;
        EXPECT_EQ(log.find("FUSE"), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
    EXPECT_FALSE(fs::exists(out_ / "started")) << "the application ran";
    EXPECT_TRUE(nothing_left());
}

// nohup replaces itself with the image, so app_ is the runtime, and the launcher inherits the
// ignored SIGHUP through it.
TEST_F(AppImage, UnderNohupAHangUpLeavesTheLauncherRunning) {
    const fs::path image = placed(KESTRUM_APPIMAGE, "Kestrum.AppImage");
    ASSERT_NO_FATAL_FAILURE(start_app("/usr/bin/nohup", {image.string()}));
    ASSERT_NO_FATAL_FAILURE(attach());
    const pid_t launcher = launcher_of(app_);
    ASSERT_GT(launcher, 0);
    EXPECT_TRUE(ignores(launcher, SIGHUP));
    // The terminal hangs up: the runtime and the launcher both get SIGHUP.
    kill(app_, SIGHUP);
    kill(launcher, SIGHUP);
    // An answer after both signals shows that the launcher still runs and works. The exit code 0
    // after app_quit then confirms that it left by the quit and not by the hang-up.
    EXPECT_EQ(install_kind(), "appimage");
    invoke("app_quit");
    stop(driver_);
    EXPECT_EQ(wait_exit(app_, 20s), std::optional<int>(0)) << launcher_stderr();
    app_ = -1;
    EXPECT_TRUE(nothing_left());
}

}  // namespace

// Takes the place of gtest's own main because the tests look for windows on an X display. The text
// gives the screen as width, height and colour depth.
int main(int argc, char** argv) { return harness::run_x_tests(argc, argv, "1280x1024x24"); }
