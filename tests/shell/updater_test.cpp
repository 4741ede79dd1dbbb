#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

#include "shell/minisign.hpp"
#include "shell/updater.hpp"
#include "shell/update_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace update_fixture;
using shell::DownloadEvent;

using test_support::TempDir;

// lstat looks at the path itself, not at the target of a link. The mask drops the file type and
// keeps the permission bits, so a result can be compared with 0755 directly.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// One leading v is accepted, build metadata does not count, and a prerelease ranks below its
// release, so 0.12.0-rc.1 gives -1. Numbers compare by value: 0.2.0 is lower than 0.12.0, although
// "2" sorts after "12" as text.
TEST(UpdaterVersions, OnlyAStrictlyNewerSemanticVersionIsOffered) {
    const auto current = *shell::parse_version("0.12.0");
    struct Case {
        const char* text;
        int expected;  // compared with 0.12.0; 2 = unreadable
    };
    const Case cases[] = {
        {"0.12.1", 1},       {"v0.13.0", 1},       {"1.0.0-alpha", 1},  {"0.12.0", 0},     {"v0.12.0", 0},
        {"0.12.0+build.7", 0}, {"0.11.99", -1},    {"0.12.0-rc.1", -1}, {"0.2.0", -1},     {"01.0.0", 2},
        {"0.12", 2},         {"0.12.0.1", 2},      {"", 2},             {"vv1.0.0", 2},    {"1.0.0-", 2},
        {"1.0.0-01", 2},     {"99999999999999999999.0.0", 2},           {" 1.0.0", 2},     {"1.0.0-beta_1", 2},
    };
    for (const auto& c : cases) {
        auto v = shell::parse_version(c.text);
        if (c.expected == 2) {
            EXPECT_FALSE(v) << c.text;
            continue;
        }
        ASSERT_TRUE(v) << c.text;
        // Compared for equality, so compare_versions has to return exactly -1, 0 or 1 here; the
        // loop below asks for the sign alone.
        EXPECT_EQ(shell::compare_versions(*v, current), c.expected) << c.text;
    }
    // The precedence list of semantic versioning, each before the next.
    const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",     "1.0.0", "2.0.0", "2.1.0", "2.1.1"};
    // Eleven versions make ten neighbouring pairs, each tested in both directions. beta.2 before
    // beta.11 needs numeric parts compared as numbers, and alpha.1 before alpha.beta needs numbers
    // ranked below words.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_LT(shell::compare_versions(*shell::parse_version(ordered[i]), *shell::parse_version(ordered[i + 1])), 0)
            << ordered[i] << " < " << ordered[i + 1];
        EXPECT_GT(shell::compare_versions(*shell::parse_version(ordered[i + 1]), *shell::parse_version(ordered[i])), 0);
    }
}

// Padding may be left out but not be wrong. "aGl=" is refused for its spare bits: two bytes use 16
// of the 18 bits in three characters, and the l ends in 01 where k ends in 00.
TEST(UpdaterMinisign, Base64DecodingIsStrict) {
    EXPECT_EQ(shell::minisign::base64_decode("aGk="), "hi");
    EXPECT_EQ(shell::minisign::base64_decode("aGk"), "hi");
    EXPECT_EQ(shell::minisign::base64_decode(""), "");
    for (const char* bad : {"aGk==", "a", "aGk!", "aG=k", "aGl=", "aGk=\n"})
        EXPECT_FALSE(shell::minisign::base64_decode(bad)) << bad;
}

