// The self-update in the real window: a newer signed release announced by a loopback HTTPS
// server shows the dialog; "Jetzt aktualisieren" downloads with a visible percentage, verifies,
// installs through a recording pkexec stand-in and the launcher restarts in place. Also which
// package kind the plain and the packaged launcher report.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>

#include "common/version.hpp"
#include "update/update_fixture.hpp"
#include "update/launcher_window.hpp"

namespace {

using namespace harness;
namespace fs = std::filesystem;
using update_fixture::read_file;
using update_fixture::write_file;

// The release after the build's own version.
const std::string kNewer =
    std::to_string(common::kVersionMajor) + "." + std::to_string(common::kVersionMinor + 1) + ".0";

class UpdateWindow : public update_fixture::LauncherWindow {
protected:
    // A copy of `program` whose package-kind marker says `code`.
    fs::path marked_copy(const std::string& program, const std::string& code) {
        const fs::path copy = home_ / "bin" / "kestrum";
        fs::create_directories(copy.parent_path());
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
        EXPECT_EQ(std::system(("'" KESTRUM_MARKER_TOOL "' '" + copy.string() + "' " + code).c_str()), 0);
        return copy;
    }
    // The updater pointed at `releases`; root's side (its test build) started by the `pkexec`
    // stand-in, with `dpkg` and the `staging` folder for its copy.
    void use_deb_installer(const update_fixture::Releases& releases, const fs::path& pkexec, const fs::path& dpkg,
                           const fs::path& staging) {
        use_releases(releases);
        fs::permissions(pkexec, fs::perms::owner_all);
        fs::permissions(dpkg, fs::perms::owner_all);
        fs::create_directories(staging);
        env_["KESTRUM_TEST_DEB_INSTALLER"] = pkexec.string() + "\t" KESTRUM_INSTALL_HELPER "\t" +
                                             releases.keys.setting() + "\t" + KESTRUM_VERSION_TEXT + "\t" +
                                             dpkg.string() + "\t" + staging.string();
    }
};

TEST_F(UpdateWindow, NewerReleaseIsInstalledThroughPkexecAndTheLauncherRestartsInPlace) {
    update_fixture::Releases releases(home_);
    ASSERT_TRUE(releases.ok());
    update_fixture::Server& server = *releases.server;
    const update_fixture::KeyPair& keys = releases.keys;

    // The release: a 3 MiB package, sent in 64 KiB pieces 40 ms apart, so the percentage is seen rising.
    std::string payload(3 << 20, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 2654435761u) >> 13);
    const fs::path package_file = update_fixture::make_deb(home_ / "src", "kestrum-client", kNewer, payload,
                                                           home_ / "release" / ("kestrum-client_" + kNewer + "_amd64.deb"));
    ASSERT_FALSE(package_file.empty());
    const std::string package = read_file(package_file);
    const std::string signature = keys.sign(package_file);
    std::string tampered = package;
    tampered[12345] ^= 0x20;
    server.set_package("kestrum.deb", {tampered});
    server.set_manifest(Json{{"version", "v" + kNewer},
                             {"notes", "* Downloads laufen schneller\n* Neues **Bibliotheks**-Layout"},
                             {"date", "2026-12-20T10:00:00Z"},
                             {"platforms",
                              {{"linux-x86_64-deb",
                                {{"url", server.package_url("kestrum.deb")},
                                 {"signature", update_fixture::base64(signature)},
                                 {"size", package.size()}}}}}}
                           .dump());

    // pkexec starts root's side (its test build); dpkg records what it was handed.
    const fs::path pkexec = home_ / "pkexec-standin", dpkg = home_ / "dpkg-standin", staging = home_ / "staging";
    const fs::path log = home_ / "dpkg.log";
    write_file(pkexec, "#!/bin/sh\nexec \"$@\"\n");
    // Like the real one, it goes on for a while after it has read the package.
    write_file(dpkg, "#!/bin/sh\n{ echo \"args $*\"; echo \"sha256 $(sha256sum \"$2\" | cut -d' ' -f1)\"; } >> '" +
                         log.string() + "'\nsleep 1\n");
    use_deb_installer(releases, pkexec, dpkg, staging);

