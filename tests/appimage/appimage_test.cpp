// The launcher's AppImage under Xvfb: it starts through FUSE and from an extracted copy (asked
// for, or because FUSE cannot mount), from a path with spaces, reports "appimage" and leaves no
// mount or folder behind once it quits or is stopped; its extracted AppDir is complete and valid.
// Last, the self-update of a real AppImage: a signed newer AppImage replaces the running file and
// the launcher restarts in place into the new version; refused releases leave the file as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <regex>

#include "update/update_fixture.hpp"
#include "update/launcher_window.hpp"

namespace {

using namespace harness;
namespace fs = std::filesystem;
using update_fixture::read_file;
using update_fixture::write_file;

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class AppImage : public update_fixture::LauncherWindow {
protected:
    // A copy of `image` at `name` below the test home, as a user would keep it.
    fs::path placed(const std::string& image, const std::string& name) {
        const fs::path copy = home_ / name;
        fs::create_directories(copy.parent_path());
        fs::copy_file(image, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms(0755));
        return copy;
    }
    // FUSE mounts below the private runtime folder, where the runtime mounts.
    std::vector<std::string> mounts() const {
        std::ifstream in("/proc/self/mounts");
        std::vector<std::string> found;
        for (std::string line; std::getline(in, line);)
            if (line.find(" " + (home_ / "run").string() + "/") != std::string::npos) found.push_back(line);
        return found;
    }
    // What the runtime made in the private runtime folder.
    std::vector<std::string> runtime_folders() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(home_ / "run")) {
            const std::string name = e.path().filename().string();
            if (name.starts_with(".mount_") || name.starts_with(".extract_")) found.push_back(name);
        }
        return found;
    }
    ::testing::AssertionResult nothing_left() {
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
        bool mounted;
        bool quit;  // app_quit, else SIGTERM to the runtime
    };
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
        std::vector<std::string> argv = c.wrapper;
        argv.push_back(image.string());
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ASSERT_NO_FATAL_FAILURE(start_app(argv.front(), {argv.begin() + 1, argv.end()}));
        ASSERT_NO_FATAL_FAILURE(attach());
        EXPECT_EQ(install_kind(), "appimage");
        EXPECT_EQ(mounts().size(), c.mounted ? 1u : 0u) << launcher_stderr();
        ASSERT_EQ(runtime_folders().size(), 1u);
        // The launcher runs from the mount or the extracted copy and knows the AppImage's path.
        const fs::path appdir = home_ / "run" / runtime_folders().front();
        const std::string child = read_file("/proc/" + std::to_string(app_) + "/task/" + std::to_string(app_) + "/children");
        ASSERT_FALSE(child.empty());
        const std::string proc = "/proc/" + child.substr(0, child.find(' '));
        EXPECT_EQ(fs::read_symlink(proc + "/exe"), appdir / "usr/bin/kestrum");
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
        app_ = -1;
        EXPECT_TRUE(nothing_left());
        for (const auto& [k, v] : c.env) env_.erase(k);
    }
    const std::string log = launcher_stderr();
    EXPECT_NE(log.find("FUSE is not usable here: running from an extracted copy"), std::string::npos) << log;
}

