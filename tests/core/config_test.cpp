/*
 * Pins down how the configuration is parsed, written, loaded, saved, located, prepared at start
 * and merged, down to exact bytes and message texts. Most tests are tables: a local Case struct
 * holds input and expected result, and one loop runs the cases, naming the failing one. The first
 * tests work on text alone through parse_config and config_to_text, later ones put files into a
 * fresh TempDir and go through load_config and persist_config. The start-up tests build a Storage,
 * write a file at its config_path, call run() and compare the returned state with the file and the
 * collected warnings. The last two cover saves racing on one AppState and the merge with records
 * that another launcher saved.
 */
#include "core/config.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "core/app_state.hpp"
#include "support/temp_dir.hpp"
#include "support/files.hpp"
#include "support/spoiled_files.hpp"

namespace fs = std::filesystem;
using core::AppConfig;
using core::InstalledVersion;

namespace {

using test_support::TempDir;

using test_support::read_file;

// Creates the parent folders first, because ofstream does not. The temporary stream is destroyed
// at the end of its statement, so the text is flushed and the file closed before the function
// returns and the code under test can open it.
void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Only slug and path vary, in the record's field order of server, game id, platform, slug, name
// and path. Two calls with equal arguments therefore give equal records, which lets a test compare
// a whole AppConfig instead of single fields.
InstalledVersion version(std::string slug, fs::path path = "/games/x") {
    return {"https://api.example", 7, "linux-x86_64", std::move(slug), "Version 1", std::move(path)};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Reading rules

TEST(ConfigReading, AcceptedForms) {
    // The one record that the object, reordered and array spellings below must all produce, which
    // shows that the spelling leaves no trace in the result.
    const InstalledVersion a{"https://s", 42, "linux-x86_64", "v1", "Eins", "/g/v1"};
    struct Case {
        const char* name;
        std::string text;
        AppConfig expected;
    };
    // Expected values list download_dir, installs and registry_id in that order; members left out
    // keep their defaults, so {} means no directory, no installs and an empty identity. In the
    // unknown-key case the nested "download_dir":5 would be refused at the top level, so it passes
    // only if the skipped value is not interpreted. An identity of the wrong shape or of 65
    // characters reads as empty and does not make the file unreadable.
    const std::vector<Case> cases = {
        {"empty object", "{}", {}},
        {"whitespace around", " \n\t{}\n ", {}},
        {"null directory", R"({"download_dir":null,"installs":[]})", {}},
        {"full object",
         R"({"download_dir":"/d","installs":[{"server":"https://s","gameId":42,"platform":"linux-x86_64","versionSlug":"v1","versionName":"Eins","path":"/g/v1"}]})",
         {fs::path("/d"), {a}}},
        {"keys in any order",
         R"({"installs":[{"path":"/g/v1","versionName":"Eins","versionSlug":"v1","platform":"linux-x86_64","gameId":42,"server":"https://s"}],"download_dir":"/d"})",
         {fs::path("/d"), {a}}},
        {"array forms", R"(["/d",[["https://s",42,"linux-x86_64","v1","Eins","/g/v1"]]])", {fs::path("/d"), {a}}},
        {"one-element array", R"(["/d"])", {fs::path("/d"), {}}},
        {"unknown keys skipped, nested too",
         R"({"x":{"download_dir":5,"y":[1,{"z":null}]},"installs":[{"server":"https://s","extra":[{}],"gameId":42,"platform":"linux-x86_64","versionSlug":"v1","versionName":"Eins","path":"/g/v1"}]})",
         {std::nullopt, {a}}},
        {"escapes decoded", R"({"download_dir":"/g\u00e4mes\/x"})", {fs::path("/gämes/x"), {}}},
        {"lowest game id",
         R"({"installs":[["s",-9223372036854775808,"p","v","n","/p"]]})",
         {std::nullopt, {{"s", INT64_MIN, "p", "v", "n", "/p"}}}},
        {"highest game id",
         R"({"installs":[["s",9223372036854775807,"p","v","n","/p"]]})",
         {std::nullopt, {{"s", INT64_MAX, "p", "v", "n", "/p"}}}},
        {"registry identity", R"({"installs":[],"registry_id":"Ab-_09"})", {std::nullopt, {}, "Ab-_09"}},
        // It stands on a line of each tree's marker: of another shape it matches none.
        {"registry identity of another shape reads as none", R"({"registry_id":"a\nb"})", {}},
        {"registry identity too long reads as none", "{\"registry_id\":\"" + std::string(65, 'a') + "\"}", {}},
    };
    // The ASSERT has to come before the dereference, since a refused text holds an error and no
    // value. It also ends the whole test, so cases after the first refusal do not run.
    for (const auto& c : cases) {
        auto parsed = core::parse_config(c.text);
        ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.name;
    }
}

TEST(ConfigReading, RefusedForms) {
    // Deliberately has no braces and no path: a case can close it as it is to get an entry lacking
    // path, or append path twice to get a duplicate.
    const std::string entry = R"("server":"s","gameId":1,"platform":"p","versionSlug":"v","versionName":"n")";
    struct Case {
        const char* name;
        std::string text;
        std::string expected_part;  // part of the reader's text
    };
    // Each expected part is a fragment that identifies the reason, not the full message. Where
    // several keys are missing, the first in field order is reported: an entry with just server
    // and platform names gameId, though versionSlug, versionName and path are absent too. The
    // array form of an entry needs exactly six values, while the config array takes one or two, so
    // [] and three elements are both refused. 9223372036854775808 is one above INT64_MAX and must
    // be refused, not wrapped or rounded.
    const std::vector<Case> cases = {
        {"installs null", R"({"installs":null})", "installs"},
        {"installs object", R"({"installs":{}})", "installs"},
        {"entry lacks path", "{\"installs\":[{" + entry + "}]}", "missing field `path`"},
        {"first missing key in table order", R"({"installs":[{"server":"s","platform":"p"}]})",
         "missing field `gameId`"},
        {"keys compared with case", R"({"installs":[{"server":"s","GameId":1,"platform":"p","versionSlug":"v","versionName":"n","path":"/p"}]})",
         "missing field `gameId`"},
        {"duplicate top-level key", R"({"download_dir":"/a","download_dir":"/b"})", "duplicate field `download_dir`"},
        {"duplicate entry key", "{\"installs\":[{" + entry + ",\"path\":\"/p\",\"path\":\"/q\"}]}",
         "duplicate field `path`"},
        {"trailing text", "{} x", "line 1"},
        {"second value", "{}{}", "line 1"},
        {"empty file", "", "line 1"},
        {"syntax error", "{\n\"download_dir\" \"/x\"}", "line 2"},
        {"fractional game id", R"({"installs":[["s",7.5,"p","v","n","/p"]]})", "gameId"},
        {"game id as text", R"({"installs":[["s","7","p","v","n","/p"]]})", "gameId"},
        {"game id too large", R"({"installs":[["s",9223372036854775808,"p","v","n","/p"]]})", "gameId"},
        {"path not a text", R"({"installs":[["s",1,"p","v","n",5]]})", "path"},
        {"directory not a text", R"({"download_dir":5})", "download_dir"},
        {"registry identity not a text", R"({"registry_id":null})", "registry_id"},
        {"duplicate registry identity", R"({"registry_id":"a","registry_id":"b"})", "duplicate field `registry_id`"},
        {"entry array of five", R"({"installs":[["s",1,"p","v","n"]]})", "invalid length 5"},
        {"entry array of seven", R"({"installs":[["s",1,"p","v","n","/p","x"]]})", "invalid length 7"},
        {"config array of three", R"(["/d",[],1])", "invalid length 3"},
        {"empty config array", "[]", "invalid length 0"},
        {"top level text", R"("x")", "AppConfig"},
        {"entry not a record", R"({"installs":[1]})", "InstalledVersion"},
        {"invalid UTF-8", "{\"download_dir\":\"\xff\"}", "line 1"},
        {"byte order mark before the object", "\xEF\xBB\xBF{}", "line 1"},
    };
    for (const auto& c : cases) {
        auto parsed = core::parse_config(c.text);
        ASSERT_FALSE(parsed) << c.name;
        EXPECT_NE(parsed.error().find(c.expected_part), std::string::npos) << c.name << ": " << parsed.error();
        // Every refusal must carry a position, including those about meaning such as a missing
        // field or a wrong type, not just syntax errors.
        EXPECT_NE(parsed.error().find("column"), std::string::npos) << c.name << ": " << parsed.error();
    }
}

TEST(ConfigReading, ErrorNamesLineOfTheFault) {
    auto parsed = core::parse_config("{\n  \"installs\": [\n    {\"server\": \"s\"}\n  ]\n}");
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().find("missing field `gameId` at line 3"), std::string::npos) << parsed.error();
}

// ---------------------------------------------------------------------------------------
// Written form

TEST(ConfigWriting, PrettyFormByteForByte) {
    // An empty identity leaves its key out altogether, whereas an absent directory is written as
    // null and an empty list as []. There is no newline after the closing brace.
    EXPECT_EQ(*core::config_to_text({}), "{\n  \"download_dir\": null,\n  \"installs\": []\n}");

    // The values are chosen for their escaping: a quote, a newline, a tab, a control character
    // (0x1b), DEL (0x7f), a slash and a non-ASCII letter.
    AppConfig config{fs::path("/home/ä/games"),
                     {{"https://s/", 3, "linux-x86_64", "v\"1", "Line\nTab\t\x1b\x7f/", "/g/v1"}}};
    const std::string expected =
        "{\n"
        "  \"download_dir\": \"/home/ä/games\",\n"
        "  \"installs\": [\n"
        "    {\n"
        "      \"server\": \"https://s/\",\n"
        "      \"gameId\": 3,\n"
        "      \"platform\": \"linux-x86_64\",\n"
        "      \"versionSlug\": \"v\\\"1\",\n"
        "      \"versionName\": \"Line\\nTab\\t\\u001b\x7f/\",\n"
        "      \"path\": \"/g/v1\"\n"
        "    }\n"
        "  ]\n"
        "}";
    EXPECT_EQ(*core::config_to_text(config), expected);
    // Reading the written text back must give the same value, so no escape may lose or alter a
    // character.
    EXPECT_EQ(*core::parse_config(expected), config);
    // The registry's identity, once it has one, comes last.
    EXPECT_EQ(*core::config_to_text({std::nullopt, {}, "r1"}),
              "{\n  \"download_dir\": null,\n  \"installs\": [],\n  \"registry_id\": \"r1\"\n}");
    // The compact form of a single record uses the same keys, order and escapes as the pretty
    // form. The literal is in three pieces because a raw string cannot express the byte 0x7f by an
    // escape.
    EXPECT_EQ(core::to_json(config.installs[0]).dump(),
              R"({"server":"https://s/","gameId":3,"platform":"linux-x86_64","versionSlug":"v\"1","versionName":"Line\nTab\t\u001b)"
              "\x7f"
              R"(/","path":"/g/v1"})");
}

TEST(ConfigFiles, LoadMissingUnreadableAndBroken) {
    TempDir t;
    // Neither the folder nor the file exists. That counts as a first start and gives the default
    // config, not an error.
    auto missing = core::load_config(t.path / "nope" / "config.json");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, AppConfig{});