// Three settings have to give the same key and key id: the key file as minisign wrote it, the
// wider 114-byte form, and the first one without its base64 padding.
TEST(UpdaterMinisign, KeySettingAcceptsBothKeyFileForms) {
    TempDir t;
    KeyPair keys(t.path, "k");
    ASSERT_TRUE(keys.ok);
    const std::string file = read_file(keys.pub);
    // Usually 113 bytes; minisign writes the key id in the comment without leading zeros.
    ASSERT_LE(file.size(), 113u);
    // An id of 16 digits makes 113 bytes; if all but one were leading zeros, 15 characters would
    // be missing, which leaves 98.
    ASSERT_GE(file.size(), 98u);
    const auto lines_end = file.find('\n');
    const std::string key_line = file.substr(lines_end + 1, 56);
    // The id is the last word of the comment line, so the search runs backwards from the line end
    // to the space before it.
    std::string key_id = file.substr(file.rfind(' ', lines_end) + 1, lines_end - file.rfind(' ', lines_end) - 1);
    // Puts the dropped zeros back, so an id written with 15 digits gains one. Without this the
    // wide form would miss its 114 bytes for such a key.
    key_id.insert(0, 16 - key_id.size(), '0');
    // The 114-byte form: two lines of 56 characters.
    const std::string wide = "untrusted comment: minisign public key: " + key_id + "\n" + key_line + "\n";
    ASSERT_EQ(wide.size(), 114u);
    std::string unpadded = base64(file);
    // Padding depends on the length of the file: 113 bytes leave 2 after the last group of three
    // and end in one "=", while 111 bytes would end in none.
    if (file.size() % 3 != 0) {
        ASSERT_EQ(unpadded.back(), '=');
    }
    while (unpadded.back() == '=') unpadded.pop_back();

    auto reference = shell::minisign::parse_public_key_setting(base64(file));
    ASSERT_TRUE(reference) << reference.error();
    // 114 bytes are 38 full groups of three, so the text has 38 * 4 = 152 characters and no
    // padding.
    EXPECT_EQ(base64(wide).size(), 152u);
    for (const std::string& setting : {base64(wide), unpadded}) {
        auto parsed = shell::minisign::parse_public_key_setting(setting);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->key, reference->key);
        EXPECT_EQ(parsed->key_id, reference->key_id);
    }
    // In turn: an empty setting, a key line without its comment line, a key line cut to 40 of its
    // 56 characters, a comment line with the wrong start, and text that is not base64.
    for (const std::string& bad : {std::string(""), base64(key_line), base64("untrusted comment: x\n" + key_line.substr(0, 40) + "\n"),
                                   base64("comment: x\n" + key_line + "\n"), std::string("not base64!")})
        EXPECT_FALSE(shell::minisign::parse_public_key_setting(bad)) << bad;
}