TEST_F(AppImage, ExtractsAValidAppDirAndTellsTheImageOffset) {
    const fs::path image = placed(KESTRUM_APPIMAGE, "Kestrum.AppImage");
    const fs::path out = home_ / "out";
    fs::create_directories(out);
    ASSERT_EQ(run("cd " + quoted(out) + " && " + quoted(image) + " --appimage-extract"), 0);
    const fs::path root = out / "squashfs-root";
    for (const char* desktop : {"kestrum.desktop", "usr/share/applications/kestrum.desktop"})
        EXPECT_EQ(run("desktop-file-validate " + quoted(root / desktop)), 0) << desktop;
    EXPECT_EQ(fs::read_symlink(root / "AppRun"), "usr/bin/kestrum");
    EXPECT_EQ(fs::status(root / "AppRun").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_NE(read_file(root / "usr/bin/kestrum").find(std::string("KESTRUM_PACKAGE_KIND_V1:APP\0", 28)),
              std::string::npos);
    for (const char* icon : {"kestrum.png", ".DirIcon", "usr/share/icons/hicolor/256x256/apps/kestrum.png",
                             "usr/share/icons/hicolor/scalable/apps/kestrum.svg"})
        EXPECT_TRUE(fs::is_regular_file(root / icon)) << icon;

    // An existing tree is never written into.
    write_file(root / "kestrum.desktop", "mine");
    EXPECT_NE(run("cd " + quoted(out) + " && " + quoted(image) + " --appimage-extract 2>/dev/null"), 0);
    EXPECT_EQ(read_file(root / "kestrum.desktop"), "mine");
    EXPECT_NE(run(quoted(image) + " --appimage-unknown 2>/dev/null"), 0);

    // The offset names the squashfs image after the runtime, as Debian's unsquashfs reads it too.
    const fs::path offset_file = home_ / "offset";
    ASSERT_EQ(run(quoted(image) + " --appimage-offset > " + quoted(offset_file)), 0);
    const std::string offset = read_file(offset_file);
    ASSERT_TRUE(std::regex_match(offset, std::regex("[1-9][0-9]*\n"))) << offset;
    const std::string bytes = read_file(image);
    EXPECT_EQ(bytes.substr(std::stoul(offset), 4), "hsqs");
    EXPECT_EQ(bytes.substr(8, 3), std::string("AI\x02", 3));
    EXPECT_EQ(run("unsquashfs -o " + offset.substr(0, offset.size() - 1) + " -l " + quoted(image) +
                  " | grep -qx 'squashfs-root/usr/bin/kestrum'"),
              0);

    // The runtime without its image refuses to start anything.
    const fs::path bare = home_ / "bare.AppImage";
    write_file(bare, bytes.substr(0, std::stoul(offset)));
    fs::permissions(bare, fs::perms(0755));
    EXPECT_EQ(run(quoted(bare) + " 2>/dev/null"), 127);
}

struct FileId {
    ino_t inode = 0;
    mode_t mode = 0;
};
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
    const fs::path foreign = placed(KESTRUM_APPIMAGE, "Andere/Other Application.AppImage");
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
        ASSERT_NO_FATAL_FAILURE(start_app(app_run.string()));
        ASSERT_NO_FATAL_FAILURE(attach());
        EXPECT_EQ(install_kind(), "other");
        ASSERT_TRUE(wait_page("document.querySelector('#update-title')", 20s));
        EXPECT_TRUE(element(button("Download-Seite öffnen"), 5s).has_value());
        EXPECT_FALSE(holds("[...document.querySelectorAll('button')].some(b => b.textContent.includes('Jetzt aktualisieren'))"));
        EXPECT_TRUE(holds("(h => h.scrollWidth <= h.clientWidth)(document.querySelector('#update-title'))"))
            << "the heading is wider than the dialog";
        if (c.env.empty()) screenshot_window("appimage-foreign-update-dialog.png");
        EXPECT_EQ(invoke("shell:updater.download_and_install"),
                  (Json{{"err", "Diese Installation aktualisiert sich nicht selbst"}}));
        EXPECT_EQ(server.package_requests(), 0);
        EXPECT_EQ(file_id(foreign).inode, id.inode);
        EXPECT_TRUE(read_file(foreign) == before) << "the other application's file changed";
        EXPECT_EQ(std::distance(fs::directory_iterator(foreign.parent_path()), fs::directory_iterator()), 1);
        invoke("app_quit");
        stop(driver_);
        EXPECT_EQ(wait_exit(app_, 20s), std::optional<int>(0));
        app_ = -1;
        for (const auto& [k, v] : c.env) env_.erase(k);
    }
}