    // A directory does exist at the path, so unlike the missing file it must be reported and not
    // read as an empty config.
    fs::create_directories(t.path / "dir.json");
    auto dir = core::load_config(t.path / "dir.json");
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().rfind("Konfigurationsdatei konnte nicht gelesen werden: ", 0), 0u) << dir.error();

    // The file can be read but its content is refused, and the message still begins with the same
    // prefix as a failed read. The rfind call with position 0 tests for that prefix at the very
    // start.
    write_file(t.path / "bad.json", "{\"installs\":null}");
    auto bad = core::load_config(t.path / "bad.json");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().rfind("Konfigurationsdatei konnte nicht gelesen werden: ", 0), 0u) << bad.error();
}

TEST(ConfigFiles, OnlyARegularFileUnderTheCapIsRead) {
    TempDir t;
    const std::string prefix = "Konfigurationsdatei konnte nicht gelesen werden: ";
    write_file(t.path / "good.json", R"({"download_dir":null,"installs":[]})");
    ASSERT_EQ(::mkfifo((t.path / "fifo.json").c_str(), 0600), 0);  // read without a writer: it would hang
    fs::create_symlink("/dev/zero", t.path / "zero.json");          // it would never end
    fs::create_symlink(t.path / "good.json", t.path / "link.json");
    // A dangling link has to differ from an absent path, which loads as the default config: here
    // something stands at the path, and treating it as a first start would hide that.
    fs::create_symlink(t.path / "gone.json", t.path / "dangling.json");  // not a missing file
    // The link points to itself, so resolving it fails with the system's own error, whose text is
    // expected below.
    fs::create_symlink(t.path / "loop.json", t.path / "loop.json");
    {
        // The inner scope closes the stream and flushes its buffer before the file is resized, so
        // the resize acts on the finished content.
        std::ofstream big(t.path / "big.json");
        big << R"({"download_dir":null,"installs":[]})";
    }
    // 64 << 20 is 67108864 bytes, and the added one makes the smallest size over the cap. The
    // content begins with a valid config, so the refusal has to come from the size.
    fs::resize_file(t.path / "big.json", (std::uintmax_t(64) << 20) + 1);  // sparse: no real 64 MiB written
    struct Case {
        const char* name;
        std::optional<std::string> error;  // nullopt: read
    } cases[] = {
        {"good.json", std::nullopt},
        {"link.json", std::nullopt},
        {"fifo.json", prefix + "not a regular file"},
        {"zero.json", prefix + "not a regular file"},
        {"big.json", prefix + "larger than 64 MiB"},
        {"dangling.json", prefix + "symbolic link to a missing file"},
        {"loop.json", prefix + "Too many levels of symbolic links"},
    };
    // Errors are compared in full here, prefix and reason, because callers pass this text on in
    // their warnings. The two readable entries hold no directory and no installs, so they equal a
    // default AppConfig.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = core::load_config(t.path / c.name);
        if (c.error) {
            ASSERT_FALSE(loaded);
            EXPECT_EQ(loaded.error(), *c.error);
        } else {
            ASSERT_TRUE(loaded) << loaded.error();
            EXPECT_EQ(*loaded, AppConfig{});
        }
    }
}