// A recording stand-in for pkexec: logs its arguments and the package's hash, exits with its code.
fs::path recording_installer(const fs::path& dir, int exit_code) {
    const fs::path script = dir / "pkexec-standin";
    // The empty for loop leaves the last argument in f, which is the package path, so the hash
    // tells what the file held at the moment of installing. The log is appended to, so a second
    // run would show as further lines. The folder's path stands in single quotes and must not
    // contain one.
    write_file(script, "#!/bin/sh\n{ echo \"args $*\"; for f; do :; done; echo \"sha256 $(sha256sum \"$f\" 2>&1 | cut -d' ' -f1)\"; } >> '" +
                           (dir / "installer.log").string() + "'\nexit " + std::to_string(exit_code) + "\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

// Hashes with the same commands as the installer script, so both results compare as text. The
// helper file stays next to the input, so do not use this in a folder whose entries a test counts.
std::string sha256_of(const fs::path& file) {
    const fs::path out = file.string() + ".sha";
    std::system(("sha256sum '" + file.string() + "' | cut -d' ' -f1 > '" + out.string() + "'").c_str());
    std::string s = read_file(out);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// A fixed seed gives the same bytes in each run. The unsigned arithmetic wraps by definition, and
// the byte comes from bits 16 to 23 because the lowest bits of such a generator repeat after a few
// steps.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

// Gives each flow test its own folder tree, certificates, two signing keys, server, package and
// old launcher. The second key pair is for signatures that are valid but come from the wrong
// signer.
class UpdaterFlow : public ::testing::Test {
protected:
    // The certificates and keys come from external programs, so they are checked before the server
    // uses them. A failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(pki.ok) << "openssl could not make the test certificates";
        ASSERT_TRUE(keys.ok && other_keys.ok) << "minisign could not make test keys";
        server = std::make_unique<Server>(pki);
        package = random_bytes(300 * 1024 + 17, 7);
        package_file = t.path / "release" / "kestrum.pkg";
        // Signing works on this file while the server sends the string, so both must hold the same
        // 300 * 1024 + 17 = 307217 bytes. The odd 17 make the download end in a partial block.
        write_file(package_file, package);
        installer = recording_installer(t.path, 0);
        appimage = t.path / "apps" / "Kestrum.AppImage";
        write_file(appimage, "old launcher");
        fs::permissions(appimage, fs::perms(0755));
    }

    // Reads the members when called, so a test that changes the server or the installer has to do
    // that first. Changes to the returned copy do not reach the fixture.
    shell::UpdaterSettings settings(const std::string& kind) {
        shell::UpdaterSettings s;
        s.endpoint = server->manifest_url();
        s.public_key = keys.setting();
        s.current_version = "0.12.0";
        s.install_kind = kind;
        s.work_dir = t.path / "cache" / "update";
        s.appimage = appimage;
        s.deb_installer = {installer.string(), "dpkg", "-i"};
        s.ca_file = pki.ca.string();
        // How long a silent server is waited for. The stalled download below sits through it once
        // for each kind, so a larger value slows the test.
        s.idle_timeout = std::chrono::milliseconds(1500);
        return s;
    }

    static std::string manifest(const std::string& version, const nlohmann::json& platforms) {
        return nlohmann::json{{"version", version}, {"notes", "* Neu: schneller"}, {"date", "2026-12-20T10:00:00Z"},
                              {"platforms", platforms}}
            .dump();
    }
    // The manifest carries the whole text of the signature file, line breaks included, as one
    // base64 string.
    nlohmann::json entry(const std::string& url, const std::string& signature) {
        return nlohmann::json{{"url", url}, {"signature", base64(signature)}};
    }
    // Offers version 0.13.0 under one platform key. An empty body stands for the fixture's
    // package, so a caller can change the other fields of Package alone; a package of zero bytes
    // cannot be published this way.
    void publish(const std::string& signature, Package p = {}, const std::string& key = "linux-x86_64-deb") {
        if (p.body.empty()) p.body = package;
        server->set_package("kestrum.pkg", p);
        server->set_manifest(manifest("0.13.0", {{key, entry(server->package_url("kestrum.pkg"), signature)}}));
    }

    std::string installer_log() { return read_file(t.path / "installer.log"); }

    // Must stay the first member: the certificates and keys below are created inside it, and since
    // members are destroyed in reverse order the folder goes last.
    TempDir t;
    Pki pki{t.path / "pki"};
    KeyPair keys{t.path / "keys", "release"};
    KeyPair other_keys{t.path / "keys", "other"};
    std::unique_ptr<Server> server;
    std::string package;
    fs::path package_file, installer, appimage;
    std::vector<DownloadEvent> events;
    // Holds a pointer to the fixture and appends to events, so a test with several downloads has
    // to clear the list before it looks at a single one.
    shell::DownloadEvents record = [this](const DownloadEvent& e) { events.push_back(e); };
};

TEST_F(UpdaterFlow, DebPackageIsStreamedVerifiedAndInstalledThroughPkexec) {
    publish(keys.sign(package_file));
    shell::Updater updater(settings("deb"));
    // The answer has two layers: a failure carries a message, and a success can still hold no
    // update. Both have to be tested before the release is read.
    auto found = updater.check();
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    // Compared as text, so the order of the fields counts too. The manifest's notes come out under
    // the name body.
    EXPECT_EQ((*found)->to_json().dump(),
              R"({"version":"0.13.0","currentVersion":"0.12.0","body":"* Neu: schneller","date":"2026-12-20T10:00:00Z"})");
    EXPECT_EQ((*found)->platform_key, "linux-x86_64-deb");

    auto done = updater.download_and_install(record);
    ASSERT_TRUE(done) << done.error();
    // Started with the announced length, chunks that add up to it, Finished last.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
    EXPECT_EQ(events.front().content_length, package.size());
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, DownloadEvent::Kind::Progress);
        sum += events[i].chunk_length;
    }
    EXPECT_EQ(sum, package.size());

    const fs::path downloaded = t.path / "cache" / "update" / "update.deb";
    EXPECT_EQ(installer_log(), "args dpkg -i " + downloaded.string() + "\nsha256 " + sha256_of(package_file) + "\n");
    EXPECT_EQ(mode_of(t.path / "cache" / "update"), 0700u);
    // A package install must not touch the AppImage, even though its path is in the settings.
    EXPECT_EQ(read_file(appimage), "old launcher");
}