    ASSERT_NO_FATAL_FAILURE(start_app(marked_copy(KESTRUM_UPDATE_APP, "DEB").string()));
    ASSERT_NO_FATAL_FAILURE(attach());
    ASSERT_TRUE(wait_page("document.querySelector('#update-title')", 20s));
    EXPECT_EQ(text_of("#update-title"), "Update auf Version " + kNewer + " verfügbar");
    EXPECT_EQ(text_of(".update-current"), std::string("Installiert: Version ") + KESTRUM_VERSION);
    EXPECT_TRUE(holds("document.querySelector('.update-notes strong')?.textContent === 'Bibliotheks'"));
    EXPECT_EQ(text_of(".update-manual"),
              "Linux fragt danach nach deinem Passwort,\nweil das .deb-Paket für das ganze System installiert wird.");
    EXPECT_EQ(install_kind(), "deb");
    screenshot_window("update-dialog.png");

    // A tampered package is refused in the dialog and nothing is installed.
    ASSERT_TRUE(click(button("Jetzt aktualisieren")));
    ASSERT_TRUE(wait_page("document.querySelector('.update-error')", 30s));
    EXPECT_EQ(text_of(".update-error"), "Update fehlgeschlagen: Signatur passt nicht zum Paket");
    EXPECT_EQ(text_of(".update-primary").find("Jetzt aktualisieren") != std::string::npos, true);
    EXPECT_FALSE(fs::exists(log));
    screenshot_window("update-refused.png");

    // The genuine package: the percentage rises, then the stand-in installs it and the launcher restarts.
    server.set_package("kestrum.deb", {package, true, 0, 64 * 1024, 40ms});
    ASSERT_TRUE(click(button("Jetzt aktualisieren")));
    const std::string label = "document.querySelector('.update-primary')?.textContent.trim()";
    ASSERT_TRUE(wait_page("/^Lädt herunter … ([2-9]|[1-9][0-9]) %$/.test(" + label + ")", 20s))
        << text_of(".update-primary");
    EXPECT_TRUE(holds("document.querySelector('.update-primary').disabled"));
    EXPECT_TRUE(holds("document.querySelector('.update-secondary').disabled"));
    EXPECT_FALSE(holds("document.querySelector('.update-error')"));
    screenshot_window("update-downloading.png");

    ASSERT_TRUE(wait_until([&] { return fs::exists(log); }, 30s)) << "the installer never ran";
    ASSERT_TRUE(wait_until([&] { return read_file(log).find("sha256") != std::string::npos; }, 5s));
    std::system(("sha256sum '" + package_file.string() + "' | cut -d' ' -f1 > '" + (home_ / "want").string() + "'").c_str());
    // Root's own copy, not the file in the user's cache.
    const std::string got = read_file(log);
    EXPECT_TRUE(std::regex_match(got, std::regex("args -i " + staging.string() +
                                                 "/kestrum-update-[A-Za-z0-9]{6}/kestrum-client_0\\.13\\.0_amd64\\.deb\n"
                                                 "sha256 " + read_file(home_ / "want"))))
        << got;

    // In place: the same process asks the release server again from a new window.
    ASSERT_TRUE(wait_until([&] { return server.manifest_requests() >= 2; }, 30s)) << "the launcher did not start again";
    // The download goes once the installer has returned, which the stand-in's log does not show;
    // the restart comes after that.
    EXPECT_TRUE(fs::is_empty(home_ / "cache" / "de.vorlen.kestrum" / "update"));
    EXPECT_FALSE(wait_exit(app_, 0ms)) << "the launcher ended instead of restarting in place";
    // The X server may hand the new window the old one's id: the new page is what tells.
    ASSERT_TRUE(wait_until([&] { return !windows_named(XServer::display(), kWindowTitle).empty(); }, 20s));
    window_ = windows_named(XServer::display(), kWindowTitle).front();
    ASSERT_NO_FATAL_FAILURE(attach());
    ASSERT_TRUE(wait_page("document.querySelector('#update-title')", 20s));
    EXPECT_FALSE(holds("document.querySelector('.update-error')"));
    screenshot_window("update-restarted.png");
}