TEST(ConfigFiles, PersistWritesThroughTempFileAndCreatesFolders) {
    TempDir t;
    // Two folder levels are missing, so both their creation and their permissions are checked at
    // each level, not just for the innermost folder.
    const fs::path path = t.path / "a" / "b" / "config.json";
    AppConfig config{fs::path("/d"), {version("v1")}};
    ASSERT_TRUE(core::persist_config(path, config));
    // The file must hold exactly the text of config_to_text, and the .tmp neighbour must be gone,
    // since a successful save renames it onto the final name.
    EXPECT_EQ(read_file(path), *core::config_to_text(config));
    EXPECT_FALSE(fs::exists(t.path / "a" / "b" / "config.json.tmp"));
    EXPECT_EQ(*core::load_config(path), config);
    // The folder also holds the access token: folders created for it are private.
    for (const fs::path& dir : {t.path / "a", t.path / "a" / "b"})
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all) << dir;
}

TEST(ConfigFiles, PersistFailures) {
    TempDir t;
    // The rename fails over a non-empty directory: the temporary file stays, nothing else changes.
    const fs::path blocked = t.path / "blocked" / "config.json";
    // Writing keep below the config path turns config.json itself into a non-empty directory. The
    // temporary file beside it can still be written, so the save gets as far as the rename and
    // fails there.
    write_file(blocked / "keep", "x");
    auto renamed = core::persist_config(blocked, {});
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().rfind("Konfiguration konnte nicht gespeichert werden: ", 0), 0u) << renamed.error();
    EXPECT_TRUE(fs::exists(t.path / "blocked" / "config.json.tmp"));
    EXPECT_TRUE(fs::exists(blocked / "keep"));

    // A regular file stands where a folder is needed, so creating file/sub fails. This stage has
    // its own message prefix, different from that of a failed write or rename.
    write_file(t.path / "file", "x");
    auto folder = core::persist_config(t.path / "file" / "sub" / "config.json", {});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().rfind("Konfigurationsordner konnte nicht erstellt werden: ", 0), 0u) << folder.error();

    // A good config is saved first so that there is something to lose. The byte 0xff is not valid
    // UTF-8, so the second config cannot become JSON text, and the final load shows that the
    // failed save left the first one in place.
    const fs::path path = t.path / "ok" / "config.json";
    AppConfig before{fs::path("/d"), {}};
    ASSERT_TRUE(core::persist_config(path, before));
    auto serial = core::persist_config(path, AppConfig{fs::path("/bad\xff"), {}});
    ASSERT_FALSE(serial);
    EXPECT_EQ(serial.error().rfind("Konfiguration konnte nicht serialisiert werden: ", 0), 0u) << serial.error();
    EXPECT_EQ(*core::load_config(path), before);
}