TEST_F(UpdaterFlow, RefusedInstallerIsAFailure) {
    // pkexec answers 126 when the password prompt is dismissed.
    installer = recording_installer(t.path, 126);
    publish(keys.sign(package_file));
    shell::Updater updater(settings("deb"));
    ASSERT_TRUE(updater.check());
    auto done = updater.download_and_install(record);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Installation fehlgeschlagen: pkexec-standin endete mit Code 126");
    // The log entry shows that the installer was started, so the failure comes from its exit code
    // and not from an earlier step.
    EXPECT_NE(installer_log().find("args dpkg -i "), std::string::npos);
}

TEST_F(UpdaterFlow, AppImageIsReplacedAtomicallyNextToItself) {
    publish(keys.sign(package_file), {}, "linux-x86_64");  // only the generic entry: the fallback
    // The inode tells the two ways of updating apart: a file written in place keeps its number,
    // while a new file renamed over the old name brings its own.
    struct stat before {};
    ASSERT_EQ(::stat(appimage.c_str(), &before), 0);
    shell::Updater updater(settings("appimage"));
    auto found = updater.check();
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ((*found)->platform_key, "linux-x86_64");
    auto done = updater.download_and_install(record);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_file(appimage), package);
    // A download has no file mode, so the new launcher has to be given 0755; without the execute
    // bits it could not be started.
    EXPECT_EQ(mode_of(appimage), 0755u);
    struct stat after {};
    ASSERT_EQ(::stat(appimage.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "replaced in place instead of renamed over";
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(appimage.parent_path())) left.push_back(e.path().filename());
    // The new file is written in this folder before it takes the launcher's name, so a single
    // entry shows that no temporary copy is left.
    EXPECT_EQ(left, std::vector<std::string>{"Kestrum.AppImage"});
    EXPECT_EQ(installer_log(), "");
}

// Both entries carry a valid signature, so the choice rests on the key alone: the one that names
// the install kind comes before the one for the platform.
TEST_F(UpdaterFlow, SpecificPlatformEntryWinsOverTheGenericOne) {
    server->set_package("kestrum.pkg", {package});
    const std::string sig = keys.sign(package_file);
    server->set_manifest(manifest("0.13.0", {{"linux-x86_64", entry(server->package_url("generic"), sig)},
                                             {"linux-x86_64-appimage", entry(server->package_url("kestrum.pkg"), sig)}}));
    shell::Updater updater(settings("appimage"));
    auto found = updater.check();
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ((*found)->platform_key, "linux-x86_64-appimage");
}

TEST_F(UpdaterFlow, UnannouncedLengthStartsWithoutATotal) {
    Package p;
    p.announce_length = false;
    publish(keys.sign(package_file), p);
    shell::Updater updater(settings("deb"));
    ASSERT_TRUE(updater.check());
    ASSERT_TRUE(updater.download(record));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
    // An unknown total is an absent value and not 0, so a progress display can tell it from an
    // empty package.
    EXPECT_FALSE(events.front().content_length);
    EXPECT_TRUE(updater.downloaded());
    EXPECT_EQ(installer_log(), "") << "download alone installs nothing";
}

TEST_F(UpdaterFlow, AFailedManifestRequestIsACheckFailure) {
    server->set_manifest("oops", 500);
    shell::Updater updater(settings("deb"));
    auto found = updater.check();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "Der Update-Server antwortete mit HTTP 500");
    // download_and_install does not repeat the failed check; with no release found there is
    // nothing to fetch.
    auto done = updater.download_and_install(record);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Kein Update verfügbar");
}

