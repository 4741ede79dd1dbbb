/*
 * Exercises the self-update path end to end and piece by piece: version comparison, minisign key
 * and signature handling, the download, and the install for a Debian package or an AppImage. The
 * UpdaterFlow fixture holds the shared state, which is a temporary folder, test certificates, two
 * signing keys, a loopback release server and shell scripts in place of pkexec and dpkg. A typical
 * test publishes a manifest and a package, builds an Updater from settings(), calls check() and
 * then download_and_install(), or download() and install() apart. It then looks at the error text,
 * the recorded download events, the dpkg log and what is left in the folders. The tests outside
 * the fixture call the parsers, the AppImage detection and the progress floor directly, without a
 * server.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <functional>
#include <regex>
#include <vector>

#include "common/fd.hpp"
#include "rest/http/progress_floor.hpp"
#include "update/appimage.hpp"
#include "update/minisign.hpp"
#include "update/release.hpp"
#include "update/root_install.hpp"
#include "update/updater.hpp"
#include "update/update_fixture.hpp"
#include "update/version.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace update_fixture;
using update::DownloadEvent;
using update::PackageKind;

using test_support::TempDir;

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask 07777 keeps
// the set-id and sticky bits, which the AppImage test needs to see that 06750 turned into 0750. A
// path that does not exist leaves the zeroed struct as it is and gives 0.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(UpdaterVersions, OnlyAStrictlyNewerSemanticVersionIsOffered) {
    const auto current = *update::parse_version("0.12.0");
    struct Case {
        std::string text;
        int expected;  // compared with 0.12.0; 2 = unreadable
    };
    // The number is the exact return value of compare_versions, so -1, 0 and 1 are part of what is
    // tested, not just the sign. Build metadata does not count: 0.12.0+build.7 equals 0.12.0. A
    // pre-release ranks below its release, so 0.12.0-rc.1 is older. For the length limit, "1.0.0-"
    // has 6 characters and 58 more make 64, which parses; a leading "v" makes 65, which does not.
    const Case cases[] = {
        {"0.12.1", 1},       {"v0.13.0", 1},       {"1.0.0-alpha", 1},  {"0.12.0", 0},     {"v0.12.0", 0},
        {"0.12.0+build.7", 0}, {"0.11.99", -1},    {"0.12.0-rc.1", -1}, {"0.2.0", -1},     {"01.0.0", 2},
        {"0.12", 2},         {"0.12.0.1", 2},      {"", 2},             {"vv1.0.0", 2},    {"1.0.0-", 2},
        {"1.0.0-01", 2},     {"99999999999999999999.0.0", 2},           {" 1.0.0", 2},     {"1.0.0-beta_1", 2},
        // At most 64 characters, the "v" included.
        {"1.0.0-" + std::string(58, 'a'), 1}, {"v1.0.0-" + std::string(58, 'a'), 2}, {"1.0.0+" + std::string(59, 'b'), 2},
    };
    for (const auto& c : cases) {
        auto v = update::parse_version(c.text);
        // An unreadable version has no value to compare, so the loop moves on before the
        // dereference below.
        if (c.expected == 2) {
            EXPECT_FALSE(v) << c.text;
            continue;
        }
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(update::compare_versions(*v, current), c.expected) << c.text;
    }
    // The precedence list of semantic versioning, each before the next.
    const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",     "1.0.0", "2.0.0", "2.1.0", "2.1.1"};
    // The eleven entries give ten neighbouring pairs. Two of them fail under plain text comparison
    // or a wrong rank: beta.2 must come before beta.11 because numeric parts compare as numbers,
    // and alpha.1 before alpha.beta because a numeric part ranks below a textual one.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_LT(update::compare_versions(*update::parse_version(ordered[i]), *update::parse_version(ordered[i + 1])), 0)
            << ordered[i] << " < " << ordered[i + 1];
        // The reverse order is checked too, so a comparison that answers "less" for every pair
        // would not pass.
        EXPECT_GT(update::compare_versions(*update::parse_version(ordered[i + 1]), *update::parse_version(ordered[i])), 0);
    }
}

// Padding may be left out, but if it is there it must be exact. "aGl=" looks harmless and is
// refused because of its unused bits: three characters carry 18 bits for two bytes, and the last
// two must be zero. 'k' is 36, binary 100100, and fits; 'l' is 37, binary 100101, and does not.
// Without this rule two different texts would decode to the same "hi". A single "a" carries just 6
// bits, too few for a byte.
TEST(UpdaterMinisign, Base64DecodingIsStrict) {
    EXPECT_EQ(update::minisign::base64_decode("aGk="), "hi");
    EXPECT_EQ(update::minisign::base64_decode("aGk"), "hi");
    EXPECT_EQ(update::minisign::base64_decode(""), "");
    for (const char* bad : {"aGk==", "a", "aGk!", "aG=k", "aGl=", "aGk=\n"})
        EXPECT_FALSE(update::minisign::base64_decode(bad)) << bad;
}

TEST(UpdaterMinisign, KeySettingAcceptsBothKeyFileForms) {
    TempDir t;
    KeyPair keys(t.path, "k");
    ASSERT_TRUE(keys.ok);
    const std::string file = read_file(keys.pub);
    // Usually 113 bytes; minisign writes the key id in the comment without leading zeros.
    ASSERT_LE(file.size(), 113u);
    // The lower bound follows from the key id: of the 113 bytes up to 16 are its hex digits, and
    // at least one digit is always written, so 113 - 15 = 98.
    ASSERT_GE(file.size(), 98u);
    const auto lines_end = file.find('\n');
    // The key line is 56 base64 characters, which decode to 42 bytes: 2 for the algorithm, 8 for
    // the key id and 32 for the key itself.
    const std::string key_line = file.substr(lines_end + 1, 56);
    // Takes the last word of the first line. rfind searches backwards from the line break, so
    // blanks earlier in the comment do not matter.
    std::string key_id = file.substr(file.rfind(' ', lines_end) + 1, lines_end - file.rfind(' ', lines_end) - 1);
    // Restores the leading zeros, so that the comment has a fixed width and the size of 114
    // asserted below holds for every generated key.
    key_id.insert(0, 16 - key_id.size(), '0');
    // The 114-byte form: two lines of 56 characters.
    const std::string wide = "untrusted comment: minisign public key: " + key_id + "\n" + key_line + "\n";
    ASSERT_EQ(wide.size(), 114u);
    std::string unpadded = base64(file);
    // Base64 pads only when the length is no multiple of 3. A file of 113 bytes leaves a rest of 2
    // and gets one '='; a shorter file of 111 bytes gets none, and then the unpadded text is the
    // same as the padded one.
    if (file.size() % 3 != 0) {
        ASSERT_EQ(unpadded.back(), '=');
    }
    while (unpadded.back() == '=') unpadded.pop_back();

    // The setting is the whole key file in base64, so the key inside is encoded twice. The result
    // for the file as minisign wrote it is the yardstick for the other two forms.
    auto reference = update::minisign::parse_public_key_setting(base64(file));
    ASSERT_TRUE(reference) << reference.error();
    EXPECT_EQ(base64(wide).size(), 152u);
    // 114 is a multiple of 3, so the wide form has no padding at all: 114 / 3 * 4 = 152
    // characters. Both forms must give the same key and key id as the reference, not merely parse.
    for (const std::string& setting : {base64(wide), unpadded}) {
        auto parsed = update::minisign::parse_public_key_setting(setting);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->key, reference->key);
        EXPECT_EQ(parsed->key_id, reference->key_id);
    }
    // Each entry breaks one thing: no text, a key line without its comment line, a key cut to 40
    // characters (30 bytes instead of 42), a first line that does not start as an untrusted
    // comment, and text outside the base64 alphabet.
    for (const std::string& bad : {std::string(""), base64(key_line), base64("untrusted comment: x\n" + key_line.substr(0, 40) + "\n"),
                                   base64("comment: x\n" + key_line + "\n"), std::string("not base64!")})
        EXPECT_FALSE(update::minisign::parse_public_key_setting(bad)) << bad;
}

TEST(UpdaterRelease, TheTrustedCommentNamesOneReleaseFile) {
    EXPECT_EQ(update::release_file_name(PackageKind::Deb, "0.13.0"), "kestrum-client_0.13.0_amd64.deb");
    EXPECT_EQ(update::release_file_name(PackageKind::AppImage, "0.13.0"), "kestrum-client_0.13.0_x86_64.AppImage");
    EXPECT_EQ(update::release_file_name(PackageKind::Other, "0.13.0"), "");
    // Fields are split at tabs alone. That is why "timestamp:1 file:a" counts as one field without
    // a file. Two file fields give an empty name as well, since the comment must name one file
    // without doubt; an empty name is then refused as a signature that names no release file.
    const std::pair<const char*, const char*> cases[] = {
        {"timestamp:1766750000\tfile:kestrum-client_0.13.0_amd64.deb\thashed", "kestrum-client_0.13.0_amd64.deb"},
        {"timestamp:1\tfile:a", "a"},
        {"file:a", "a"},
        {"timestamp:1 file:a", ""},  // a blank does not separate fields
        {"timestamp:1\tfile:a\tfile:b", ""},
        {"release 0.13.0", ""},
        {"", ""},
    };
    for (const auto& [comment, file] : cases) EXPECT_EQ(update::signed_file_name(comment), file) << comment;
}

// A small linear congruential generator: the same seed gives the same bytes in every run, and
// unsigned overflow wraps by definition. The shift by 16 skips the low bits, which repeat after
// short periods in such generators.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

// Hashes with the system's sha256sum, so the expected value does not come from the code under
// test. The result passes through a file next to the input, which is removed again before
// returning. The path is put between single quotes for the shell and so must not contain one
// itself.
std::string sha256_of(const fs::path& file) {
    const fs::path out = file.string() + ".sha";
    std::system(("sha256sum '" + file.string() + "' | cut -d' ' -f1 > '" + out.string() + "'").c_str());
    std::string s = read_file(out);
    fs::remove(out);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// The script is started as a program, so it needs the shebang line and the execute bit. Sets the
// mode to exactly 0700.
void write_script(const fs::path& path, const std::string& text) {
    write_file(path, "#!/bin/sh\n" + text);
    fs::permissions(path, fs::perms::owner_all);
}

// A folder that does not exist counts as empty, so "nothing left behind" also holds when the
// updater stopped before it created its folder. Hidden files are counted, subfolders are not
// searched.
std::size_t entries(const fs::path& dir) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The updater against a loopback HTTPS release server. Root's side is the real install step
// (its test build), started by a stand-in pkexec; dpkg is a stand-in that records what it got.
class UpdaterFlow : public ::testing::Test {
protected:
    // Keys and certificates are checked first, since the server and the signatures depend on them.
    // The pkexec script finds the package by position: it is called with the helper, key, running
    // version, dpkg, staging folder, package, signature and offered version, so $# is 8 and $(($#
    // - 2)) is 6, the package. The script ends in exec, so the helper's own exit code reaches the
    // updater. A dpkg call is "-i <package>", hence "$2" in that script.
    void SetUp() override {
        ASSERT_TRUE(pki.ok) << "openssl could not make the test certificates";
        ASSERT_TRUE(keys.ok && other_keys.ok) << "minisign could not make test keys";
        server = std::make_unique<Server>(pki);
        // 307217 bytes, well above the 64 KiB and 100 KiB marks at which some rows of the
        // tampering test let the server stop sending.
        payload = random_bytes(300 * 1024 + 17, 7);
        ASSERT_FALSE(make_deb(t.path / "src", "kestrum-client", "0.13.0", payload, release_file(PackageKind::Deb)).empty());
        // An AppImage starts with an ELF header carrying the type-2 mark.
        appimage_release = std::string("\x7f" "ELF\x02\x01\x01\x00" "AI\x02", 11) + payload;
        // The header above needs its explicit length of 11: its eighth byte is NUL and would
        // otherwise end the string before the mark. The mark itself sits at offsets 8 to 10.
        write_file(release_file(PackageKind::AppImage), appimage_release);
        appimage = t.path / "apps" / "Kestrum.AppImage";
        write_file(appimage, "old launcher");
        // Tests for refused updates expect exactly these bits and the text "old launcher"
        // afterwards.
        fs::permissions(appimage, fs::perms(0755));
        // The parent for root's private folders must exist beforehand. The updater's own work
        // folder is left out here, because its creation and its mode are part of what is tested.
        fs::create_directories(staging);
        // dpkg: records its arguments and the hash of the package it was handed.
        write_script(dpkg, "{ echo \"args $*\"; echo \"sha256 $(sha256sum \"$2\" | cut -d' ' -f1)\"; } >> '" +
                               dpkg_log_file.string() + "'\n");
        // pkexec: answers 126 (prompt dismissed) when told to; may swap the package before root's side runs.
        write_script(pkexec, "[ -e '" + (t.path / "refuse").string() + "' ] && exit 126\n"
                             "n=$(($# - 2)); eval \"package=\\${$n}\"\n"
                             "[ -e '" + swap.string() + "' ] && cp '" + swap.string() + "' \"$package.x\" && mv \"$package.x\" \"$package\"\n"
                             "exec \"$@\"\n");
    }

    // Only builds the path and does not create the file. The file name matters as much as the
    // content: minisign writes it into the trusted comment, and the updater compares it with the
    // name it expects for kind and version.
    fs::path release_file(PackageKind kind, const std::string& version = "0.13.0") {
        return t.path / "release" / update::release_file_name(kind, version);
    }

    // Reads the address from the current server, so a test that replaces the server must call this
    // again afterwards. The values describe an installed 0.12.0 that is offered 0.13.0.
    update::UpdaterSettings settings(PackageKind kind) {
        update::UpdaterSettings s;
        s.endpoint = server->manifest_url();
        s.public_key = keys.setting();
        s.current_version = "0.12.0";
        s.kind = kind;
        s.work_dir = t.path / "cache" / "update";
        s.appimage = appimage;
        // The program comes first, followed by the fixed arguments of root's side. Package,
        // signature and offered version are added behind them when the install starts. The key
        // travels along because root's side verifies the package again by itself.
        s.deb_installer = {pkexec.string(), KESTRUM_INSTALL_HELPER, keys.setting(), "0.12.0", dpkg.string(),
                           staging.string()};
        s.ca_file = pki.ca.string();
        // Short enough that the stalled download ends quickly, yet far longer than the pauses of
        // 40 and 50 ms in the trickling rows, which must fail for another reason.
        s.idle_timeout = std::chrono::milliseconds(1500);
        return s;
    }

    // The server's "notes" reach the launcher as "body" in offer_json; the first Debian test
    // compares the complete text.
    static std::string manifest(const std::string& version, const nlohmann::json& platforms) {
        return nlohmann::json{{"version", version}, {"notes", "* Neu: schneller"}, {"date", "2026-12-20T10:00:00Z"},
                              {"platforms", platforms}}
            .dump();
    }
    // The manifest carries the whole minisign file in base64, both comment lines included, since
    // the trusted comment is checked as well.
    static nlohmann::json entry(const std::string& url, const std::string& signature) {
        return nlohmann::json{{"url", url}, {"signature", base64(signature)}};
    }
    static std::string key_of(PackageKind kind) { return kind == PackageKind::Deb ? "linux-x86_64-deb" : "linux-x86_64-appimage"; }
    // Serves `file` as the package of 0.13.0 under the kind's own entry.
    void publish(PackageKind kind, const std::string& signature, const fs::path& file = {}, Package p = {}) {
        // A body set by the caller wins over `file`, and `file` wins over the regular release. The
        // signature is never derived from the body, so a test can pair a signature with bytes it
        // does not belong to.
        if (p.body.empty()) p.body = read_file(file.empty() ? release_file(kind) : file);
        server->set_package("pkg", p);
        server->set_manifest(manifest("0.13.0", {{key_of(kind), entry(server->package_url("pkg"), signature)}}));
    }

    // Empty as long as the dpkg script has not run, which is how the tests tell that no install
    // took place.
    std::string dpkg_log() { return read_file(dpkg_log_file); }

    // Must stay the first member: the certificates, keys and paths below are initialised from
    // t.path in the order of declaration, and destruction runs the other way, so the folder
    // outlives them.
    TempDir t;
    Pki pki{t.path / "pki"};
    KeyPair keys{t.path / "keys", "release"};
    KeyPair other_keys{t.path / "keys", "other"};
    // A pointer, so that a test can put a fresh server in its place with no package requests
    // counted.
    std::unique_ptr<Server> server;
    std::string payload, appimage_release;
    fs::path appimage;
    fs::path staging = t.path / "staging", dpkg = t.path / "dpkg-standin", dpkg_log_file = t.path / "dpkg.log",
             pkexec = t.path / "pkexec-standin", swap = t.path / "swap";
    std::vector<DownloadEvent> events;
    // Appends to `events` and never clears it. A test that downloads several times and looks at
    // the events has to empty the list itself.
    update::DownloadEvents record = [this](const DownloadEvent& e) { events.push_back(e); };
};

TEST_F(UpdaterFlow, DebPackageIsVerifiedAndRootInstallsItsOwnCopy) {
    publish(PackageKind::Deb, keys.sign(release_file(PackageKind::Deb)));
    update::Updater updater(settings(PackageKind::Deb));
    auto found = updater.check();
    // The result has two layers: the outer one holds an error when the check failed, the inner one
    // is empty when the server has nothing newer. Both must be tested before the offer is used.
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    // Compared as text, so the order of the keys counts too; it is not alphabetical and therefore
    // has to be kept by offer_json.
    EXPECT_EQ(update::offer_json(**found, "0.12.0").dump(),
              R"({"version":"0.13.0","currentVersion":"0.12.0","body":"* Neu: schneller","date":"2026-12-20T10:00:00Z"})");
    EXPECT_EQ((*found)->platform_key, "linux-x86_64-deb");

    auto done = updater.download_and_install(record);
    ASSERT_TRUE(done) << done.error();
    // Started with the announced length, chunks that add up to it, Finished last.
    const auto size = fs::file_size(release_file(PackageKind::Deb));
    // Started, at least one Progress and Finished.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
    EXPECT_EQ(events.front().content_length, size);
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
    std::uint64_t sum = 0;
    // Runs from the second event to the last but one, so the two end markers are left out of the
    // sum.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, DownloadEvent::Kind::Progress);
        sum += events[i].chunk_length;
    }
    EXPECT_EQ(sum, size);

    // dpkg got root's copy in a private folder of its own, not the file in the user's cache.
    const std::string log = dpkg_log();
    // The hash line shows that dpkg got the released bytes, and the path shows that it got them
    // from a new folder under staging. The six characters in the folder's name change with each
    // run, hence the pattern.
    const std::regex expected("args -i " + staging.string() + "/kestrum-update-[A-Za-z0-9]{6}/kestrum-client_0\\.13\\.0_amd64\\.deb\n"
                              "sha256 " + sha256_of(release_file(PackageKind::Deb)) + "\n");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
    EXPECT_EQ(entries(staging), 0u) << "root's copy is removed";
    EXPECT_EQ(mode_of(t.path / "cache" / "update"), 0700u);
    EXPECT_EQ(entries(t.path / "cache" / "update"), 0u);
    EXPECT_EQ(read_file(appimage), "old launcher");
}

TEST_F(UpdaterFlow, ADismissedPasswordPromptIsAFailure) {
    // The pkexec script only asks whether this file exists, so an empty one is enough to make it
    // exit with 126.
    write_file(t.path / "refuse", "");
    publish(PackageKind::Deb, keys.sign(release_file(PackageKind::Deb)));
    update::Updater updater(settings(PackageKind::Deb));
    ASSERT_TRUE(updater.check());
    auto done = updater.download_and_install(record);
    ASSERT_FALSE(done);
    // The message carries the program's file name, not its full path. The verified download is
    // removed after this failure too, as the last check shows.
    EXPECT_EQ(done.error(), "Installation fehlgeschlagen: pkexec-standin endete mit Code 126");
    EXPECT_EQ(dpkg_log(), "");
    EXPECT_EQ(entries(t.path / "cache" / "update"), 0u);
}

TEST_F(UpdaterFlow, NothingIsDownloadedThatCannotBeInstalled) {
    publish(PackageKind::Deb, keys.sign(release_file(PackageKind::Deb)));
    auto s = settings(PackageKind::Deb);
    // The first word is the program to start. Its absence is noticed before the download, so the
    // user does not wait for a package that cannot be installed afterwards.
    s.deb_installer[0] = (t.path / "no-pkexec").string();
    update::Updater updater(s);
    ASSERT_TRUE(updater.check());
    auto done = updater.download_and_install(record);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Update kann nicht installiert werden: " + s.deb_installer[0] + " fehlt");
    EXPECT_EQ(server->package_requests(), 0);
}

TEST_F(UpdaterFlow, AppImageIsReplacedAtomicallyNextToItself) {
    server->set_package("pkg", {appimage_release});
    const std::string sig = keys.sign(release_file(PackageKind::AppImage));
    // Only the generic entry: the fallback.
    server->set_manifest(manifest("0.13.0", {{"linux-x86_64", entry(server->package_url("pkg"), sig)}}));
    // Both set-id bits are there to be dropped, and 0750 differs from the usual 0755, so the check
    // below can tell copied bits from a fixed default.
    ASSERT_EQ(::chmod(appimage.c_str(), 06750), 0);
    struct stat before {};
    ASSERT_EQ(::stat(appimage.c_str(), &before), 0);
    update::Updater updater(settings(PackageKind::AppImage));
    auto found = updater.check();
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ((*found)->platform_key, "linux-x86_64");
    auto done = updater.download_and_install(record);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_file(appimage), appimage_release);
    EXPECT_EQ(mode_of(appimage), 0750u) << "the old file's bits without set-id";
    struct stat after {};
    ASSERT_EQ(::stat(appimage.c_str(), &after), 0);
    // A rename brings in a new inode, while writing into the old file would keep it. With the
    // rename the path holds either the complete old or the complete new file, and a launcher still
    // running from the old one keeps its data.
    EXPECT_NE(before.st_ino, after.st_ino) << "replaced in place instead of renamed over";
    // The new copy is first written beside the AppImage, so a single entry means that no temporary
    // file stayed behind.
    EXPECT_EQ(entries(appimage.parent_path()), 1u);
    EXPECT_EQ(entries(t.path / "cache" / "update"), 0u);
    EXPECT_EQ(dpkg_log(), "");
}

TEST_F(UpdaterFlow, SpecificPlatformEntryWinsOverTheGenericOne) {
    const std::string sig = keys.sign(release_file(PackageKind::AppImage));
    // Neither package is put on the server, since only the choice of the entry is tested. The
    // generic key sorts first in the JSON object, so taking the first match in order would choose
    // wrongly.
    server->set_manifest(manifest("0.13.0", {{"linux-x86_64", entry(server->package_url("generic"), sig)},
                                             {"linux-x86_64-appimage", entry(server->package_url("pkg"), sig)}}));
    update::Updater updater(settings(PackageKind::AppImage));
    auto found = updater.check();
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ((*found)->platform_key, "linux-x86_64-appimage");
}

TEST_F(UpdaterFlow, UnannouncedLengthStartsWithoutATotal) {
    Package p;
    p.announce_length = false;
    publish(PackageKind::Deb, keys.sign(release_file(PackageKind::Deb)), {}, p);
    update::Updater updater(settings(PackageKind::Deb));
    ASSERT_TRUE(updater.check());
    // Calls the first half alone. The verified file then stays on disk, and downloaded() returns
    // its path until install() has used it.
    ASSERT_TRUE(updater.download(record));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
    EXPECT_FALSE(events.front().content_length);
    EXPECT_TRUE(updater.downloaded());
    EXPECT_EQ(dpkg_log(), "") << "download alone installs nothing";
}

TEST_F(UpdaterFlow, AFailedManifestRequestIsACheckFailure) {
    server->set_manifest("oops", 500);
    update::Updater updater(settings(PackageKind::Deb));
    auto found = updater.check();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "Der Update-Server antwortete mit HTTP 500");
    // A failed check leaves no offer behind, so the following step reports that there is no update
    // and does not fall back on anything older.
    auto done = updater.download_and_install(record);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Kein Update verfügbar");
}

TEST_F(UpdaterFlow, InstallsThatDoNotUpdateThemselvesNeverDownload) {
    server->set_manifest(manifest("0.13.0", nlohmann::json::object()));  // no entry is needed to tell of it
    // The kind Other still learns about new versions, so the user can be told, but the install
    // step refuses before it asks for a package.
    update::Updater updater(settings(PackageKind::Other));
    auto found = updater.check();
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    auto done = updater.download_and_install(record);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Diese Installation aktualisiert sich nicht selbst");
    EXPECT_EQ(server->package_requests(), 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(UpdaterFlow, TheDeadlineFollowsTheSize) {
    auto s = settings(PackageKind::Deb);
    s.package_allowance = std::chrono::milliseconds(60000);
    update::Updater updater(s);
    // The deadline is the allowance plus the size divided by the minimum rate. 655360 bytes add 10
    // s to the 60 s, which is 64 KiB a second at the rate settings() leaves in place. An unknown
    // size counts as the largest permitted one. For UINT64_MAX the sum must not overflow into a
    // negative time, which would already have passed.
    EXPECT_EQ(updater.package_deadline(0).count(), 60000);
    EXPECT_EQ(updater.package_deadline(64 * 1024 * 10).count(), 70000);
    EXPECT_EQ(updater.package_deadline(std::nullopt), updater.package_deadline(s.max_package_bytes));
    EXPECT_GT(updater.package_deadline(UINT64_MAX).count(), 0) << "saturates instead of wrapping";
}

// Every tampered, mismatched or unbounded release is refused with its message, for both kinds:
// nothing installed, the download folder and root's folder empty, the old AppImage in place.
TEST_F(UpdaterFlow, TamperedReleasesAreRefusedAndNothingIsInstalled) {
    // Rows are filled by position, so a new field belongs at the end with a default value;
    // anywhere else it would shift the values of the rows below.
    struct Row {
        std::string name;
        std::string manifest;  // empty: the normal manifest for `signature`
        std::string signature;
        Package served;
        bool check_fails;  // else: the check finds nothing (no_update) or download and install fail
        bool no_update;
        std::string message;  // expected start of the error
        bool before_download = false;  // refused without a request for the package
        std::function<void(update::UpdaterSettings&)> tweak = {};
    };
    for (const PackageKind kind : {PackageKind::Deb, PackageKind::AppImage}) {
        const bool deb = kind == PackageKind::Deb;
        const fs::path file = release_file(kind);
        const std::string bytes = read_file(file);
        const std::string good = keys.sign(file);
        const std::string name = file.filename();
        const std::string other_kind_name = update::release_file_name(deb ? PackageKind::AppImage : PackageKind::Deb, "0.13.0");
        // A genuinely signed older release, offered as the new version.
        const fs::path old_file = release_file(kind, "0.11.0");
        // The old Debian file must be a real package, while plain text will do for the AppImage:
        // the row that uses it is refused by the name in the signature, before any byte is
        // fetched.
        if (deb) ASSERT_FALSE(make_deb(t.path / "src", "kestrum-client", "0.11.0", "old", old_file).empty());
        else write_file(old_file, "old release");
        // The other kind's genuinely signed file of the same version.
        const fs::path other_kind = release_file(deb ? PackageKind::AppImage : PackageKind::Deb);
        // Signed files whose comment names the offered file, but whose control fields do not fit.
        const fs::path wrong_version = t.path / "odd" / "v" / name;
        // The same base name in separate folders. minisign takes the base name for its trusted
        // comment, so these signatures pass the name check and leave the control fields as the one
        // thing that is wrong.
        const fs::path wrong_package = t.path / "odd" / "p" / name;
        ASSERT_FALSE(make_deb(t.path / "src", "kestrum-client", "0.13.1", payload, wrong_version).empty());
        ASSERT_FALSE(make_deb(t.path / "src", "other-client", "0.13.0", payload, wrong_package).empty());
        const fs::path other_file = t.path / "odd" / "o" / name;
        write_file(other_file, "another file");
        std::string edited_comment = good;
        // The searched text is 18 characters with its line break, and that break keeps it from
        // matching inside "untrusted comment: ". Eleven characters are exchanged for eleven, which
        // changes the first digit of the time. The file name stays right, so only the signature
        // over the comment can reveal the edit.
        edited_comment.replace(edited_comment.find("\ntrusted comment: ") + 18, 11, "timestamp:2");
        std::string flipped = bytes;
        // One bit in the middle; the length stays the same, so the size checks pass and the
        // signature has to catch it.
        flipped[flipped.size() / 2] ^= 0x01;

        server = std::make_unique<Server>(pki);
        // The address contains this server's port and is built into the rows' manifests. The loop
        // below replaces it once each row has its own server.
        const std::string url = server->package_url("pkg");
        auto with = [&](const std::string& version, nlohmann::json e, const std::string& key = "") {
            return manifest(version, {{key.empty() ? key_of(kind) : key, std::move(e)}});
        };
        // The size in an entry is optional. With it a wrong length is reported as such; without it
        // a cut package is only noticed by its signature, as the row "truncated without size"
        // shows.
        auto sized = [&](std::uint64_t size) {
            auto e = entry(url, good);
            e["size"] = size;
            return with("0.13.0", e);
        };
        // Written as raw text because a JSON object in memory cannot hold the same key twice.
        // Quietly keeping one of the two would leave open which version was meant.
        const std::string duplicate = R"({"version":"0.13.0","version":"0.14.0","platforms":{}})";
        // The rows follow the stages of an update. Some fail in check(), on the manifest or the
        // connection. Some fail on the signature text alone, which is why before_download is true
        // for them. The others fail on the length in the response head, during the transfer, or on
        // the finished file. The message tells which stage refused, so a row that fails for
        // another reason is noticed.
        std::vector<Row> rows = {
            {"older signed release offered as newer", "", keys.sign(old_file), {read_file(old_file)}, false, false,
             "Signatur gehört zu " + old_file.filename().string() + ", nicht zu " + name, true},
            {"the other kind's signed file", "", keys.sign(other_kind), {read_file(other_kind)}, false, false,
             "Signatur gehört zu " + other_kind_name + ", nicht zu " + name, true},
            {"comment naming another version", "", keys.sign(file, "timestamp:1\tfile:" + update::release_file_name(kind, "0.14.0")),
             {bytes}, false, false, "Signatur gehört zu " + update::release_file_name(kind, "0.14.0"), true},
            {"comment naming another file", "", keys.sign(file, "timestamp:1\tfile:update.bin"), {bytes}, false, false,
             "Signatur gehört zu update.bin, nicht zu " + name, true},
            {"custom comment without file", "", keys.sign(file, "release 0.13.0"), {bytes}, false, false,
             "Signatur nennt keine Release-Datei", true},
            {"flipped byte", "", good, {flipped}, false, false, "Signatur passt nicht zum Paket"},
            {"truncated", sized(bytes.size()), good, {bytes.substr(0, bytes.size() / 2)}, false, false,
             "Update-Paket ist unvollständig"},
            {"larger than its size", sized(1000), good, {bytes}, false, false, "Update-Paket ist größer als angekündigt"},
            {"truncated without size", "", good, {bytes.substr(0, bytes.size() - 1)}, false, false,
             "Signatur passt nicht zum Paket"},
            {"wrong key id", "", other_keys.sign(file), {bytes}, false, false, "Signatur stammt von einem anderen Schlüssel", true},
            {"edited trusted comment", "", edited_comment, {bytes}, false, false,
             "Signierter Kommentar der Signatur wurde verändert", true},
            {"signature of another file", "", keys.sign(other_file), {bytes}, false, false, "Signatur passt nicht zum Paket"},
            {"legacy signature", "", keys.sign(file, "legacy", true), {bytes}, false, false,
             "Signatur im alten Format (ohne Prehash) wird nicht angenommen", true},
            {"unreadable signature", "", "untrusted comment: x\nnot a signature\n", {bytes}, false, false,
             "Signatur des Pakets ist unlesbar", true},
            {"endless body with a huge announced size", sized(UINT64_MAX), good, {bytes, true, 0, 64 * 1024, {}, true}, true,
             false, "Update-Paket ist zu groß"},
            {"endless body without a size", "", good, {bytes, false, 0, 64 * 1024, {}, true}, false, false,
             "Update-Paket ist zu groß", false, [&](auto& s) { s.max_package_bytes = bytes.size() + 4096; }},
            {"a trickle past the deadline", "", good, {bytes, true, 0, 512, std::chrono::milliseconds(50)}, false, false,
             "Update-Download hat zu lange gedauert", false, [](auto& s) {
                 // 512 bytes every 50 ms are about 10 KiB a second, so the package of some 300 KiB
                 // would need around 30 s and runs into this limit early.
                 s.package_allowance = std::chrono::milliseconds(800);
                 // With so high a rate the part of the deadline that grows with the size comes to
                 // 0, and the 800 ms above remain.
                 s.floor_bytes_per_second = UINT64_MAX / 2;
                 // The deadline and the progress floor fail with the same message, so with the
                 // usual window in place this row could not tell the two apart.
                 s.min_progress_window = std::chrono::milliseconds(0);
             }},
            // Well within the deadline and never silent for long, yet too slow in every window.
            {"a trickle under the progress floor", "", good, {bytes, true, 0, 512, std::chrono::milliseconds(40)}, false,
             false, "Update-Download hat zu lange gedauert", false,
             [](auto& s) { s.min_progress_window = std::chrono::milliseconds(400); }},
            // Lengths that cannot be the package's end the download at the head: the server would
            // send 64 KiB and then nothing.
            {"Content-Length over the cap", "", good, {bytes, true, 64 * 1024}, false, false, "Update-Paket ist zu groß",
             false, [&](auto& s) { s.max_package_bytes = bytes.size() - 1; }},
            {"Content-Length over the announced size", sized(bytes.size() - 1), good, {bytes, true, 64 * 1024}, false,
             false, "Update-Paket ist größer als angekündigt"},
            {"Content-Length under the announced size", sized(bytes.size() + 1), good, {bytes, true, 64 * 1024}, false,
             false, "Update-Paket ist unvollständig"},
            {"version of 65 characters", with("0.13.0-" + std::string(58, 'a'), entry(url, good)), good, {bytes}, true,
             false, "Update-Manifest ist ungültig: Version ist unlesbar"},
            {"malformed manifest", "{\"version\": \"0.13.0\",", good, {bytes}, true, false, "Update-Manifest ist ungültig: "},
            {"duplicate key in the manifest", duplicate, good, {bytes}, true, false,
             "Update-Manifest ist ungültig: duplicate field `version`"},
            {"manifest without version", R"({"platforms":{}})", good, {bytes}, true, false, "Update-Manifest ist ungültig: Version fehlt"},
            {"unreadable version", R"({"version":"0.13"})", good, {bytes}, true, false,
             "Update-Manifest ist ungültig: Version ist unlesbar"},
            {"same version", with("0.12.0", entry(url, good)), good, {bytes}, false, true, "Kein Update verfügbar"},
            {"same version with v", with("v0.12.0", entry(url, good)), good, {bytes}, false, true, "Kein Update verfügbar"},
            {"lower version", with("0.11.5", entry(url, good)), good, {bytes}, false, true, "Kein Update verfügbar"},
            {"missing platform entry", with("0.13.0", entry(url, good), "windows-x86_64"), good, {bytes}, true, false,
             "Kein Update-Paket für linux-x86_64-"},
            {"http url", with("0.13.0", entry("http://127.0.0.1:1/pkg", good)), good, {bytes}, true, false,
             "Update-Paket wird nur über HTTPS geladen"},
            {"NUL in url", with("0.13.0", entry(url + std::string("\0x", 2), good)), good, {bytes}, true, false,
             "Update-Manifest ist ungültig: Paket-Adresse ist ungültig"},
            {"stalls mid-download", "", good, {bytes, true, 100 * 1024}, false, false, "Der Update-Server antwortet nicht mehr"},
            {"no connection", "", good, {bytes}, true, false, "Der Update-Server ist nicht erreichbar: ", false,
             [](auto& s) { s.endpoint = "https://127.0.0.1:1/downloads/latest.json"; }},
            {"package not on the server", with("0.13.0", entry(url + "-gone", good)), good, {bytes}, false, false,
             "Der Update-Server antwortete mit HTTP 404"},
            {"untrusted certificate", "", good, {bytes}, true, false, "Der Update-Server ist nicht erreichbar: ", false,
             [this](auto& s) { s.ca_file = (t.path / "keys" / "release.pub").string(); }},
        };
        // These packages carry valid signatures under the right name, so the control fields inside
        // decide. In the swap row the tweak leaves the settings alone and puts a file where the
        // pkexec script looks for it. The updater's own verification has passed by then, and the
        // refusal comes from root's side.
        if (deb) {
            rows.push_back({"control Version differs from the offer", "", keys.sign(wrong_version), {read_file(wrong_version)},
                            false, false, "Paketversion 0.13.1 passt nicht zum Update 0.13.0"});
            rows.push_back({"control Package is another", "", keys.sign(wrong_package), {read_file(wrong_package)}, false,
                            false, "Paket ist nicht kestrum-client: other-client"});
            // Another process of the user renames its own file over the verified one while pkexec asks.
            rows.push_back({"file swapped after verification", "", good, {bytes}, false, false,
                            "Installation fehlgeschlagen: Signatur passt nicht zum Paket", false,
                            [&](auto&) { fs::copy_file(wrong_version, swap, fs::copy_options::overwrite_existing); }});
        } else {
            // Signed as the release, yet nothing that would start: no ELF file, an ELF file without the mark.
            for (const auto& [what, content] : {std::pair{"no ELF file", std::string("#!/bin/sh\necho hi\n")},
                                                {"ELF without the AppImage mark", read_file("/bin/true")}}) {
                // Each content gets its own folder, and the file keeps the release's name so that
                // its signature names the right file.
                const fs::path odd = t.path / "odd" / what / name;
                write_file(odd, content);
                rows.push_back({std::string("signed release that is ") + what, "", keys.sign(odd), {content}, false,
                                false, "Installation fehlgeschlagen: Update-Paket ist keine AppImage-Datei"});
            }
        }
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(rest::to_wire(kind)) + ": " + row.name);
            // A new server for every row, so package_requests() counts this row alone.
            server = std::make_unique<Server>(pki);
            server->set_package("pkg", row.served);
            server->set_manifest(row.manifest.empty() ? with("0.13.0", entry(url, row.signature)) : row.manifest);
            // The rows' addresses name the first server's port: serve under it again.
            const std::string current = server->package_url("pkg");
            std::string m = row.manifest.empty() ? with("0.13.0", entry(url, row.signature)) : row.manifest;
            // The search goes on behind the inserted address. If it started again at the same
            // place and both servers had the same port, the new text would match again and the
            // loop would never end. Whatever follows the address, such as "-gone", stays.
            for (auto at = m.find(url); at != std::string::npos; at = m.find(url, at + current.size()))
                m.replace(at, url.size(), current);
            server->set_manifest(m);
            // Taken after the server was replaced, so the endpoint has the new port, and before
            // the tweak, which may override any of it.
            auto s = settings(kind);
            if (row.tweak) row.tweak(s);
            events.clear();
            update::Updater updater(s);
            auto found = updater.check();
            if (row.check_fails) {
                ASSERT_FALSE(found);
                // Only the start is compared, because some messages end in details such as the
                // platform key, the parser's text or the system's error.
                EXPECT_TRUE(found.error().starts_with(row.message)) << found.error();
            } else {
                ASSERT_TRUE(found) << found.error();
                // Rows without an update pass the check with an empty result and then go through
                // the same failing call, where the message is "Kein Update verfügbar".
                EXPECT_EQ(found->has_value(), !row.no_update);
                auto done = updater.download_and_install(record);
                ASSERT_FALSE(done);
                EXPECT_TRUE(done.error().starts_with(row.message)) << done.error();
                EXPECT_FALSE(updater.downloaded());
                if (!events.empty()) {
                    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
                }
                // Finished means downloaded and verified. Only a refusal in the install step may
                // come after it; for every other row the event would announce a package that was
                // then rejected.
                if (!row.message.starts_with("Installation fehlgeschlagen")) {
                    for (const auto& e : events) EXPECT_NE(e.kind, DownloadEvent::Kind::Finished) << "refused after download";
                }
            }
            // The signature's key id, format and comment are examined before the request, so a
            // release that fails there costs no download.
            if (row.before_download || row.check_fails) {
                EXPECT_EQ(server->package_requests(), 0);
            }
            EXPECT_EQ(dpkg_log(), "");
            EXPECT_EQ(read_file(appimage), "old launcher");
            EXPECT_EQ(mode_of(appimage), 0755u);
            EXPECT_EQ(entries(s.work_dir), 0u) << "a refused package stays on disk";
            EXPECT_EQ(entries(staging), 0u);
            EXPECT_EQ(entries(appimage.parent_path()), 1u);
            // The pkexec script swaps whenever this file exists, so it must be gone before the
            // next row.
            fs::remove(swap);
        }
    }
}

TEST_F(UpdaterFlow, LeftoversOfAnInterruptedAttemptAreReplaced) {
    // A kill can leave a half-written package and a half-copied AppImage behind.
    const fs::path work = t.path / "cache" / "update";
    fs::create_directories(work);
    // Wider than permitted: the updater has to tighten an existing folder to 0700 and not only
    // create a new one that way.
    fs::permissions(work, fs::perms(0755));
    // Has the very name of the file about to be downloaded, so the half must be replaced and
    // neither continued nor taken as complete. The other file shows that unknown names are cleared
    // as well.
    write_file(work / release_file(PackageKind::AppImage).filename(), "half");
    write_file(work / "stale", "x");
    const fs::path apps = appimage.parent_path();
    // Both forms of temporary name, with and without a suffix, count as leftovers as long as
    // nobody holds a lock on them.
    write_file(apps / ".Kestrum.AppImage.update", "half a copy of an earlier version");
    write_file(apps / ".Kestrum.AppImage.update-dead01", "half a copy");
    // Another launcher updating the same file is writing its copy: it holds the lock on it.
    write_file(apps / ".Kestrum.AppImage.update-live01", "another launcher's copy");
    // The descriptor has to stay open until the end of the test, since closing it would release
    // the lock. flock ties the lock to this one opening of the file, so the updater's own attempt
    // conflicts with it even though both run in the same process.
    common::UniqueFd live(::open((apps / ".Kestrum.AppImage.update-live01").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(live);
    ASSERT_EQ(::flock(live.get(), LOCK_EX), 0);
    publish(PackageKind::AppImage, keys.sign(release_file(PackageKind::AppImage)));
    update::Updater updater(settings(PackageKind::AppImage));
    ASSERT_TRUE(updater.check());
    auto done = updater.download_and_install(record);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_file(appimage), appimage_release);
    EXPECT_EQ(mode_of(work), 0700u);
    EXPECT_EQ(entries(work), 0u);
    EXPECT_FALSE(fs::exists(apps / ".Kestrum.AppImage.update"));
    EXPECT_FALSE(fs::exists(apps / ".Kestrum.AppImage.update-dead01"));
    EXPECT_EQ(read_file(apps / ".Kestrum.AppImage.update-live01"), "another launcher's copy");
    // The new AppImage and the locked copy.
    EXPECT_EQ(entries(apps), 2u);
}

// The download swapped between its verification and the install, for both kinds.
TEST_F(UpdaterFlow, InstallVerifiesThePackageAgain) {
    for (const PackageKind kind : {PackageKind::Deb, PackageKind::AppImage}) {
        SCOPED_TRACE(std::string(rest::to_wire(kind)));
        publish(kind, keys.sign(release_file(kind)));
        update::Updater updater(settings(kind));
        ASSERT_TRUE(updater.check());
        ASSERT_TRUE(updater.download(record));
        ASSERT_TRUE(updater.downloaded());
        // Overwrites the file between the two steps. downloaded() still returns its path, so
        // install() must not rely on the earlier verification.
        write_file(*updater.downloaded(), "swapped after the download");
        auto done = updater.install();
        ASSERT_FALSE(done);
        // The plain text shows who noticed: the user's side, before pkexec was started. When
        // root's side finds a swapped file, the same words arrive behind "Installation
        // fehlgeschlagen: ".
        EXPECT_EQ(done.error(), "Signatur passt nicht zum Paket");
        EXPECT_EQ(dpkg_log(), "");
        EXPECT_EQ(read_file(appimage), "old launcher");
        EXPECT_EQ(entries(t.path / "cache" / "update"), 0u);
        EXPECT_EQ(entries(appimage.parent_path()), 1u);
    }
}

// A file that could not be replaced is found before a byte is downloaded.
TEST_F(UpdaterFlow, AnAppImageThatCannotBeReplacedIsNotDownloaded) {
    publish(PackageKind::AppImage, keys.sign(release_file(PackageKind::AppImage)));
    struct Case {
        std::string name;
        std::function<void(update::UpdaterSettings&)> arrange;
        std::string message;
    };
    const std::string refused = "Update kann nicht installiert werden: ";
    // The path under /proc is a regular file in a folder where not even root can create one, so
    // this case does not depend on the user who runs the tests. A path to the AppImage must be
    // absolute; a relative one is treated like an unknown one.
    const std::vector<Case> cases = {
        {"no AppImage path", [](auto& s) { s.appimage.clear(); }, refused + "Pfad der AppImage-Datei unbekannt"},
        {"relative AppImage path", [](auto& s) { s.appimage = "Kestrum.AppImage"; },
         refused + "Pfad der AppImage-Datei unbekannt"},
        {"AppImage gone", [this](auto& s) { s.appimage = appimage.parent_path() / "missing.AppImage"; },
         refused + "AppImage-Datei nicht gefunden"},
        {"a folder at the path", [this](auto& s) { s.appimage = appimage.parent_path(); },
         refused + "AppImage-Datei ist keine Datei"},
        // A regular file in a folder that takes no new file.
        {"folder takes no new file", [](auto& s) { s.appimage = "/proc/sys/kernel/hostname"; },
         refused + "neue Datei neben /proc/sys/kernel/hostname nicht anlegbar: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = settings(PackageKind::AppImage);
        c.arrange(s);
        update::Updater updater(s);
        // The check succeeds even with an unusable path, so the user still hears of the new
        // version. The path is examined at the start of the download step.
        ASSERT_TRUE(updater.check());
        auto done = updater.download_and_install(record);
        ASSERT_FALSE(done);
        EXPECT_TRUE(done.error().starts_with(c.message)) << done.error();
        EXPECT_EQ(server->package_requests(), 0);
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(read_file(appimage), "old launcher");
        EXPECT_EQ(mode_of(appimage), 0755u);
        EXPECT_EQ(entries(appimage.parent_path()), 1u);
    }
}

// Root's side on its own: whatever the caller hands it, only the signed release of the offered
// version reaches dpkg, and only as root's own copy.
TEST_F(UpdaterFlow, RootSideRefusesWhatWasNotSignedForTheOffer) {
    const fs::path deb = release_file(PackageKind::Deb);
    write_file(deb.string() + ".minisig", keys.sign(deb));
    const fs::path link = t.path / "link.deb";
    fs::create_symlink(deb, link);
    // The genuine files, owned by another user.
    const fs::path foreign = t.path / "foreign" / deb.filename();
    fs::create_directories(foreign.parent_path());
    fs::copy_file(deb, foreign);
    fs::copy_file(deb.string() + ".minisig", foreign.string() + ".minisig");
    // Giving a file away normally takes root's rights. Without them chown fails and the two cases
    // with foreign files are left out further down, while the rest still runs.
    const bool chowned = ::chown(foreign.c_str(), 4242, 4242) == 0 &&
                         ::chown((foreign.string() + ".minisig").c_str(), 4242, 4242) == 0;
    // Opening a pipe without a writer for reading normally blocks, so a helper that simply opened
    // what it was given would hang here instead of reporting an error.
    const fs::path fifo = t.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    update::RootInstallSettings root;
    root.dpkg = dpkg;
    root.staging_parent = staging;
    root.public_key = keys.setting();
    root.running_version = "0.12.0";
    const std::string sig = deb.string() + ".minisig";
    struct Case {
        std::string name;
        fs::path package, signature;
        std::string version, running, message;  // empty message: installed
    };
    // Every case but the first differs from it in one point. "Not newer" has a matching signature
    // and version, yet 0.13.0 is refused when 0.13.0 is already running, so root's side repeats
    // the version comparison. "../x" is refused as a version before it can become part of a file
    // name.
    const std::vector<Case> cases = {
        {"genuine", deb, sig, "0.13.0", "0.12.0", ""},
        {"another version asked for", deb, sig, "0.14.0", "0.12.0", "Signatur gehört zu kestrum-client_0.13.0_amd64.deb"},
        {"not newer than what runs", deb, sig, "0.13.0", "0.13.0", "Paketversion 0.13.0 passt nicht zum Update 0.13.0"},
        {"a link for the package", link, sig, "0.13.0", "0.12.0", "Paket ist keine Datei"},
        {"a device for the package", "/dev/zero", sig, "0.13.0", "0.12.0", "Paket ist keine Datei"},
        {"a pipe for the signature", deb, fifo, "0.13.0", "0.12.0", "Paket ist keine Datei"},
        {"no signature file", deb, t.path / "none", "0.13.0", "0.12.0", "Paket nicht lesbar: "},
        {"unreadable version", deb, sig, "../x", "0.12.0", "Update-Version ist unlesbar"},
    };
    std::vector<Case> all = cases;
    if (chowned) {
        all.push_back({"another user's package", foreign, sig, "0.13.0", "0.12.0", "Paket gehört nicht dem aufrufenden Benutzer"});
        all.push_back({"another user's signature", deb, foreign.string() + ".minisig", "0.13.0", "0.12.0",
                       "Paket gehört nicht dem aufrufenden Benutzer"});
    }
    for (const auto& c : all) {
        SCOPED_TRACE(c.name);
        // The dpkg script appends to its log, so an entry of the earlier case would be taken for
        // one of this case.
        fs::remove(dpkg_log_file);
        root.running_version = c.running;
        auto done = update::install_as_root(root, c.package, c.signature, c.version);
        if (c.message.empty()) {
            ASSERT_TRUE(done) << done.error();
            // dpkg must have received exactly the released bytes; the copy is gone again
            // afterwards, as the count below shows for successes and refusals alike.
            EXPECT_NE(dpkg_log().find("sha256 " + sha256_of(deb)), std::string::npos);
        } else {
            ASSERT_FALSE(done);
            EXPECT_TRUE(done.error().starts_with(c.message)) << done.error();
            EXPECT_EQ(dpkg_log(), "");
        }
        EXPECT_EQ(entries(staging), 0u);
    }

    // Started through pkexec, the files must be those of the user it names.
    const fs::path out = t.path / "helper.out";
    // Runs the real helper program with its arguments in the order the updater uses, but without
    // pkexec, so that PKEXEC_UID can be chosen freely. Returns the exit code, or -1 if the helper
    // did not end normally, together with its standard output.
    auto helper = [&](const std::string& uid) {
        const int status = std::system(("PKEXEC_UID=" + uid + " '" KESTRUM_INSTALL_HELPER "' '" + keys.setting() +
                                        "' 0.12.0 '" + dpkg.string() + "' '" + staging.string() + "' '" + deb.string() +
                                        "' '" + sig + "' 0.13.0 > '" + out.string() + "'")
                                           .c_str());
        return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out)};
    };
    // With the real user's number the install succeeds silently. The same files under the number
    // 4242 are refused because their owner does not match, and a value that is no number is an
    // error of its own, not a reason to skip the check. The reason is printed to standard output
    // with exit code 1.
    EXPECT_EQ(helper(std::to_string(::getuid())), (std::pair{0, std::string()}));
    EXPECT_EQ(helper("4242"), (std::pair{1, std::string("Paket gehört nicht dem aufrufenden Benutzer\n")}));
    EXPECT_EQ(helper("x"), (std::pair{1, std::string("Aufrufender Benutzer unbekannt\n")}));
}

// $APPIMAGE counts only when the runtime that started the process names itself and runs that very
// file, an AppImage. A patched sleep stands in for the runtime: the mark sits in the ELF header's
// padding, which the kernel ignores.
TEST(UpdaterAppImage, OnlyTheFileItsRuntimeVouchesForIsTaken) {
    TempDir t;
    const std::string sleep_bytes = read_file("/bin/sleep");
    ASSERT_FALSE(update::has_appimage_mark(sleep_bytes));
    std::string marked_bytes = sleep_bytes;
    // Overwrites three bytes at offset 8 and keeps the length, so the rest of the program stays
    // where its headers say it is.
    marked_bytes.replace(8, 3, std::string("AI\x02", 3));
    ASSERT_TRUE(update::has_appimage_mark(marked_bytes));
    const fs::path marked = t.path / "Kestrum.AppImage", unmarked = t.path / "sleep", copy = t.path / "copy.AppImage",
                   link = t.path / "link.AppImage";
    write_file(marked, marked_bytes);
    write_file(unmarked, sleep_bytes);
    // Equal in content but a different file, so a comparison of the bytes alone could not tell it
    // from the running one.
    write_file(copy, marked_bytes);
    fs::create_symlink(marked, link);
    // The link is left out: setting permissions through it would only change `marked` a second
    // time.
    for (const auto& p : {marked, unmarked, copy}) fs::permissions(p, fs::perms(0755));
    // Starts the program with the argument 30, so it sleeps long enough to be examined while it
    // runs. posix_spawn returns the error number itself instead of setting errno, hence the
    // comparison with 0.
    auto start = [](const fs::path& program) {
        pid_t pid = -1;
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
        EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        return pid;
    };
    const pid_t runtime = start(marked), plain = start(unmarked);
    ASSERT_GT(runtime, 0);
    ASSERT_GT(plain, 0);
    const std::string own = std::to_string(runtime);
    // The parent is handed in as a number, so each case can name a different process without the
    // test having to be its child.
    struct Case {
        const char* name;
        std::string appimage;  // empty: unset
        std::optional<std::string> runtime_pid;
        pid_t parent;
        bool taken;
    };
    // Three things must agree: the variable's number is the parent's, the parent runs the file at
    // exactly that path, and the file has the mark. The last case fulfils the first two with the
    // plain sleep and fails on the mark. A blank before the number already makes it invalid.
    const std::vector<Case> cases = {
        {"vouched for", marked, own, runtime, true},
        {"no runtime variable", marked, std::nullopt, runtime, false},
        {"variable names another process", marked, own, plain, false},
        {"variable not a plain number", marked, " " + own, runtime, false},
        {"another file of the same bytes", copy, own, runtime, false},
        {"a link to the file", link, own, runtime, false},
        {"relative path", "Kestrum.AppImage", own, runtime, false},
        {"no APPIMAGE", "", own, runtime, false},
        {"its runtime's file, but no AppImage", unmarked, std::to_string(plain), plain, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An unset variable is passed as a null pointer, just as getenv returns it.
        const fs::path got = update::vouched_appimage(c.appimage.empty() ? nullptr : c.appimage.c_str(),
                                                      c.runtime_pid ? c.runtime_pid->c_str() : nullptr, c.parent);
        EXPECT_EQ(got, c.taken ? fs::path(c.appimage) : fs::path());
    }
    for (pid_t pid : {runtime, plain}) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // This test was started by no runtime of ours: an AppImage build would act as none.
    EXPECT_EQ(update::running_kind(PackageKind::AppImage), PackageKind::Other);
    // Only the AppImage kind depends on how the process was started; a Debian build remains one.
    EXPECT_EQ(update::running_kind(PackageKind::Deb), PackageKind::Deb);
    EXPECT_EQ(update::running_appimage(PackageKind::AppImage), fs::path());
}

// The progress floor at 64 KiB in any 60 s, on a clock of the test's own.
TEST(UpdaterProgressFloor, FailsOnlyAfterAWholeWindowWithTooFewBytes) {
    using Clock = rest::http::ProgressFloor::Clock;
    using std::chrono::seconds;
    // A fixed starting point; the times are passed in, so hours of transfer are played through
    // without waiting.
    const Clock::time_point t0{};
    struct Step {
        int at_seconds;
        // The number of bytes received so far, not since the last step.
        std::uint64_t total;
        bool holds;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::uint64_t k64 = 64 * 1024;
    // The first case still holds at 59 s, since no whole window has passed, and fails at 60 s with
    // 3 bytes. Exactly 64 KiB in a window is enough. In the second case the bytes arrive at 0 s
    // and the floor still holds at 62 s but not at 64 s, so it may react slightly after the 60 s
    // are over. A large burst buys no credit: 6400 KiB at 1 s no longer help at 66 s.
    const std::vector<Case> cases = {
        {"a byte every 20 s", {{20, 1, true}, {40, 2, true}, {59, 2, true}, {60, 3, false}}},
        {"64 KiB at once, then nothing", {{0, k64, true}, {60, k64, true}, {62, k64, true}, {64, k64, false}}},
        {"64 KiB every 30 s", {{30, k64, true}, {60, 2 * k64, true}, {90, 3 * k64, true}, {120, 4 * k64, true},
                               {150, 5 * k64, true}, {600, 20 * k64, true}}},
        {"silence from the start", {{30, 0, true}, {60, 0, false}}},
        {"a burst, then a trickle", {{1, 100 * k64, true}, {30, 100 * k64 + 1, true}, {60, 100 * k64 + 2, true},
                                     {66, 100 * k64 + 3, false}}},
        {"a long silence after enough", {{10, k64, true}, {3600, k64, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, because holds() remembers the earlier totals. The arguments
        // are the window, the bytes required in it and the start time.
        rest::http::ProgressFloor floor(std::chrono::milliseconds(60000), k64, t0);
        for (const auto& step : c.steps)
            EXPECT_EQ(floor.holds(step.total, t0 + seconds(step.at_seconds)), step.holds) << step.at_seconds << " s";
    }
    // Without a window there is no floor, so even no bytes after 100000 s are accepted.
    rest::http::ProgressFloor none;
    EXPECT_TRUE(none.holds(0, t0 + seconds(100000)));
}

}  // namespace