// ---------------------------------------------------------------------------------------
// Locations

TEST(ConfigLocations, ConfigFileAndDefaultDownloadDirectory) {
    struct Case {
        const char* name;
        core::DirEnvironment env;
        fs::path config;
        fs::path download;
    };
    // The environment lists the config base, the data base, the home and the working directory. An
    // XDG value counts only when absolute: "conf" and "" are treated as unset and the home-based
    // defaults apply. Without a home even absolute XDG values are passed over for the working
    // directory, and without that the results are the bare relative names config.json and games.
    const std::vector<Case> cases = {
        {"XDG variables absolute", {"/x/conf", "/x/data", fs::path("/h"), fs::path("/w")},
         "/x/conf/kestrumclient/config.json", "/x/data/kestrumclient/games"},
        {"XDG variables unset", {std::nullopt, std::nullopt, fs::path("/h"), fs::path("/w")},
         "/h/.config/kestrumclient/config.json", "/h/.local/share/kestrumclient/games"},
        {"XDG variables relative", {"conf", "", fs::path("/h"), fs::path("/w")},
         "/h/.config/kestrumclient/config.json", "/h/.local/share/kestrumclient/games"},
        {"no home: working directory", {"/x/conf", "/x/data", std::nullopt, fs::path("/w")}, "/w/config.json",
         "/w/games"},
        {"no home, no working directory", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "config.json",
         "games"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::config_file_location(c.env), c.config) << c.name;
        EXPECT_EQ(core::default_download_dir(c.env), c.download) << c.name;
    }
}

// ---------------------------------------------------------------------------------------
// validate_download_directory

TEST(ValidateDownloadDirectory, RejectedAndAcceptedPlaces) {
    const std::string bad = core::kInvalidDownloadDir;
    struct Case {
        fs::path path;
        bool accepted;
    };
    // Places are compared by whole path components, not as string prefixes: /run and what lies
    // below it is refused while /running passes. /usr itself is accepted, although the cases added
    // below refuse folders under /usr/lib and /usr/bin.
    std::vector<Case> cases = {
        {"/", false},          {"", false},         {"/run", false},         {"/run/media/usb/games", false},
        {"/etc/games", false}, {"/proc/1", false},  {"/sys/x", false},       {"/dev/shm/g", false},
        {"/running", true},    {"/usr", true},      {"/opt/games", true},    {"/var/games", true},
        {"/srv/g", true},      {"/mnt/disk", true}, {"/media/x", true},      {"/home/user/games", true},
        {"/tmpgames", true},
    };
    // Where /lib and /bin are links into /usr, their targets are the places refused.
    std::error_code ec;
    // With an error code, canonical returns an empty path on failure, so on a system without such
    // a link the comparison is false and the case is left out instead of throwing.
    if (fs::canonical("/lib", ec) == fs::path("/usr/lib")) cases.push_back({"/usr/lib/games", false});
    if (fs::canonical("/bin", ec) == fs::path("/usr/bin")) cases.push_back({"/usr/bin/games", false});
    for (const auto& c : cases) {
        auto result = core::validate_download_directory(c.path);
        EXPECT_EQ(bool(result), c.accepted) << c.path;
        if (!result) {
            EXPECT_EQ(result.error(), bad);
        }
    }
}