TEST_F(UpdaterFlow, InstallsThatDoNotUpdateThemselvesNeverDownload) {
    publish(keys.sign(package_file));
    // Replaces the manifest from publish() while the package stays on the server, so the request
    // count below would show a download.
    server->set_manifest(manifest("0.13.0", nlohmann::json::object()));  // no entry is needed to tell of it
    shell::Updater updater(settings("other"));
    auto found = updater.check();
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    auto done = updater.download_and_install(record);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Diese Installation aktualisiert sich nicht selbst");
    // No request and no event: the refusal comes before anything is fetched, not at the install
    // step.
    EXPECT_EQ(server->package_requests(), 0);
    EXPECT_TRUE(events.empty());
}

// Every tampered or broken release is refused with its message, for both kinds, and leaves the
// installed launcher as it was.
TEST_F(UpdaterFlow, TamperedReleasesAreRefusedAndNothingIsInstalled) {
    const std::string good = keys.sign(package_file);
    const fs::path other_file = t.path / "release" / "other.pkg";
    write_file(other_file, "another file");
    std::string edited_comment = good;
    // The newline in the search text keeps it from matching inside "untrusted comment: " on the
    // first line. The text is 18 characters long, so the replacement starts right behind it and
    // swaps the 11 characters of "timestamp:" and its first digit, which leaves the length
    // unchanged.
    edited_comment.replace(edited_comment.find("\ntrusted comment: ") + 18, 11, "timestamp:2");
    std::string flipped = package;
    // Flips a single bit in the middle. The length stays the same, so only the signature can
    // reveal the change.
    flipped[flipped.size() / 2] ^= 0x01;
    const std::string url = server->package_url("kestrum.pkg");

    // The two switches at the end have defaults, so only the rows that need them name them.
    struct Row {
        std::string name;
        std::string manifest;  // empty: the normal manifest for `signature`
        std::string signature;
        Package served;
        bool check_fails;  // else: the check finds nothing (false + no_update) or the download fails
        bool no_update;
        std::string message;  // expected start of the error
        bool stop_server = false;
        bool no_ca = false;
    };
    // A size in the manifest decides which message a wrong length gets: half a package is called
    // incomplete, and 307217 bytes against a size of 1000 are too many. Without a size, even one
    // missing byte shows up just as a signature that does not match.
    const std::vector<Row> rows = {
        {"flipped byte", "", good, {flipped}, false, false, "Signatur passt nicht zum Paket"},
        {"truncated", manifest("0.13.0", {{"linux-x86_64", {{"url", url}, {"signature", base64(good)}, {"size", package.size()}}}}),
         good, {package.substr(0, package.size() / 2)}, false, false, "Update-Paket ist unvollständig"},
        {"larger than its size", manifest("0.13.0", {{"linux-x86_64", {{"url", url}, {"signature", base64(good)}, {"size", 1000}}}}),
         good, {package}, false, false, "Update-Paket ist größer als angekündigt"},
        {"truncated without size", "", good, {package.substr(0, package.size() - 1)}, false, false, "Signatur passt nicht zum Paket"},
        {"wrong key id", "", other_keys.sign(package_file), {package}, false, false, "Signatur stammt von einem anderen Schlüssel"},
        {"edited trusted comment", "", edited_comment, {package}, false, false, "Signierter Kommentar der Signatur wurde verändert"},
        {"signature of another file", "", keys.sign(other_file), {package}, false, false, "Signatur passt nicht zum Paket"},
        {"legacy signature", "", keys.sign(package_file, "legacy", true), {package}, false, false,
         "Signatur im alten Format (ohne Prehash) wird nicht angenommen"},
        {"unreadable signature", "", "untrusted comment: x\nnot a signature\n", {package}, false, false, "Signatur des Pakets ist unlesbar"},
        {"malformed manifest", "{\"version\": \"0.13.0\",", good, {package}, true, false, "Update-Manifest ist ungültig: kein JSON-Objekt"},
        {"manifest without version", R"({"platforms":{}})", good, {package}, true, false, "Update-Manifest ist ungültig: Version fehlt"},
        {"unreadable version", R"({"version":"0.13"})", good, {package}, true, false, "Update-Manifest ist ungültig: Version ist unlesbar"},
        {"same version", manifest("0.12.0", {{"linux-x86_64", entry(url, good)}}), good, {package}, false, true, "Kein Update verfügbar"},
        {"same version with v", manifest("v0.12.0", {{"linux-x86_64", entry(url, good)}}), good, {package}, false, true, "Kein Update verfügbar"},
        {"lower version", manifest("0.11.5", {{"linux-x86_64", entry(url, good)}}), good, {package}, false, true, "Kein Update verfügbar"},
        {"missing platform entry", manifest("0.13.0", {{"windows-x86_64", entry(url, good)}}), good, {package}, true, false,
         "Kein Update-Paket für linux-x86_64-"},
        {"http url", manifest("0.13.0", {{"linux-x86_64", entry("http://127.0.0.1:1/pkg", good)}}),
         good, {package}, true, false, "Update-Paket wird nur über HTTPS geladen"},
        {"NUL in url", manifest("0.13.0", {{"linux-x86_64", entry(url + std::string("\0x", 2), good)}}), good, {package}, true, false,
         "Update-Manifest ist ungültig: Paket-Adresse ist ungültig"},
        {"stalls mid-download", "", good, {package, true, 100 * 1024}, false, false, "Der Update-Server antwortet nicht mehr"},
        {"no connection", "", good, {package}, true, false, "Der Update-Server ist nicht erreichbar: ", true},
        {"package not on the server", manifest("0.13.0", {{"linux-x86_64", entry(url + "-gone", good)}}), good, {package}, false,
         false, "Der Update-Server antwortete mit HTTP 404"},
        {"untrusted certificate", "", good, {package}, true, false, "Der Update-Server ist nicht erreichbar: ", false, true},
    };
    // Rows with their own manifest use the generic platform key, which serves both kinds; the
    // others get a key made for the kind at hand.
    for (const std::string kind : {"deb", "appimage"}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(kind + ": " + row.name);
            // The new server is built before the assignment destroys the old one, so both exist
            // for a moment and the address changes from row to row.
            server = std::make_unique<Server>(pki);
            Package served = row.served;
            server->set_package("kestrum.pkg", served);
            std::string m = row.manifest;
            if (m.empty()) m = manifest("0.13.0", {{"linux-x86_64-" + kind, entry(url, row.signature)}});
            // The rows' addresses name the first server's port: serve under it again.
            const std::string current = server->package_url("kestrum.pkg");
            // The search goes on behind the inserted address, so the loop ends even if old and new
            // address are equal. Just the address is swapped, so endings such as "-gone" survive.
            for (auto at = m.find(url); at != std::string::npos; at = m.find(url, at + current.size()))
                m.replace(at, url.size(), current);
            server->set_manifest(m);
            auto s = settings(kind);
            // The server itself keeps running; the check is sent to port 1 instead, where no
            // connection is expected to succeed.
            if (row.stop_server) s.endpoint = "https://127.0.0.1:1/downloads/latest.json";
            if (row.no_ca) s.ca_file = (t.path / "keys" / "release.pub").string();  // no certificate in it
            events.clear();
            shell::Updater updater(s);
            auto found = updater.check();
            if (row.check_fails) {
                ASSERT_FALSE(found);
                EXPECT_TRUE(found.error().starts_with(row.message)) << found.error();
            } else {
                ASSERT_TRUE(found) << found.error();
                EXPECT_EQ(found->has_value(), !row.no_update);
                // Also called when the check found nothing: the download then has to fail with the
                // same message as if no check had been made.
                auto done = updater.download_and_install(record);
                ASSERT_FALSE(done);
                EXPECT_TRUE(done.error().starts_with(row.message)) << done.error();
                EXPECT_FALSE(updater.downloaded());
                // A failure before the first byte may leave no event at all, so the order is
                // tested only when something was recorded.
                if (!events.empty()) {
                    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
                }
                // Finished has to mean accepted, not just received: the package with the flipped
                // byte arrives in full and still must not report it.
                for (const auto& e : events) EXPECT_NE(e.kind, DownloadEvent::Kind::Finished);
            }
            // The log is shared by all rows and should never appear, so an entry from any earlier
            // row would fail here as well.
            EXPECT_EQ(installer_log(), "");
            EXPECT_EQ(read_file(appimage), "old launcher");
            EXPECT_EQ(mode_of(appimage), 0755u);
            std::error_code ec;
            // A row that fails in the check may never create the work folder, and its absence is
            // fine.
            if (fs::exists(s.work_dir, ec)) {
                EXPECT_TRUE(fs::is_empty(s.work_dir, ec)) << "a refused package stays on disk";
            }
            EXPECT_EQ(std::distance(fs::directory_iterator(appimage.parent_path()), fs::directory_iterator()), 1);
        }
    }
}