TEST_F(AppImage, SelfUpdateReplacesTheRunningFileAndRestartsIntoTheNewVersion) {
    const char* next = std::getenv("KESTRUM_NEXT_APPIMAGE");
    if (!next || !*next) GTEST_SKIP() << "KESTRUM_NEXT_APPIMAGE names no AppImage of a newer build";
    std::smatch m;
    const std::string next_name = fs::path(next).filename().string();
    ASSERT_TRUE(std::regex_match(next_name, m, std::regex("kestrum-client_(.+)_x86_64\\.AppImage"))) << next;
    const std::string next_version = m[1];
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
    const std::string signature = keys.sign(release, "timestamp:1766750000\tfile:" + next_name);
    // A genuine, signed Debian package of the same version: another kind than this install.
    const fs::path deb = home_ / "release" / ("kestrum-client_" + next_version + "_amd64.deb");
    write_file(deb, std::string(1 << 20, 'd'));
    const std::string deb_signature = keys.sign(deb, "timestamp:1766750000\tfile:" + deb.filename().string());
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
    fs::permissions(installed, fs::perms(0750));
    const std::string older = read_file(installed);
    const FileId before = file_id(installed);
    auto unchanged = [&](const char* why) {
        EXPECT_EQ(file_id(installed).inode, before.inode) << why;
        EXPECT_TRUE(read_file(installed) == older) << why << ": the AppImage changed";
        std::vector<std::string> strays;
        for (const auto& e : fs::directory_iterator(installed.parent_path()))
            if (e.path() != installed) strays.push_back(e.path().filename().string());
        EXPECT_TRUE(strays.empty()) << why << ": left " << strays.front();
    };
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
    tampered[tampered.size() / 2] ^= 0x20;
    server.set_package("kestrum.AppImage", {tampered});
    ASSERT_NO_FATAL_FAILURE(start_app(installed.string()));
    ASSERT_NO_FATAL_FAILURE(attach());
    EXPECT_EQ(invoke("shell:app.version"), (Json{{"ok", KESTRUM_APPIMAGE_VERSION}}));
    ASSERT_NO_FATAL_FAILURE(refused("a tampered AppImage"));
    screenshot_window("appimage-update-refused.png");

    const int checks = server.manifest_requests();
    server.set_package("kestrum.AppImage", {newer});
    ASSERT_TRUE(click(button("Jetzt aktualisieren")));
    // Same path, a new file, executable, with the newer AppImage's bytes.
    ASSERT_TRUE(wait_until([&] { return file_id(installed).inode != before.inode; }, 60s)) << "never replaced";
    EXPECT_EQ(file_id(installed).mode, 0750u) << "the old file's permission bits";
    EXPECT_TRUE(read_file(installed) == newer) << "the installed AppImage is not the release";

    // Restarted in place: the runtime that was started still runs, the new version asks again.
    ASSERT_TRUE(wait_until([&] { return server.manifest_requests() > checks; }, 60s)) << "no restart";
    EXPECT_FALSE(wait_exit(app_, 0ms)) << "the launcher ended instead of restarting in place";
    ASSERT_TRUE(wait_until([&] { return !windows_named(XServer::display(), kWindowTitle).empty(); }, 20s));
    window_ = windows_named(XServer::display(), kWindowTitle).front();
    ASSERT_NO_FATAL_FAILURE(attach());
    EXPECT_EQ(invoke("shell:app.version"), (Json{{"ok", next_version}}));
    EXPECT_EQ(install_kind(), "appimage");
    EXPECT_TRUE(wait_page("document.querySelector('.app-version')?.textContent === 'Kestrum v" + next_version + "'"));
    EXPECT_FALSE(holds("document.querySelector('#update-title')"));
    screenshot_window("appimage-updated.png");

    // Both mounts, the first image's and the restarted one's, go with the launcher.
    stop(driver_);
    kill(app_, SIGTERM);
    EXPECT_TRUE(wait_exit(app_, 20s).has_value());
    app_ = -1;
    EXPECT_TRUE(nothing_left());
}

}  // namespace

int main(int argc, char** argv) { return harness::run_x_tests(argc, argv, "1280x1024x24"); }