// ---------------------------------------------------------------------------------------
// prepare_local_storage

namespace {

// A private home, working directory and temporary directory for one start, all below a fresh
// TempDir. The member t comes first because the constructor derives the other paths from it, and
// it is destroyed last.
struct Storage {
    TempDir t;
    core::DirEnvironment env;
    fs::path config_path;
    fs::path default_dir;
    std::ostringstream warnings;

    // Sets home, cwd and temp_dir and leaves the XDG variables unset, so the expected paths follow
    // from the home. The config file and the default directory are not created here; a test that
    // wants a file writes it before run().
    Storage() {
        env.home = t.path / "home";
        env.cwd = t.path;
        // The temporary directory is named through a link, so both of its forms count.
        fs::create_directories(t.path / "tmp");
        fs::create_directory_symlink(t.path / "tmp", t.path / "tmplink");
        env.temp_dir = t.path / "tmplink";
        config_path = t.path / "home/.config/kestrumclient/config.json";
        default_dir = t.path / "home/.local/share/kestrumclient/games";
    }
    // Can be called again on the same object to act as a further start. Warnings then add up in
    // the stream unless the test clears it.
    core::LocalStorage run() { return core::prepare_local_storage(env, warnings); }
    std::string file() { return read_file(config_path); }
    // Dereferences the result without a check, so it suits tests in which a readable config file,
    // or none at all, is expected.
    AppConfig saved() { return *core::load_config(config_path); }
};

}  // namespace

TEST(PrepareLocalStorage, FirstStartCreatesAndSavesDefault) {
    Storage s;
    auto out = s.run();
    EXPECT_EQ(s.warnings.str(), "");
    EXPECT_EQ(out.config_path, s.config_path);
    EXPECT_EQ(out.download_dir, s.default_dir);
    EXPECT_TRUE(fs::is_directory(s.default_dir));
    // The identity is generated at run time and cannot be predicted. It is checked for being
    // non-empty, then copied into the expected value, so the comparison with the saved file still
    // proves that memory and disk hold the same one.
    EXPECT_FALSE(out.config.registry_id.empty());
    EXPECT_FALSE(out.registry_unreadable);
    EXPECT_EQ(s.saved(), (AppConfig{s.default_dir, {}, out.config.registry_id}));
    EXPECT_EQ(out.config, s.saved());
}