TEST_F(UpdaterFlow, LeftoversOfAnInterruptedAttemptAreReplaced) {
    // A kill can leave a half-written package and a half-copied AppImage behind.
    const fs::path work = t.path / "cache" / "update";
    fs::create_directories(work);
    // Wider than the updater's own 0700, so the mode tested at the end shows that an existing
    // folder is narrowed and not just accepted.
    fs::permissions(work, fs::perms(0755));
    write_file(work / "update.AppImage", "half");
    // Not a name the updater gives its package, so its removal shows that the folder is cleared
    // and not merely written over.
    write_file(work / "stale", "x");
    write_file(appimage.parent_path() / ".Kestrum.AppImage.update", "half a copy");
    publish(keys.sign(package_file), {}, "linux-x86_64-appimage");
    shell::Updater updater(settings("appimage"));
    ASSERT_TRUE(updater.check());
    auto done = updater.download_and_install(record);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_file(appimage), package);
    EXPECT_EQ(mode_of(work), 0700u);
    EXPECT_FALSE(fs::exists(work / "stale"));
    EXPECT_FALSE(fs::exists(appimage.parent_path() / ".Kestrum.AppImage.update"));
}

// install() must judge the file on disk at that moment and not rely on the result of the download,
// since the file can change between the two calls.
TEST_F(UpdaterFlow, InstallVerifiesThePackageAgain) {
    publish(keys.sign(package_file));
    shell::Updater updater(settings("deb"));
    ASSERT_TRUE(updater.check());
    ASSERT_TRUE(updater.download(record));
    ASSERT_TRUE(updater.downloaded());
    write_file(*updater.downloaded(), "swapped after the download");
    auto done = updater.install();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Signatur passt nicht zum Paket");
    EXPECT_EQ(installer_log(), "");
}

}  // namespace

