/*
 * Reads, checks and writes the JSON configuration and settles at start-up where it and the games
 * live. prepare_local_storage joins the parts: it loads the file through load_config and
 * parse_config, puts an unreadable one aside, picks the download directory and saves if that
 * changed. Text comes in through ConfigReader, a SAX handler with a stack of open containers, and
 * goes out through to_json, so the two must agree on the key names. Saving needs the lock on the
 * configuration's directory: persist_config takes it, persist_config_locked expects the caller to
 * hold it.
 */
#include "core/config.hpp"

#include "common/counting_iterator.hpp"
#include "common/diagnostics.hpp"
#include "common/fd.hpp"
#include "common/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <system_error>

#include "common/paths.hpp"
#include "core/signin/pkce.hpp"

namespace fs = std::filesystem;

namespace core {

using common::PathComponent;
using common::path_components;
using common::path_within;
using common::same_path;

namespace {

using Json = nlohmann::json;

// ---------------------------------------------------------------------------------------
// Reading

using common::CountingIterator;

// The place in the table is the field number: assign_config_field tests for 0 and 2 and takes the
// rest as `installs`. It is also the bit in Level::seen. A new key belongs at the end, since the
// array form relies on the first two places.
constexpr std::array<const char*, 3> kConfigKeys = {"download_dir", "installs", "registry_id"};
// The array form holds the first two only, as older files do.
constexpr std::size_t kConfigArrayLength = 2;
// Numbered in the same way; 1, `gameId`, is the only number among strings. An entry needs all six,
// so to_json must write exactly these names or the next load fails on a missing field.
constexpr std::array<const char*, 6> kVersionKeys = {"server", "gameId", "platform", "versionSlug", "versionName",
                                                     "path"};

// What new_registry_id makes: it stands alone on a line of each tree's marker.
bool valid_registry_id(std::string_view text) {
    // Accepts 1 to 64 characters of the base64url alphabet without padding. A line break or a
    // space cannot pass, so the id cannot spill onto another line of the marker.
    return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// One JSON value as the SAX events announce it.
struct Event {
    // Integer fills `integer`, Unsigned fills `unsigned_value` and String fills `text`; the other
    // kinds leave the defaults. `text` points to the parser's own string, is valid only during the
    // callback and may be moved from.
    enum Kind { Null, Bool, Integer, Unsigned, Float, String, Object, Array } kind;
    int64_t integer = 0;
    uint64_t unsigned_value = 0;
    std::string* text = nullptr;
};

std::string describe(const Event& e) {
    switch (e.kind) {
        case Event::Null: return "null";
        case Event::Bool: return "a boolean";
        case Event::Integer: return "integer " + std::to_string(e.integer);
        case Event::Unsigned: return "integer " + std::to_string(e.unsigned_value);
        case Event::Float: return "a floating point number";
        case Event::String: return "a string";
        case Event::Object: return "an object";
        case Event::Array: return "an array";
    }
    return "a value";
}

// Reads AppConfig straight from the SAX events, driven by the two key tables above.
class ConfigReader {
public:
    // Takes the address of the pointer that the counting iterators advance, not its value, so that
    // position() sees how far the lexer is at the moment of an error.
    explicit ConfigReader(const char* const* read) : read_(read) {}

    // SAX interface
    bool null() { return value({Event::Null}); }
    bool boolean(bool) { return value({Event::Bool}); }
    bool number_integer(Json::number_integer_t v) { return value({Event::Integer, v}); }
    // nlohmann::json reports integers without a minus sign here and negative ones through
    // number_integer, so an ordinary game id arrives as Unsigned.
    bool number_unsigned(Json::number_unsigned_t v) { return value({Event::Unsigned, 0, v}); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return value({Event::Float}); }
    bool string(Json::string_t& s) { return value({Event::String, 0, 0, &s}); }
    bool binary(Json::binary_t&) { return fail("unexpected binary value"); }
    bool start_object(std::size_t) { return value({Event::Object}); }
    bool start_array(std::size_t) { return value({Event::Array}); }
    bool key(Json::string_t& k);
    bool end_object() { return end(); }
    bool end_array() { return end(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        std::string what = ex.what();
        // Drop the library's "[json.exception.parse_error.101] " tag; line and column follow it.
        if (auto close = what.find("] "); what.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
            what.erase(0, close + 2);
        error_ = what;
        return false;
    }

    void set_text(const std::string& text) { text_ = &text; }
    const std::string& error() const { return error_; }
    AppConfig take() { return std::move(config_); }

private:
    // What an open container is. While the server of an entry is read from
    // {"installs":[{"server":"x"}]}, the stack holds Config, Installs, Version. Skip stands for a
    // whole value under an unknown key, however deeply nested.
    enum class Frame { Config, Installs, Version, Skip };
    struct Level {
        Frame frame;
        bool is_array = false;
        int field = -1;          // field the next value belongs to (-1: an unknown key)
        std::size_t count = 0;   // values seen (arrays)
        unsigned seen = 0;       // fields seen (bit per table entry)
        int skip_depth = 0;      // nesting inside a skipped value
    };

    bool value(const Event& e);
    bool assign_config_field(Level& level, int field, const Event& e);
    bool assign_version_field(Level& level, int field, const Event& e);
    bool end();
    // The false goes back through the SAX callback and stops the parser, so the first error
    // stands. The half-filled config_ is then given up, as parse_config calls take() only after a
    // success.
    bool fail(std::string message) {
        error_ = message + " at " + position();
        return false;
    }
    std::string position() const;

    const char* const* read_;  // how far the lexer has read in text_
    const std::string* text_ = nullptr;
    std::vector<Level> stack_;
    bool done_ = false;
    AppConfig config_;
    // The entry being read. One is enough because entries do not nest; end() moves it into
    // config_.installs when it is complete.
    InstalledVersion version_;
    std::string error_;
};

std::string ConfigReader::position() const {
    std::size_t line = 1, column = 0;
    std::size_t end = text_ ? std::min<std::size_t>(*read_ - text_->data(), text_->size()) : 0;
    for (std::size_t i = 0; i < end; ++i) {
        if ((*text_)[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Notes which field the next value belongs to. Only Config and Version objects get past the first
// test, because Installs is opened as an array and has no keys.
bool ConfigReader::key(Json::string_t& k) {
    Level& level = stack_.back();
    if (level.frame == Frame::Skip) return true;
    const auto* begin = level.frame == Frame::Config ? kConfigKeys.data() : kVersionKeys.data();
    std::size_t size = level.frame == Frame::Config ? kConfigKeys.size() : kVersionKeys.size();
    level.field = -1;
    for (std::size_t i = 0; i < size; ++i) {
        if (k == begin[i]) {
            // Bit i stands for table entry i: `platform`, number 2 of an entry, sets 4. Unknown
            // keys set no bit, so they may repeat.
            if (level.seen & (1u << i)) return fail("duplicate field `" + k + "`");
            level.seen |= 1u << i;
            level.field = static_cast<int>(i);
        }
    }
    return true;
}

// Every value passes here, also the start of an object or array. Scalars are stored or dropped at
// once; an accepted container puts a level on the stack, which the matching end() takes off again.
bool ConfigReader::value(const Event& e) {
    const bool compound = e.kind == Event::Object || e.kind == Event::Array;
    if (stack_.empty()) {
        if (done_) return fail("trailing value");
        if (!compound) return fail("invalid type: " + describe(e) + ", expected struct AppConfig");
        stack_.push_back({Frame::Config, e.kind == Event::Array});
        return true;
    }
    // A push_back to stack_ can move the levels and leave this reference dangling, so each branch
    // returns right after pushing, without touching `level` again.
    Level& level = stack_.back();
    if (level.frame == Frame::Skip) {
        if (compound) ++level.skip_depth;
        return true;
    }
    int field = level.field;
    if (level.is_array) {
        // In the array form the place replaces the key. A third element at the top gets field 2
        // while count becomes 3, and is refused as "invalid length 3".
        field = static_cast<int>(level.count);
        ++level.count;
    }
    // Used up by this value; the next one needs a key of its own.
    level.field = -1;
    switch (level.frame) {
        case Frame::Config:
            if (level.is_array && field >= static_cast<int>(kConfigArrayLength))
                return fail("invalid length " + std::to_string(level.count) + ", expected struct AppConfig with 2 elements");
            if (field < 0) break;  // unknown key: skip its value
            return assign_config_field(level, field, e);
        case Frame::Installs:
            if (!compound) return fail("invalid type: " + describe(e) + ", expected struct InstalledVersion");
            version_ = InstalledVersion{};
            stack_.push_back({Frame::Version, e.kind == Event::Array});
            return true;
        case Frame::Version:
            if (level.is_array && field >= static_cast<int>(kVersionKeys.size()))
                return fail("invalid length " + std::to_string(level.count) +
                            ", expected struct InstalledVersion with 6 elements");
            if (field < 0) break;
            return assign_version_field(level, field, e);
        case Frame::Skip:
            break;
    }
    // Starts at depth 1 for the container just opened. For an unknown key with [[1], {}] the depth
    // runs 1, 2, 1, 2, 1, 0, and at 0 the level goes away. A scalar under an unknown key needs no
    // level.
    if (compound) stack_.push_back({Frame::Skip, false, -1, 0, 0, 1});
    return true;
}

// null is accepted for `download_dir` alone, where it means that none is chosen. For `installs`
// and `registry_id` it is a type error.
bool ConfigReader::assign_config_field(Level&, int field, const Event& e) {
    if (field == 0) {
        if (e.kind == Event::Null) config_.download_dir.reset();
        else if (e.kind == Event::String) config_.download_dir = fs::path(*e.text);
        else return fail("invalid type: " + describe(e) + ", expected a path or null for `download_dir`");
        return true;
    }
    if (field == 2) {
        if (e.kind != Event::String) return fail("invalid type: " + describe(e) + ", expected a string for `registry_id`");
        // Of another shape it can match no marker: the next save replaces it.
        config_.registry_id = valid_registry_id(*e.text) ? std::move(*e.text) : std::string();
        return true;
    }
    if (e.kind != Event::Array) return fail("invalid type: " + describe(e) + ", expected a sequence for `installs`");
    config_.installs.clear();
    stack_.push_back({Frame::Installs, true});
    return true;
}

bool ConfigReader::assign_version_field(Level&, int field, const Event& e) {
    const std::string name = kVersionKeys[static_cast<std::size_t>(field)];
    // The id is stored as a signed 64-bit number. 9223372036854775807 still fits; one more arrives
    // as Unsigned too and is refused as an invalid value instead of wrapping to a negative id.
    if (field == 1) {
        if (e.kind == Event::Integer) version_.game_id = e.integer;
        else if (e.kind == Event::Unsigned && e.unsigned_value <= static_cast<uint64_t>(INT64_MAX))
            version_.game_id = static_cast<int64_t>(e.unsigned_value);
        else if (e.kind == Event::Unsigned) return fail("invalid value: " + describe(e) + ", expected i64 for `gameId`");
        else return fail("invalid type: " + describe(e) + ", expected i64 for `gameId`");
        return true;
    }
    if (e.kind != Event::String) return fail("invalid type: " + describe(e) + ", expected a string for `" + name + "`");
    std::string& text = *e.text;
    switch (field) {
        case 0: version_.server = std::move(text); break;
        case 2: version_.platform = std::move(text); break;
        case 3: version_.version_slug = std::move(text); break;
        case 4: version_.version_name = std::move(text); break;
        case 5: version_.path = fs::path(std::move(text)); break;
    }
    return true;
}

bool ConfigReader::end() {
    // A copy, so that it can still be read after the level is popped. The skip depth has to be
    // counted down on the stack itself, not on this copy.
    Level level = stack_.back();
    if (level.frame == Frame::Skip) {
        if (--stack_.back().skip_depth == 0) stack_.pop_back();
        return true;
    }
    if (level.frame == Frame::Version) {
        if (level.is_array) {
            if (level.count < kVersionKeys.size())
                return fail("invalid length " + std::to_string(level.count) +
                            ", expected struct InstalledVersion with 6 elements");
        } else {
            // The message names the first missing key in table order. The array form needs no such
            // look: its count must reach six, and value() refuses a seventh.
            for (std::size_t i = 0; i < kVersionKeys.size(); ++i)
                if (!(level.seen & (1u << i))) return fail(std::string("missing field `") + kVersionKeys[i] + "`");
        }
        config_.installs.push_back(std::move(version_));
    } else if (level.frame == Frame::Config && level.is_array && level.count == 0) {
        // Only the array form has a minimum. An empty object `{}` is a valid configuration with
        // every field at its default.
        return fail("invalid length 0, expected struct AppConfig with 2 elements");
    }
    stack_.pop_back();
    if (stack_.empty()) done_ = true;
    return true;
}

// ---------------------------------------------------------------------------------------
// Files

constexpr std::uint64_t kConfigSizeLimit = std::uint64_t(64) << 20;

// Like creating every missing ancestor, but an empty path counts as present.
std::error_code create_dir_all(const fs::path& path) {
    std::error_code ec;
    if (path.empty()) return ec;
    fs::create_directories(path, ec);
    return ec;
}

// Resolves links and needs the whole path to exist; nullopt covers a missing part as well as one
// that cannot be read.
std::optional<fs::path> try_canonical(const fs::path& path) {
    std::error_code ec;
    auto result = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return result;
}

// Moves `from` to `to` unless `to` exists; false with errno set otherwise.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    // Here the file has both names. If the old one cannot be removed, the new one is taken back,
    // and errno keeps the first failure rather than the outcome of the second unlink.
    if (::unlink(from.c_str()) != 0) {
        int error = errno;
        ::unlink(to.c_str());
        errno = error;
        return false;
    }
    return true;
}

}  // namespace

// Tries config.json.unreadable, then config.json.unreadable.1 and so on up to .999, so earlier
// copies stay as they are. Only a taken name leads to the next try; any other error ends the
// search, since another name would not help.
std::optional<fs::path> move_unreadable_aside(const fs::path& config_path) {
    constexpr int kMaxCopies = 1000;
    for (int i = 0; i < kMaxCopies; ++i) {
        fs::path aside = config_path;
        aside += ".unreadable";
        if (i > 0) aside += "." + std::to_string(i);
        if (rename_no_replace(config_path, aside)) return aside;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------

nlohmann::ordered_json to_json(const InstalledVersion& v) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["server"] = v.server;
    j["gameId"] = v.game_id;
    j["platform"] = v.platform;
    j["versionSlug"] = v.version_slug;
    j["versionName"] = v.version_name;
    j["path"] = v.path.native();
    return j;
}

nlohmann::ordered_json to_json(const AppConfig& config) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["download_dir"] = config.download_dir ? nlohmann::ordered_json(config.download_dir->native()) : nullptr;
    j["installs"] = nlohmann::ordered_json::array();
    for (const auto& v : config.installs) j["installs"].push_back(to_json(v));
    // Left out while there is no id, which the reader takes the same way as an empty one.
    if (!config.registry_id.empty()) j["registry_id"] = config.registry_id;
    return j;
}

common::Result<std::string, std::string> config_to_text(const AppConfig& config) {
    // dump() throws on a string that is not valid UTF-8, which a Linux path can be. Caught here,
    // it becomes an ordinary save error.
    try {
        return to_json(config).dump(2);
    } catch (const nlohmann::json::exception& e) {
        return common::err(std::string(e.what()));
    }
}

common::Result<AppConfig, std::string> parse_config(std::string_view text) {
    // The JSON lexer skips a leading byte order mark; only whitespace may precede the value.
    if (text.starts_with("\xEF\xBB\xBF")) return common::err("expected value at line 1, column 1");
    // The reader, the iterators and `read` all point into this copy, so it has to outlive them.
    const std::string owned(text);
    const char* read = owned.data();
    ConfigReader reader(&read);
    reader.set_text(owned);
    CountingIterator first{owned.data(), &read};
    CountingIterator last{owned.data() + owned.size(), &read};
    if (!Json::sax_parse(first, last, &reader) || !reader.error().empty())
        return common::err(reader.error().empty() ? std::string("invalid JSON") : reader.error());
    return reader.take();
}

// Returns an empty string if no random bytes could be had. ensure_registry_id then leaves the id
// empty, and a later call tries again.
std::string new_registry_id() {
    auto id = signin::random_base64url(16);
    return id ? std::move(id).value() : std::string();
}

void ensure_registry_id(AppConfig& config) {
    if (config.registry_id.empty()) config.registry_id = new_registry_id();
}

// A missing file is a first start and gives a default configuration. Everything else that goes
// wrong is an error, so that the caller does not take a damaged registry for an empty one.
common::Result<AppConfig, std::string> load_config(const fs::path& path) {
    const std::string prefix = "Konfigurationsdatei konnte nicht gelesen werden: ";
    // Without blocking: a FIFO in its place would hang the start. A link to a file is fine.
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        // Kept at once, because the lstat below can overwrite errno.
        const int error = errno;
        // A link whose target is gone is not a missing file: it may be all that is left of a registry.
        struct stat link {};
        if (error == ENOENT && ::lstat(path.c_str(), &link) == 0)
            return common::err(prefix + "symbolic link to a missing file");
        if (error == ENOENT) return AppConfig{};
        return common::err(prefix + common::errno_text(error));
    }
    // The limit is 64 MiB (64 << 20 bytes).
    auto data = common::read_regular_file(fd.get(), kConfigSizeLimit);
    if (!data) return common::err(prefix + data.error());
    auto parsed = parse_config(*data);
    if (!parsed) return common::err(prefix + parsed.error());
    return std::move(parsed).value();
}

// Hands the lock's descriptor to the caller, who has to keep it until the write is over. The
// directory is created first, since a missing one cannot be opened for locking.
common::Result<common::UniqueFd, std::string> lock_config_dir(const fs::path& config_path) {
    const std::string prefix = "Konfigurationsordner konnte nicht erstellt werden: ";
    if (auto ec = common::create_private_dirs(config_path.parent_path())) return common::err(prefix + ec.message());
    fs::path dir = config_path.parent_path();
    // A bare "config.json", the last resort of config_file_location, has an empty parent, which
    // stands for the working directory.
    if (dir.empty()) dir = ".";
    auto locked = common::lock_directory(dir);
    if (!locked) return common::err(prefix + common::errno_text(locked.error()));
    return std::move(locked).value();
}

common::Result<void, std::string> persist_config_locked(const fs::path& path, const AppConfig& config,
                                                        const std::function<void(ConfigSaveStep)>& on_step) {
    auto text = config_to_text(config);
    if (!text) return common::err("Konfiguration konnte nicht serialisiert werden: " + text.error());
    fs::path tmp = path;
    // Replaces the extension, so config.json gives config.json.tmp in the same directory, where a
    // rename stays within one file system.
    tmp.replace_extension(".json.tmp");
    auto step = [&on_step](bool renamed) {
        if (on_step) on_step(renamed ? ConfigSaveStep::Renamed : ConfigSaveStep::TempWritten);
    };
    if (auto written = common::write_file_durably(path, *text, {.temporary = tmp, .on_step = step}); !written)
        return common::err("Konfiguration konnte nicht gespeichert werden: " +
                           common::errno_text(written.error().error_number));
    return {};
}

common::Result<void, std::string> persist_config(const fs::path& path, const AppConfig& config,
                                                 const std::function<void(ConfigSaveStep)>& on_step) {
    // `lock` is not used again but must stay in scope until the write below has returned.
    KESTRUM_TRY_ASSIGN(lock, lock_config_dir(path));
    return persist_config_locked(path, config, on_step);
}

namespace {
// Version, name and path do not count: an entry with another version of the same game is the same
// game, updated or moved.
bool same_game(const InstalledVersion& a, const InstalledVersion& b) {
    return a.server == b.server && a.platform == b.platform && a.game_id == b.game_id;
}
const InstalledVersion* find_game(const std::vector<InstalledVersion>& list, const InstalledVersion& key) {
    for (const auto& v : list)
        if (same_game(v, key)) return &v;
    return nullptr;
}
}  // namespace

// Three-way merge into `memory`, where `base` is the state that changes on disk are measured
// against. If base and disk both have version 1 and memory has 2, then 2 stays; if disk has 3,
// then 3 replaces it. An entry removed from memory does not come back while disk still equals
// base, and one missing on disk is not removed from memory.
void merge_saved_installs(std::vector<InstalledVersion>& memory, const std::vector<InstalledVersion>& base,
                          const std::vector<InstalledVersion>& disk) {
    for (const auto& saved : disk) {
        const InstalledVersion* known = find_game(base, saved);
        if (known && *known == saved) continue;  // unchanged there: ours is as new or newer
        auto it = std::find_if(memory.begin(), memory.end(), [&](const auto& v) { return same_game(v, saved); });
        if (it != memory.end()) *it = saved;
        else memory.push_back(saved);
    }
}

// Refuses an empty path, the root itself and anything in the listed system directories. `path` is
// compared as it stands, so links in it should be resolved beforehand.
common::Result<void, std::string> validate_download_directory(const fs::path& path) {
    static constexpr std::array<const char*, 9> kRejected = {"/bin", "/sbin",  "/lib", "/lib64", "/etc",
                                                             "/proc", "/sys", "/dev", "/run"};
    auto parts = path_components(path.native());
    const bool no_parent = parts.empty() || (parts.size() == 1 && parts[0].kind == PathComponent::Kind::Root);
    if (no_parent) return common::err(kInvalidDownloadDir);
    for (const char* place : kRejected) {
        // The listed places can be links themselves. Where /lib leads to /usr/lib, a path in
        // /usr/lib is refused too. A place that does not exist here is skipped.
        auto resolved = try_canonical(place);
        if (resolved && path_within(path, *resolved)) return common::err(kInvalidDownloadDir);
    }
    return {};
}

// Meant to run before the directories are created, so that a refused path leaves nothing behind.
// With /home/a/link leading to /etc, a request for /home/a/link/games arrives at /etc/games and is
// refused. Success means only that no missing part was refused: parts that exist are not checked
// here, which is why prepare_local_storage validates the resolved path again.
common::Result<void, std::string> refuse_before_creating(const fs::path& requested) {
    // Walks `requested` as the kernel will once its missing directories exist: the existing part
    // resolved through its links, each missing directory by name.
    std::error_code ec;
    fs::path at = requested.is_absolute() ? fs::path("/") : fs::current_path(ec);
    if (ec) return {};  // the later steps report it
    for (const auto& part : path_components(requested.native())) {
        switch (part.kind) {
            case PathComponent::Kind::Root:
            case PathComponent::Kind::Current:
                continue;
            case PathComponent::Kind::Parent:
                // `at` is already resolved, so ".." leaves the target of a link and not the
                // directory the link stands in. At "/" it stays at "/".
                at = at.parent_path();
                continue;
            case PathComponent::Kind::Normal:
                break;
        }
        fs::path next = at / part.name;
        auto status = fs::status(next, ec);
        if (fs::exists(status)) {
            at = fs::canonical(next, ec);
            if (ec) return {};  // the later steps report it
            continue;
        }
        if (status.type() != fs::file_type::not_found) return {};  // creating it fails and says why
        at = std::move(next);
        if (auto valid = validate_download_directory(at); !valid) return valid;
    }
    return {};
}

// Takes the first base that is known: the user's config directory, then .kestrum in the home
// directory, then the working directory, and at last a relative name.
fs::path config_file_location(const DirEnvironment& env) {
    if (auto dir = user_config_dir(env)) return *dir / "config.json";
    if (env.home) return *env.home / ".kestrum" / "config.json";
    if (env.cwd) return *env.cwd / "config.json";
    return "config.json";
}

fs::path default_download_dir(const DirEnvironment& env) {
    if (auto dir = user_data_dir(env)) return *dir / "games";
    if (env.home) return *env.home / "Kestrum" / "games";
    if (env.cwd) return *env.cwd / "games";
    return "games";
}

// Always returns a usable set of values: each failure becomes a line in `warnings` and the next
// best choice is taken. The order counts, as the unreadable file must be out of the way before
// anything is saved, and the directory must be settled before it is compared with the saved one.
LocalStorage prepare_local_storage(const DirEnvironment& env, std::ostream& warnings) {
    LocalStorage out;
    out.config_path = config_file_location(env);

    if (auto ec = common::create_private_dirs(out.config_path.parent_path()))
        warnings << "Warnung: Konfigurationsordner konnte nicht erstellt werden: " << ec.message() << '\n';

    // Turns false only if an unreadable file could not be moved aside. The session then runs on
    // its settings in memory, and the file stays untouched by the save at the end.
    bool may_save = true;
    if (auto loaded = load_config(out.config_path)) {
        out.config = std::move(loaded).value();
    } else {
        out.registry_unreadable = true;
        warnings << "Warnung: Konfiguration konnte nicht geladen werden: " << loaded.error() << '\n';
        // Keep the unreadable file (and the registry in it) before the save below replaces it.
        std::error_code ec;
        // symlink_status looks at the link itself. A link to a missing file, which load_config
        // refuses, therefore counts as present and is moved aside too.
        if (fs::symlink_status(out.config_path, ec).type() != fs::file_type::not_found) {
            if (auto aside = move_unreadable_aside(out.config_path)) {
                warnings << "Warnung: Unlesbare Konfiguration wurde nach " << aside->native()
                         << " verschoben; die dort eingetragenen Spiele bleiben im Download-Verzeichnis\n";
            } else {
                warnings << "Warnung: Unlesbare Konfiguration konnte nicht beiseitegelegt werden: "
                         << common::errno_text(errno) << '\n';
                may_save = false;
            }
        }
    }
    // A new registry, or an older file's: the trees it installs from now on carry its identity.
    ensure_registry_id(out.config);

    std::optional<fs::path> chosen;
    if (const auto& saved = out.config.download_dir) {
        const auto temp_canonical = try_canonical(env.temp_dir);
        // Tested against the temporary directory both as given and resolved, since it may be a
        // link. A saved directory inside it is passed over without a warning, and the default
        // takes its place.
        const bool in_temp = path_within(*saved, env.temp_dir) || (temp_canonical && path_within(*saved, *temp_canonical));
        if (!in_temp) {
            // Each step relies on the one before: refuse while nothing is created yet, create,
            // resolve now that the path exists, then validate the real location. A failure at any
            // of them leaves `chosen` empty.
            if (auto refused = refuse_before_creating(*saved); !refused) {
                warnings << "Warnung: Gespeichertes Download-Verzeichnis ist ungültig: " << refused.error() << '\n';
            } else if (auto ec = create_dir_all(*saved)) {
                warnings << "Warnung: Gespeichertes Download-Verzeichnis konnte nicht erstellt werden: " << ec.message()
                         << '\n';
            } else if (auto resolved = try_canonical(*saved)) {
                if (auto valid = validate_download_directory(*resolved); !valid)
                    warnings << "Warnung: Gespeichertes Download-Verzeichnis ist ungültig: " << valid.error() << '\n';
                else
                    chosen = std::move(*resolved);
            }
        }
    }

    if (!chosen) {
        fs::path fallback = default_download_dir(env);
        if (auto ec = create_dir_all(fallback))
            warnings << "Warnung: Standard-Download-Verzeichnis konnte nicht erstellt werden: " << ec.message() << '\n';
        // Resolved if possible, so that later comparisons see the real path; otherwise the
        // unresolved path is used with a warning.
        if (auto resolved = try_canonical(fallback)) {
            chosen = std::move(*resolved);
        } else {
            warnings << "Warnung: Fallback-Download-Verzeichnis konnte nicht validiert werden\n";
            chosen = std::move(fallback);
        }
    }
    out.download_dir = *chosen;

    // Writes only if the directory differs from the saved one, or if none was saved. A start that
    // changes nothing here leaves the file alone.
    if (!out.config.download_dir || !same_path(*out.config.download_dir, out.download_dir)) {
        out.config.download_dir = out.download_dir;
        if (may_save) {
            if (auto saved = persist_config(out.config_path, out.config); !saved)
                warnings << "Warnung: Konfiguration konnte nicht gespeichert werden: " << saved.error() << '\n';
        }
    }
    return out;
}

// The form for the running program: the real environment, with warnings on standard error. The
// other overload takes both from the caller.
LocalStorage prepare_local_storage() { return prepare_local_storage(current_dir_environment(), std::cerr); }

}  // namespace core