TEST(PrepareLocalStorage, SavedFileCases) {
    const auto v = version("v1");
    const std::string entry = core::to_json(v).dump();
    struct Case {
        const char* name;
        // Given the temp root: the file's text (nullopt: none) and any setup on disk.
        std::function<std::string(const fs::path&)> file;
        // A function and not a path, because the temp root differs for each case and exists only
        // once the Storage has been built.
        std::function<fs::path(const fs::path& root, const fs::path& default_dir)> expected_dir;
        std::vector<InstalledVersion> expected_installs;
        std::string expected_warning;  // "" for none
        // When true, the file must afterwards parse to the returned config, leaving aside an
        // identity that is not saved yet. When false, it must still be byte for byte the text the
        // case wrote.
        bool rewritten;
    };
    auto default_dir = [](const fs::path&, const fs::path& d) { return d; };
    // The cases follow a saved directory through its possible ends: absent, below the temporary
    // directory, usable, refused or impossible to create. Falling back because of the temporary
    // directory gives no warning, while a refused or uncreatable one does. Whichever directory
    // results, installs listed in the file are kept, as the second case shows with one record.
    const std::vector<Case> cases = {
        {"empty object", [](const fs::path&) { return std::string("{}"); }, default_dir, {}, "", true},
        {"null directory keeps registry",
         [&](const fs::path&) { return "{\"download_dir\":null,\"installs\":[" + entry + "]}"; }, default_dir, {v}, "",
         true},
        {"unknown key dropped at next save",
         [](const fs::path&) { return std::string(R"({"other":1,"download_dir":null})"); }, default_dir, {}, "", true},
        {"below canonical temporary directory ignored silently",
         [](const fs::path& r) { return "{\"download_dir\":\"" + (r / "tmp/games").string() + "\"}"; }, default_dir, {},
         "", true},
        {"below temporary directory as named ignored silently",
         [](const fs::path& r) { return "{\"download_dir\":\"" + (r / "tmplink/games").string() + "\"}"; }, default_dir,
         {}, "", true},
        {"sibling of temporary directory kept",
         [](const fs::path& r) { return "{\"download_dir\":\"" + (r / "tmpgames").string() + "\"}"; },
         [](const fs::path& r, const fs::path&) { return r / "tmpgames"; }, {}, "", true},
        {"missing saved directory created",
         [](const fs::path& r) {
             return "{\"download_dir\":\"" + (r / "new/games").string() + "\",\"installs\":[]}";
         },
         [](const fs::path& r, const fs::path&) { return r / "new/games"; }, {}, "", false},
        {"trailing slash not saved again",
         [](const fs::path& r) {
             // The folder exists and the file names it with a trailing slash. The returned
             // download_dir comes without the slash, while the config keeps the written spelling,
             // so a mere difference in spelling causes no save.
             fs::create_directories(r / "games");
             return "{\"download_dir\":\"" + (r / "games").string() + "/\",\"installs\":[]}";
         },
         [](const fs::path& r, const fs::path&) { return r / "games"; }, {}, "", false},
        {"symbolic link replaced by its target",
         [](const fs::path& r) {
             // The file names link, but the result and the saved config must name target. Later
             // changes to the link then no longer move the download directory.
             fs::create_directories(r / "target");
             fs::create_directory_symlink(r / "target", r / "link");
             return "{\"download_dir\":\"" + (r / "link").string() + "\"}";
         },
         [](const fs::path& r, const fs::path&) { return r / "target"; }, {}, "", true},
        {"root refused", [](const fs::path&) { return std::string(R"({"download_dir":"/"})"); }, default_dir, {},
         "Warnung: Gespeichertes Download-Verzeichnis ist ungültig: "
         "Das ausgewählte Download-Verzeichnis ist kein gültiger Speicherort\n",
         true},
        // Refused before anything is made, also when a link leads there.
        {"refused place never created",
         [](const fs::path&) { return std::string(R"({"download_dir":"/etc/kestrum-test/sub"})"); }, default_dir, {},
         "Warnung: Gespeichertes Download-Verzeichnis ist ungültig: "
         "Das ausgewählte Download-Verzeichnis ist kein gültiger Speicherort\n",
         true},
        {"refused place behind a link never created",
         [](const fs::path& r) {
             // By its text this path lies inside the temp root; it leads to /etc only once the
             // link is resolved. The refusal thus has to resolve links in the existing part of a
             // path whose last component does not exist yet.
             fs::create_directory_symlink("/etc", r / "etclink");
             return "{\"download_dir\":\"" + (r / "etclink/kestrum-test").string() + "\"}";
         },
         default_dir, {},
         "Warnung: Gespeichertes Download-Verzeichnis ist ungültig: "
         "Das ausgewählte Download-Verzeichnis ist kein gültiger Speicherort\n",
         true},
        {"uncreatable saved directory",
         [](const fs::path& r) {
             // A regular file in the middle of the path makes creation fail. The system's reason
             // follows the expected text, which is why warnings are compared by their beginning.
             write_file(r / "afile", "x");
             return "{\"download_dir\":\"" + (r / "afile/games").string() + "\"}";
         },
         default_dir, {}, "Warnung: Gespeichertes Download-Verzeichnis konnte nicht erstellt werden: ", true},
    };
    for (const auto& c : cases) {
        Storage s;
        // Calling file() also does the case's setup on disk, so it has to run before the start and
        // after the Storage has made the temp root.
        const std::string original = c.file(s.t.path);
        write_file(s.config_path, original);
        auto out = s.run();
        const fs::path expected = c.expected_dir(s.t.path, s.default_dir);
        EXPECT_EQ(out.download_dir, expected) << c.name;
        // An empty expectation needs its own branch: a search for an empty prefix succeeds on
        // every text and would let unexpected warnings pass.
        if (c.expected_warning.empty()) EXPECT_EQ(s.warnings.str(), "") << c.name;
        else EXPECT_EQ(s.warnings.str().rfind(c.expected_warning, 0), 0u) << c.name << ": " << s.warnings.str();
        // Checked after each case, since a directory created and then refused would give the same
        // result and warning as one refused beforehand.
        EXPECT_FALSE(fs::exists("/etc/kestrum-test")) << c.name;
        // A file without an identity gets one, saved with the next save.
        EXPECT_FALSE(out.config.registry_id.empty()) << c.name;
        if (c.rewritten) {
            EXPECT_EQ(out.config, (AppConfig{expected, c.expected_installs, out.config.registry_id})) << c.name;
            // Where the start saved nothing, the identity waits for the next save.
            AppConfig disk = s.saved();
            EXPECT_TRUE(disk.registry_id.empty() || disk.registry_id == out.config.registry_id) << c.name;
            disk.registry_id = out.config.registry_id;
            EXPECT_EQ(disk, out.config) << c.name;
        } else {
            // An equal saved value stays as written, trailing slash included.
            AppConfig read = *core::parse_config(original);
            // The original text has no identity while the running config has been given one, so it
            // is copied across before the two are compared.
            read.registry_id = out.config.registry_id;
            EXPECT_EQ(out.config, read) << c.name;
            EXPECT_EQ(s.file(), original) << c.name;
        }
    }
}