// The update installed, but the program it left cannot be executed: the launcher goes on as the one
// instance, so a second start hands over to it instead of opening a second window.
TEST_F(UpdateWindow, ARestartThatFailsKeepsTheSingleInstanceName) {
    update_fixture::Releases releases(home_);
    ASSERT_TRUE(releases.ok());
    update_fixture::Server& server = *releases.server;
    const update_fixture::KeyPair& keys = releases.keys;
    const fs::path package_file = update_fixture::make_deb(home_ / "src", "kestrum-client", kNewer, "payload",
                                                           home_ / "release" / ("kestrum-client_" + kNewer + "_amd64.deb"));
    ASSERT_FALSE(package_file.empty());
    server.set_package("kestrum.deb", {read_file(package_file)});
    server.set_manifest(Json{{"version", kNewer},
                             {"platforms",
                              {{"linux-x86_64-deb",
                                {{"url", server.package_url("kestrum.deb")},
                                 {"signature", update_fixture::base64(keys.sign(package_file))}}}}}}
                           .dump());
    const fs::path program = marked_copy(KESTRUM_UPDATE_APP, "DEB");
    const fs::path pkexec = home_ / "pkexec-standin", dpkg = home_ / "dpkg-standin", staging = home_ / "staging";
    // Installs, then leaves an executable that is no program where the launcher was.
    const std::string broken = program.string() + ".new";
    write_file(pkexec, "#!/bin/sh\n\"$@\" || exit $?\nprintf 'no program' > '" + broken + "' && chmod 755 '" + broken +
                           "' && mv '" + broken + "' '" + program.string() + "'\n");
    write_file(dpkg, "#!/bin/sh\n");
    use_deb_installer(releases, pkexec, dpkg, staging);

    ASSERT_NO_FATAL_FAILURE(start_app(program.string()));
    ASSERT_NO_FATAL_FAILURE(attach());
    ASSERT_TRUE(wait_page("document.querySelector('#update-title')", 20s));
    ASSERT_TRUE(click(button("Jetzt aktualisieren")));
    ASSERT_TRUE(wait_page("document.querySelector('.update-error')", 30s));
    EXPECT_EQ(text_of(".update-error"), "Update fehlgeschlagen: Neustart fehlgeschlagen: Exec format error");

    auto env = env_;
    env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(free_port());
    pid_t second = spawn({KESTRUM_APP}, env, stderr_log().string());
    ASSERT_GT(second, 0);
    auto code = wait_exit(second, 20s);
    if (!code) stop(second);
    EXPECT_EQ(code, 0) << "the second start did not hand over";
    EXPECT_FALSE(wait_exit(app_, 0ms)) << "the launcher ended";
    EXPECT_EQ(windows_named(XServer::display(), kWindowTitle).size(), 1u);
}

TEST_F(UpdateWindow, PlainBuildReportsOtherAndThePackagedLauncherDeb) {
    ASSERT_NO_FATAL_FAILURE(start_app(KESTRUM_APP));
    ASSERT_NO_FATAL_FAILURE(attach());
    EXPECT_EQ(install_kind(), "other");
    stop(driver_);
    stop(app_);

    const char* packaged = std::getenv("KESTRUM_PACKAGED_APP");
    if (!packaged || !*packaged) GTEST_SKIP() << "KESTRUM_PACKAGED_APP names no extracted package";
    ASSERT_TRUE(fs::exists(packaged)) << packaged;
    ASSERT_NO_FATAL_FAILURE(start_app(packaged));
    ASSERT_NO_FATAL_FAILURE(attach());
    EXPECT_EQ(install_kind(), "deb") << packaged;
}

}  // namespace

int main(int argc, char** argv) { return harness::run_x_tests(argc, argv, "1280x1024x24"); }