namespace {

// Whatever stops the replacement, the old launcher has to keep its content and mode, so that the
// user can still start it.
TEST_F(UpdaterFlow, AFailedAppImageInstallKeepsTheOldFile) {
    publish(keys.sign(package_file), {}, "linux-x86_64-appimage");
    struct Case {
        std::string name;
        std::function<void(shell::UpdaterSettings&)> arrange;
        std::string message;
    };
    // The last row leaves a folder under the name of the new file, and all rows share the
    // launcher's folder, so a row added after it would meet the blocked name too.
    const std::vector<Case> cases = {
        {"no AppImage path", [](auto& s) { s.appimage.clear(); }, "Installation fehlgeschlagen: Pfad der AppImage-Datei unbekannt"},
        {"relative AppImage path", [](auto& s) { s.appimage = "Kestrum.AppImage"; },
         "Installation fehlgeschlagen: Pfad der AppImage-Datei unbekannt"},
        {"AppImage gone", [this](auto& s) { s.appimage = appimage.parent_path() / "missing.AppImage"; },
         "Installation fehlgeschlagen: AppImage-Datei nicht gefunden"},
        // Something that cannot be removed sits where the new file is written.
        {"new file blocked",
         [this](auto&) { write_file(appimage.parent_path() / ".Kestrum.AppImage.update" / "x", "x"); },
         "Installation fehlgeschlagen: neue Datei neben"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = settings("appimage");
        c.arrange(s);
        shell::Updater updater(s);
        ASSERT_TRUE(updater.check());
        auto done = updater.download_and_install(record);
        ASSERT_FALSE(done);
        // Only the start is compared, because a message may go on with details such as a path in
        // the temporary folder.
        EXPECT_TRUE(done.error().starts_with(c.message)) << done.error();
        EXPECT_EQ(read_file(appimage), "old launcher");
        EXPECT_EQ(mode_of(appimage), 0755u);
    }
}

}  // namespace