TEST(PrepareLocalStorage, UnreadableFileIsMovedAsideBeforeTheSave) {
    Storage s;
    // Valid JSON whose entry lacks gameId. Its directory /x must not be taken over either, so the
    // config saved afterwards holds the default directory and no installs.
    const std::string broken = R"({"download_dir":"/x","installs":[{"server":"s"}]})";
    write_file(s.config_path, broken);
    auto out = s.run();
    const std::string w = s.warnings.str();
    EXPECT_EQ(w.rfind("Warnung: Konfiguration konnte nicht geladen werden: "
                      "Konfigurationsdatei konnte nicht gelesen werden: missing field `gameId`",
                      0),
              0u)
        << w;
    EXPECT_NE(w.find("config.json.unreadable"), std::string::npos) << w;
    // The += on a path appends to the file name without a separator, giving
    // config.json.unreadable, where / would name a child. It acts on a temporary copy, so
    // config_path stays unchanged. The copy must hold the broken text exactly.
    EXPECT_EQ(read_file(fs::path(s.config_path) += ".unreadable"), broken);
    EXPECT_TRUE(out.registry_unreadable);
    EXPECT_EQ(s.saved(), (AppConfig{s.default_dir, {}, out.config.registry_id}));
    EXPECT_EQ(out.download_dir, s.default_dir);

    // A registry identity kept in the unreadable file is not taken over: its trees stay unknown.
    Storage again;
    write_file(again.config_path, R"({"registry_id":"old","installs":null})");
    EXPECT_NE(again.run().config.registry_id, "old");
}

TEST(PrepareLocalStorage, AnotherUnreadableFileNeverReplacesAnEarlierCopy) {
    Storage s;
    const fs::path first_copy = fs::path(s.config_path) += ".unreadable";
    const std::string versions[] = {R"({"installs":[{"server":"first"}]})", R"({"installs":[{"server":"second"}]})",
                                    "third {"};
    // Each round overwrites the good config that the previous start saved with another unreadable
    // one. Round 0 goes to config.json.unreadable, round 1 to config.json.unreadable.1 and round 2
    // to config.json.unreadable.2.
    for (std::size_t i = 0; i < std::size(versions); ++i) {
        write_file(s.config_path, versions[i]);
        // Clears the earlier rounds' messages, so the search below can match only what this start
        // reports.
        s.warnings.str("");
        s.run();
        fs::path aside = first_copy;
        if (i > 0) aside += "." + std::to_string(i);
        EXPECT_NE(s.warnings.str().find("Warnung: Unlesbare Konfiguration wurde nach " + aside.string() +
                                        " verschoben; die dort eingetragenen Spiele bleiben im Download-Verzeichnis\n"),
                  std::string::npos)
            << s.warnings.str();
    }
    // Read after all three rounds, so a later start that replaced an earlier copy would show up
    // here.
    EXPECT_EQ(read_file(first_copy), versions[0]);
    EXPECT_EQ(read_file(fs::path(first_copy) += ".1"), versions[1]);
    EXPECT_EQ(read_file(fs::path(first_copy) += ".2"), versions[2]);
}

TEST(PrepareLocalStorage, ConfigThatIsNoFileIsMovedAsideWithoutBlocking) {
    Storage s;
    fs::create_directories(s.config_path.parent_path());
    // Opening a FIFO for reading blocks until a writer appears, so a start that opened it in the
    // ordinary way would hang. mkfifo does not create parent folders, hence the line before.
    ASSERT_EQ(::mkfifo(s.config_path.c_str(), 0600), 0);
    auto out = s.run();
    const std::string w = s.warnings.str();
    EXPECT_NE(w.find("Konfigurationsdatei konnte nicht gelesen werden: not a regular file"), std::string::npos) << w;
    // The kept object is still a FIFO, which shows that it was renamed as it stood and its content
    // was not read and copied.
    EXPECT_EQ(fs::status(fs::path(s.config_path) += ".unreadable").type(), fs::file_type::fifo);
    EXPECT_EQ(s.saved(), (AppConfig{s.default_dir, {}, out.config.registry_id}));
    EXPECT_EQ(out.download_dir, s.default_dir);
}

TEST(PrepareLocalStorage, EverySpoiledShapeIsKeptAsideAndSaysWhere) {
    // Holds one install, so if any of it were taken over from a spoiled file, the comparison with
    // an empty list at the end would fail.
    const std::string good = R"({"download_dir":null,"installs":[{"server":"s","gameId":1,"platform":"p",)"
                             R"("versionSlug":"v","versionName":"n","path":"/g/v"}]})";
    for (const auto& shape : test_support::spoiled_shapes()) {
        SCOPED_TRACE(shape.name);
        Storage s;
        fs::create_directories(s.config_path.parent_path());
        shape.spoil(s.config_path, good);
        auto out = s.run();
        const fs::path aside = fs::path(s.config_path) += ".unreadable";
        EXPECT_TRUE(out.registry_unreadable);
        // symlink_status looks at the entry itself and does not follow it, so a kept link is seen
        // as a link even when its target is missing.
        EXPECT_EQ(fs::symlink_status(aside).type(), shape.kept);
        EXPECT_NE(s.warnings.str().find("Warnung: Unlesbare Konfiguration wurde nach " + aside.string() + " verschoben"),
                  std::string::npos)
            << s.warnings.str();
        EXPECT_EQ(s.saved(), (AppConfig{s.default_dir, {}, out.config.registry_id}));
    }
}

TEST(PrepareLocalStorage, UncreatableDefaultIsUsedUnchanged) {
    Storage s;
    // A regular file in place of .local/share blocks the default directory, while .config stays
    // usable. The start therefore gives two warnings, yet still returns the default path and saves
    // it.
    write_file(s.t.path / "home/.local/share", "not a directory");
    auto out = s.run();
    const std::string w = s.warnings.str();
    EXPECT_NE(w.find("Warnung: Standard-Download-Verzeichnis konnte nicht erstellt werden: "), std::string::npos) << w;
    EXPECT_NE(w.find("Warnung: Fallback-Download-Verzeichnis konnte nicht validiert werden\n"), std::string::npos) << w;
    EXPECT_EQ(out.download_dir, s.default_dir);
    EXPECT_EQ(s.saved().download_dir, s.default_dir);
}

TEST(PrepareLocalStorage, FailedSaveRepeatsTheMessagePrefix) {
    Storage s;
    // A directory with the temporary file's name makes opening that file for writing fail. The
    // call also creates the config folder itself, so the save fails at the write and not while
    // making folders.
    fs::create_directories(fs::path(s.config_path) += ".tmp");  // the temporary file cannot be written
    auto out = s.run();
    // The same words appear twice: the start puts its own prefix before an error text from
    // persist_config that already begins with them.
    EXPECT_EQ(s.warnings.str().rfind("Warnung: Konfiguration konnte nicht gespeichert werden: "
                                     "Konfiguration konnte nicht gespeichert werden: ",
                                     0),
              0u)
        << s.warnings.str();
    // A failed save does not undo the start: the directory is set in memory although no config
    // file exists.
    EXPECT_EQ(out.config.download_dir, s.default_dir);
    EXPECT_FALSE(fs::exists(s.config_path));
}

// ---------------------------------------------------------------------------------------
// Saves from running commands

TEST(SaveConfig, RacingSavesLeaveTheLatestState) {
    TempDir t;
    core::AppState state;
    // The conf folder does not exist yet, so the first saves also compete to create it.
    state.config_path = t.path / "conf" / "config.json";
    constexpr int kThreads = 16;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it while the threads are already
        // running. Worker threads count failures in an atomic, and the assertions wait until all
        // have been joined.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 10; ++round) {
                // The lock lives in a temporary that ends with this statement, so it is released
                // before save_config works on the same state. Other threads can add records
                // between the two steps, and a save may then include them as well.
                state.config.lock()->installs.push_back(version("v" + std::to_string(i) + "-" + std::to_string(round)));
                if (!core::save_config(state)) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    auto saved = core::load_config(state.config_path);
    ASSERT_TRUE(saved);
    // 16 threads with 10 rounds each make 160 records. Each push is followed by a save from its
    // own thread, so once all have ended the file must hold every record; a slower save that wrote
    // an older state last would leave fewer.
    EXPECT_EQ(saved->installs.size(), kThreads * 10u);
    EXPECT_EQ(*saved, state.config.copy());
}

namespace {

TEST(ConfigMerge, AnotherLaunchersSavedRecordWinsOnlyWhereItChanged) {
    using core::InstalledVersion;
    // Uses the slug for name and path as well, so two versions of one game differ in all three,
    // while the game id says which records belong together.
    auto v = [](std::int64_t game, const char* slug) {
        return InstalledVersion{"http://s", game, "linux-x86_64", slug, slug, std::string("/g/") + slug};
    };
    struct Case {
        const char* what;
        // Memory is this launcher's state, base the saved state it last knew, and disk what the
        // file holds now. A disk record wins where it differs from base: with base a and disk c,
        // memory a becomes c. Where disk equals base, memory's b stays, and so does game 2, which
        // is in neither. With an empty base all disk records count as changed, so game 3 is added
        // and game 1 is not doubled.
        std::vector<InstalledVersion> memory, base, disk, expected;
    } cases[] = {
        {"nothing changed on disk: ours stays, also a record not saved yet", {v(1, "b"), v(2, "x")}, {v(1, "a")},
         {v(1, "a")}, {v(1, "b"), v(2, "x")}},
        {"the other launcher upgraded a game", {v(1, "a")}, {v(1, "a")}, {v(1, "c")}, {v(1, "c")}},
        {"the other launcher installed another game", {v(1, "a")}, {v(1, "a")}, {v(1, "a"), v(3, "y")},
         {v(1, "a"), v(3, "y")}},
        {"no base (first save of this run)", {v(1, "a")}, {}, {v(1, "a"), v(3, "y")}, {v(1, "a"), v(3, "y")}},
    };
    // The loop variable is not const because the merge writes its result into memory, which is
    // then compared with the expected list, order included.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        core::merge_saved_installs(c.memory, c.base, c.disk);
        EXPECT_EQ(c.memory, c.expected);
    }
}

}  // namespace
