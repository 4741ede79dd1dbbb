/*
 * Checks for, downloads and installs updates, with a minisign signature deciding whether a package
 * is used. check() fetches a JSON manifest over HTTPS and read_manifest() turns it into an
 * UpdateInfo if its version is newer; that becomes pending_. download() takes pending_, streams
 * the package into a private folder while hashing it, and stores path and UpdateInfo together in
 * verified_ once the signature matches. install() needs verified_, checks the file again and then
 * runs the deb installer or replaces the AppImage. work_mutex_ keeps downloads and installs from
 * overlapping, while mutex_ guards pending_ and verified_ for short reads and writes.
 */
#include "shell/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/fd.hpp"
#include "common/fs.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace shell {

using common::errno_text;

namespace {

using common::err;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// 1 << 20 is 1048576 bytes; check() aborts the transfer before the manifest text would grow past
// this.
constexpr std::size_t kMaxManifestBytes = 1 << 20;
// Least time between two progress events, so that a fast download doesn't call the handler for
// each chunk from libcurl.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// False for empty text, so callers may treat a true result as at least one digit.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Nineteen digits is the cut because 9999999999999999999 still fits an unsigned 64-bit value, so
// the loop below can't overflow. "0" passes; "01" and empty text give nullopt.
std::optional<std::uint64_t> numeric_part(std::string_view s) {
    // No leading zeros, and small enough for 64 bits.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
    return v;
}

// Letters, digits and hyphen only, and not empty. The empty case is what refuses versions such as
// "1.2.3-" or "1.2.3-a..b", because split() keeps empty pieces.
bool identifier_ok(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-')) return false;
    return true;
}

// Keeps empty pieces: "1..2" gives "1", "" and "2", and empty text gives one empty piece. The
// pieces are views, so the text behind `s` must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 1);
    }
    return parts;
}

// Every call of one transfer: the body goes to `sink`, the gap time-out is watched.
struct Transfer {
    std::function<bool(const char*, std::size_t)> sink;  // false aborts
    std::chrono::milliseconds idle_timeout{};
    // Time of the last sign of life, moved forward by both callbacks; on_progress measures the
    // idle gap from here.
    Clock::time_point last_data = Clock::now();
    // The byte count on_progress saw last. That callback also runs when nothing arrived, so only a
    // changed count is taken as activity.
    curl_off_t last_now = 0;
    // Tells an abort by the idle time-out from other failures, since libcurl itself only reports
    // that a callback stopped the transfer.
    bool stalled = false;
    std::string refusal;  // set by the sink when it aborts
};

// libcurl expects the number of bytes taken; any other number ends the transfer with an error.
// Returning 0 for a non-empty chunk is therefore how a sink that says false stops the download.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* raw) {
    auto* t = static_cast<Transfer*>(raw);
    t->last_data = Clock::now();
    return t->sink(data, size * n) ? size * n : 0;
}

// libcurl calls this regularly even while no data flows, which is what lets a silent server be
// noticed. A non-zero return aborts the transfer.
int on_progress(void* raw, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(raw);
    const auto at = Clock::now();
    if (now != t->last_now) {
        t->last_now = now;
        t->last_data = at;
    }
    if (at - t->last_data > t->idle_timeout) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

// One HTTPS GET; https only, redirects included.
common::Result<void, std::string> https_get(const std::string& url, const UpdaterSettings& settings,
                                             Transfer& transfer, CURL* curl) {
    // libcurl writes its detailed message here during the transfer. It starts out empty so that
    // the code below can tell whether there is one.
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // The protocol limit above covers the first URL; redirects have their own option, without
    // which a redirect could be followed to another protocol that libcurl allows by default.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for its time-outs, which would disturb other threads of the
    // process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Makes a status of 400 or above fail the transfer, so an error page isn't handed to the sink
    // as manifest or package data.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, ("Kestrum/" + settings.current_version).c_str());
    if (!settings.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default in libcurl; without this on_progress would not run and the
    // idle time-out would have no effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // The gap is counted from the start of the transfer, not from when the Transfer object was
    // built.
    transfer.last_data = Clock::now();
    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) return {};
    // The sink's own reason comes first, then the stall: both reach this point as general libcurl
    // errors whose text would hide the real cause.
    if (!transfer.refusal.empty()) return err(transfer.refusal);
    if (transfer.stalled) return err("Der Update-Server antwortet nicht mehr");
    if (rc == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return err("Der Update-Server antwortete mit HTTP " + std::to_string(status));
    }
    std::string detail = error[0] ? error : curl_easy_strerror(rc);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    return err("Der Update-Server ist nicht erreichbar: " + detail);
}

// Owns one libcurl handle and frees it on every way out of the scope. `curl` may be null when
// libcurl can't create it, so users check it before the first call. Don't copy it: two owners
// would free the same handle.
struct CurlHandle {
    CURL* curl = curl_easy_init();
    ~CurlHandle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

// Outside text that becomes a URL handed to libcurl: no control characters (NUL included).
bool clean_text(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool is_https(std::string_view url) {
    if (url.size() < 8) return false;
    std::string scheme(url.substr(0, 8));
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "https://" && url.size() > 8;
}

// The private download directory: ours, 0700, emptied of what an earlier attempt left.
common::Result<void, std::string> prepare_work_dir(const fs::path& dir) {
    const std::string failed = "Download-Ordner für das Update nicht verfügbar: ";
    if (dir.empty() || !dir.is_absolute()) return err(failed + "kein Pfad");
    if (auto ec = common::create_private_dirs(dir.parent_path())) return err(failed + ec.message());
    // An existing entry is accepted here and judged by the checks that follow, since the folder
    // normally remains from an earlier update.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(failed + errno_text(errno));
    struct stat st {};
    // lstat looks at the entry itself: a symbolic link at this path isn't a directory to it and is
    // refused below, even if it points to one.
    if (::lstat(dir.c_str(), &st) != 0) return err(failed + errno_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return err(failed + "kein eigener Ordner");
    // 07777 includes the set-id and sticky bits, so a mode such as 01700 is also put back to 0700.
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return err(failed + errno_text(errno));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove_all(entry.path(), ec);
    if (ec) return err(failed + ec.message());
    return {};
}

// Returns a descriptor the caller must close, or -1 with errno set. The old file is removed first
// because O_EXCL refuses an existing name; together they make sure that the data goes into a newly
// created file, not into one that something else holds open or a link points to.
int open_new_file(const fs::path& path) {
    ::unlink(path.c_str());
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// A command started without a shell, with only the standard descriptors; its exit code.
common::Result<int, std::string> run_command(const std::vector<std::string>& argv) {
    // Blocks until the command ends. An error means that it couldn't be started or waited for; a
    // command that ran and failed still gives a value, its exit code.
    if (argv.empty()) return err("kein Programm");
    // Arguments are passed as C strings, so one with a NUL inside would reach the program cut
    // short.
    for (const auto& a : argv)
        if (a.find('\0') != std::string::npos) return err("ungültiges Argument");
    std::vector<char*> args;
    // posix_spawn wants writable char pointers while argv is const. `args` points into this copy,
    // so the copy must stay unchanged until the spawn is done.
    std::vector<std::string> copy = argv;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a command that asks a question reads end of file instead of
    // waiting for an answer.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    // No search through PATH takes place: args[0] must be a usable path. The failure code is the
    // return value, not errno.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return err(argv[0] + " konnte nicht gestartet werden: " + errno_text(rc));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return err(std::string("Warten auf ") + argv[0] + ": " + errno_text(errno));
    }
    // Follows the shell's convention, so an ended-by-signal command can't look like success:
    // SIGKILL is 9 and gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace

// Takes the text apart from the back: build part, then pre-release, then the three numbers.
// "v1.2.3-rc.1+b5" gives 1, 2, 3 and the pre-release list "rc", "1". Anything malformed gives
// nullopt.
std::optional<Version> parse_version(std::string_view text) {
    if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    // The build part is checked and then dropped, so it has no weight in comparisons. It has to go
    // first because it may contain a hyphen: in "1.2.3+a-b" the hyphen doesn't start a
    // pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto id : split(text.substr(plus + 1), '.'))
            if (!identifier_ok(id)) return std::nullopt;
        text = text.substr(0, plus);
    }
    Version v;
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto id : split(text.substr(dash + 1), '.')) {
            // Numeric identifiers must also pass numeric_part(), which refuses leading zeros.
            // compare_versions() relies on that when it compares digit strings by length.
            if (!identifier_ok(id) || (all_digits(id) && !numeric_part(id))) return std::nullopt;
            v.prerelease.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    // Exactly three parts are required: "1.2" has too few, and "1.2." has three but the empty last
    // one fails as a number.
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = numeric_part(core[0]), minor = numeric_part(core[1]), patch = numeric_part(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

// Negative, zero or positive as `a` is older than, equal to or newer than `b`. The numbers decide
// first, then the pre-release lists from left to right.
int compare_versions(const Version& a, const Version& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
    // A pre-release precedes its release.
    if (a.prerelease.empty() || b.prerelease.empty())
        return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
    for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
        const auto& x = a.prerelease[i];
        const auto& y = b.prerelease[i];
        const bool xn = all_digits(x), yn = all_digits(y);
        if (xn && yn) {
            // Without leading zeros the longer digit string is the larger number, so no conversion
            // is needed: "9" against "10" is settled by length, "10" against "12" by text order.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (x != y) return x < y ? -1 : 1;
        } else if (xn != yn) {
            // A numeric identifier ranks below one with letters, so 1.0.0-1 is older than
            // 1.0.0-rc.
            return xn ? -1 : 1;
        } else if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // All shared identifiers are equal here, so the longer list is the newer version: 1.0.0-rc
    // comes before 1.0.0-rc.1.
    if (a.prerelease.size() == b.prerelease.size()) return 0;
    return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

// Entries that are missing or of the wrong type leave the defaults of UpdaterSettings in place
// instead of failing. A missing endpoint or key then shows up later, as an error from check() or
// the download.
UpdaterSettings updater_settings_from(const Json& entry, const std::string& version,
                                      const std::string& install_kind) {
    UpdaterSettings s;
    s.current_version = version;
    s.install_kind = install_kind;
    if (!entry.is_object()) return s;
    // Only the first endpoint is used. The emptiness test must come before [0], because reading
    // past the end of a const JSON array is undefined.
    if (entry.contains("endpoints") && entry["endpoints"].is_array() && !entry["endpoints"].empty() &&
        entry["endpoints"][0].is_string())
        s.endpoint = entry["endpoints"][0].get<std::string>();
    if (entry.contains("pubkey") && entry["pubkey"].is_string()) s.public_key = entry["pubkey"].get<std::string>();
    // Only test builds put these into their context; the launcher's own context has neither.
    if (entry.contains("caFile") && entry["caFile"].is_string()) s.ca_file = entry["caFile"].get<std::string>();
    if (entry.contains("debInstaller") && entry["debInstaller"].is_array()) {
        std::vector<std::string> argv;
        for (const auto& a : entry["debInstaller"])
            if (a.is_string()) argv.push_back(a.get<std::string>());
        // An empty list, or one without any text in it, keeps the default command.
        if (!argv.empty()) s.deb_installer = argv;
    }
    return s;
}

// Leaves out the package URL, signature and size, which only the updater itself works with.
Json UpdateInfo::to_json() const {
    return Json{{"version", version}, {"currentVersion", current_version}, {"body", notes}, {"date", date}};
}

// Has three outcomes: an error for an unusable manifest, an empty optional when nothing newer is
// offered, and an UpdateInfo otherwise.
common::Result<std::optional<UpdateInfo>, std::string> read_manifest(std::string_view body,
                                                                      const UpdaterSettings& settings) {
    const std::string bad = "Update-Manifest ist ungültig: ";
    // The last argument turns exceptions off: broken JSON gives a discarded value, which isn't an
    // object and fails the next test.
    const Json manifest = Json::parse(body.begin(), body.end(), nullptr, false);
    if (!manifest.is_object()) return err(bad + "kein JSON-Objekt");
    if (!manifest.contains("version") || !manifest["version"].is_string()) return err(bad + "Version fehlt");
    const std::string version_text = manifest["version"].get<std::string>();
    auto version = parse_version(version_text);
    if (!version) return err(bad + "Version ist unlesbar");
    auto current = parse_version(settings.current_version);
    if (!current) return err("Eigene Version ist unlesbar: " + settings.current_version);
    // An equal version counts as no update and an older one is never offered, so a manifest can't
    // cause a downgrade.
    if (compare_versions(*version, *current) <= 0) return std::optional<UpdateInfo>();

    UpdateInfo info;
    info.version = version_text.starts_with('v') ? version_text.substr(1) : version_text;
    info.current_version = settings.current_version;
    // A missing key or null leaves `out` empty and is fine; only another type fails. The
    // contains() test comes first because [] on a const object requires the key to exist.
    auto text_field = [&](const char* key, std::string& out) -> bool {
        if (!manifest.contains(key) || manifest[key].is_null()) return true;
        if (!manifest[key].is_string()) return false;
        out = manifest[key].get<std::string>();
        return true;
    };
    if (!text_field("notes", info.notes)) return err(bad + "notes ist kein Text");
    if (!text_field("date", info.date)) return err(bad + "date ist kein Text");

    // Other install kinds still learn of the new version, but get no URL. download() recognises
    // them by that empty URL and refuses.
    const bool self_updating = settings.install_kind == "deb" || settings.install_kind == "appimage";
    if (!self_updating) return std::optional<UpdateInfo>(info);

    if (!manifest.contains("platforms") || !manifest["platforms"].is_object()) return err(bad + "platforms fehlt");
    const Json& platforms = manifest["platforms"];
    const std::string specific = settings.platform + "-" + settings.install_kind;
    // The entry for this install kind wins over the general one: with kind "deb" the key ending in
    // "-deb" is tried first. The general entry is used only if the specific key is absent; a
    // malformed specific entry is an error, not a reason to fall back.
    for (const auto& key : {specific, settings.platform}) {
        if (!platforms.contains(key)) continue;
        const Json& entry = platforms[key];
        if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() ||
            !entry.contains("signature") || !entry["signature"].is_string())
            return err(bad + "Eintrag " + key + " ohne url oder signature");
        info.platform_key = key;
        info.url = entry["url"].get<std::string>();
        info.signature = entry["signature"].get<std::string>();
        if (!clean_text(info.url)) return err(bad + "Paket-Adresse ist ungültig");
        if (!is_https(info.url)) return err("Update-Paket wird nur über HTTPS geladen");
        if (entry.contains("size") && !entry["size"].is_null()) {
            // Negative numbers and fractions fail here. A missing or null size leaves info.size
            // unset, and the download is then limited by max_package_bytes.
            if (!entry["size"].is_number_unsigned()) return err(bad + "size ist keine Byte-Zahl");
            info.size = entry["size"].get<std::uint64_t>();
        }
        return std::optional<UpdateInfo>(info);
    }
    return err("Kein Update-Paket für " + specific + " im Manifest");
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

// Gives a path only between a verified download and its successful installation or the start of
// the next download.
std::optional<fs::path> Updater::downloaded() const {
    std::lock_guard lock(mutex_);
    if (!verified_) return std::nullopt;
    return verified_->first;
}

common::Result<std::optional<UpdateInfo>, std::string> Updater::check() {
    if (!is_https(settings_.endpoint) || !clean_text(settings_.endpoint))
        return err("Update-Adresse ist nicht HTTPS");
    std::string body;
    Transfer transfer;
    transfer.idle_timeout = settings_.idle_timeout;
    transfer.sink = [&](const char* data, std::size_t size) {
        // Tested before appending, so the body stays within the limit whatever length the server
        // declares.
        if (body.size() + size > kMaxManifestBytes) {
            transfer.refusal = "Update-Manifest ist zu groß";
            return false;
        }
        body.append(data, size);
        return true;
    };
    CurlHandle handle;
    if (!handle.curl) return err("Der Update-Server ist nicht erreichbar: keine Verbindung möglich");
    if (auto got = https_get(settings_.endpoint, settings_, transfer, handle.curl); !got) return err(got.error());
    auto update = read_manifest(body, settings_);
    if (!update) return update;
    // The lock is taken only after the network work, so downloaded() isn't held up by a slow
    // server. An empty result also replaces pending_, withdrawing an earlier offer; a failed check
    // leaves it as it was.
    std::lock_guard lock(mutex_);
    pending_ = *update;
    return update;
}

common::Result<fs::path, std::string> Updater::fetch_package(const UpdateInfo& update, const DownloadEvents& events) {
    // Key and signature are parsed before anything is fetched, so unusable ones fail without a
    // download and without emptying the work folder.
    auto key = minisign::parse_public_key_setting(settings_.public_key);
    if (!key) return err(key.error());
    auto signature = minisign::parse_signature(update.signature);
    if (!signature) return err(signature.error());
    if (auto ready = prepare_work_dir(settings_.work_dir); !ready) return err(ready.error());

    const fs::path package = settings_.work_dir / (settings_.install_kind == "deb" ? "update.deb" : "update.AppImage");
    const int fd = open_new_file(package);
    if (fd < 0) return err("Update-Paket kann nicht gespeichert werden: " + errno_text(errno));
    // The announced size is the exact bound if there is one; otherwise the general maximum
    // applies.
    const std::uint64_t limit = update.size.value_or(settings_.max_package_bytes);

    CurlHandle handle;
    minisign::Prehash hash;
    std::uint64_t received = 0, unreported = 0;
    bool started = false;
    auto last_report = Clock::now();
    // Sends the Started event once. It waits for the first body chunk because the content length
    // is only known after the response headers; libcurl gives -1 if the server didn't send it, and
    // content_length then stays unset.
    auto start = [&] {
        if (started) return;
        started = true;
        curl_off_t length = -1;
        curl_easy_getinfo(handle.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        DownloadEvent e;
        e.kind = DownloadEvent::Kind::Started;
        if (length >= 0) e.content_length = static_cast<std::uint64_t>(length);
        if (events) events(e);
    };
    // Chunks are added up in `unreported` and sent as one event per interval, so the chunk lengths
    // of all events sum to the bytes received. `force` skips the interval but still sends nothing
    // for zero bytes.
    auto report = [&](bool force) {
        if (unreported == 0 || (!force && Clock::now() - last_report < kProgressInterval)) return;
        DownloadEvent e;
        e.kind = DownloadEvent::Kind::Progress;
        e.chunk_length = unreported;
        unreported = 0;
        last_report = Clock::now();
        if (events) events(e);
    };
    Transfer transfer;
    transfer.idle_timeout = settings_.idle_timeout;
    transfer.sink = [&](const char* data, std::size_t size) {
        start();
        // Written as a subtraction so that it can't overflow; `received` never exceeds `limit`, so
        // it can't go below zero either. With limit 100 and 90 received, a chunk of 11 is refused
        // before any of it is written.
        if (size > limit - received) {
            transfer.refusal = "Update-Paket ist größer als angekündigt";
            return false;
        }
        if (auto written = common::write_all(fd, std::string_view(data, size)); !written) {
            transfer.refusal = "Update-Paket kann nicht gespeichert werden: " + errno_text(written.error());
            return false;
        }
        // Hashing the bytes as they arrive allows the signature check without reading the file
        // again.
        hash.update(data, size);
        received += size;
        unreported += size;
        report(false);
        return true;
    };
    // For use while `fd` is still open. After the close below, failures must only unlink, since
    // closing twice could hit a descriptor that another thread has just been given.
    auto fail = [&](const std::string& message) -> common::Result<fs::path, std::string> {
        ::close(fd);
        ::unlink(package.c_str());
        return err(message);
    };
    if (!handle.curl) return fail("Der Update-Server ist nicht erreichbar: keine Verbindung möglich");
    if (auto got = https_get(update.url, settings_, transfer, handle.curl); !got) return fail(got.error());
    // Covers an empty body, for which the sink may not have run, and then reports the bytes still
    // held back by the interval.
    start();
    report(true);
    // Only a short package can fail here, for example 80 of 100 bytes; the sink has already
    // refused a longer one.
    if (update.size && received != *update.size) return fail("Update-Paket ist unvollständig");
    // Some file systems report a failed write only on close, so the result counts before the
    // package is accepted.
    if (::close(fd) != 0) {
        ::unlink(package.c_str());
        return err("Update-Paket kann nicht gespeichert werden: " + errno_text(errno));
    }
    if (auto ok = minisign::verify(*key, *signature, hash.finish()); !ok) {
        ::unlink(package.c_str());
        return err(ok.error());
    }
    DownloadEvent finished;
    finished.kind = DownloadEvent::Kind::Finished;
    if (events) events(finished);
    return package;
}

common::Result<void, std::string> Updater::download(const DownloadEvents& events) {
    // A second caller gets an error at once instead of waiting for a possibly long download.
    std::unique_lock work(work_mutex_, std::try_to_lock);
    if (!work.owns_lock()) return err("Ein Update läuft bereits");
    std::optional<UpdateInfo> update;
    {
        std::lock_guard lock(mutex_);
        // Works on a copy, so a check() during the download may replace pending_ without changing
        // what is being fetched. verified_ is cleared first because fetch_package() empties the
        // folder its path points into.
        update = pending_;
        verified_.reset();
    }
    if (!update) return err("Kein Update verfügbar");
    if (update->url.empty()) return err("Diese Installation aktualisiert sich nicht selbst");
    auto package = fetch_package(*update, events);
    if (!package) return err(package.error());
    std::lock_guard lock(mutex_);
    // The path is kept with the UpdateInfo it was verified against, so install() uses the matching
    // signature even if pending_ has changed since.
    verified_ = std::make_pair(*package, *update);
    return {};
}

common::Result<void, std::string> Updater::install() {
    std::unique_lock work(work_mutex_, std::try_to_lock);
    if (!work.owns_lock()) return err("Ein Update läuft bereits");
    std::optional<std::pair<fs::path, UpdateInfo>> verified;
    {
        std::lock_guard lock(mutex_);
        verified = verified_;
    }
    if (!verified) return err("Kein geladenes Update");
    const auto& [package, update] = *verified;
    // Checked again right before it is used: the file may have been downloaded long ago.
    auto key = minisign::parse_public_key_setting(settings_.public_key);
    if (!key) return err(key.error());
    auto signature = minisign::parse_signature(update.signature);
    if (!signature) return err(signature.error());
    if (auto ok = minisign::verify_file(*key, *signature, package); !ok) return err(ok.error());
    // On failure verified_ is kept, so install() can be tried again without a new download.
    auto installed = settings_.install_kind == "deb"        ? install_deb(package)
                     : settings_.install_kind == "appimage" ? install_appimage(package, update)
                                                            : common::Result<void, std::string>(err(std::string(
                                                                  "Diese Installation aktualisiert sich nicht selbst")));
    if (!installed) return installed;
    std::lock_guard lock(mutex_);
    verified_.reset();
    pending_.reset();
    return {};
}

// Takes no lock of its own: both steps try to lock work_mutex_ themselves and would be turned away
// if it were held here.
common::Result<void, std::string> Updater::download_and_install(const DownloadEvents& events) {
    if (auto d = download(events); !d) return d;
    return install();
}

// The package path becomes the last argument of the configured command, and any exit code but 0
// counts as failure.
common::Result<void, std::string> Updater::install_deb(const fs::path& package) {
    std::vector<std::string> argv = settings_.deb_installer;
    argv.push_back(package.string());
    auto code = run_command(argv);
    if (!code) return err("Installation fehlgeschlagen: " + code.error());
    if (*code != 0)
        return err("Installation fehlgeschlagen: " + fs::path(argv[0]).filename().string() + " endete mit Code " +
                   std::to_string(*code));
    return {};
}

common::Result<void, std::string> Updater::install_appimage(const fs::path& package, const UpdateInfo& update) {
    const std::string failed = "Installation fehlgeschlagen: ";
    if (settings_.appimage.empty() || !settings_.appimage.is_absolute())
        return err(failed + "Pfad der AppImage-Datei unbekannt");
    std::error_code ec;
    // Resolves symbolic links, so the rename below replaces the real file and a link pointing to
    // it stays a link.
    const fs::path target = fs::canonical(settings_.appimage, ec);
    if (ec || !fs::is_regular_file(target, ec)) return err(failed + "AppImage-Datei nicht gefunden");
    // Placed beside the target because rename can't cross file systems. For /opt/App.AppImage this
    // is /opt/.App.AppImage.update.
    const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".update");

    const int in = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return err(failed + errno_text(errno));
    const int out = open_new_file(temp);
    if (out < 0) {
        // Saved at once, since close() may overwrite errno before the message is built.
        const int e = errno;
        ::close(in);
        return err(failed + "neue Datei neben " + target.string() + " nicht anlegbar: " + errno_text(e));
    }
    // Closes and removes only the new file; `in` has to be closed by the caller if it is still
    // open.
    auto fail = [&](const std::string& why) -> common::Result<void, std::string> {
        ::close(out);
        ::unlink(temp.c_str());
        return err(failed + why);
    };
    std::vector<char> buffer(1 << 16);
    while (true) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        // A read interrupted by a signal has transferred nothing, so it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(in);
            return fail(errno_text(e));
        }
        if (n == 0) break;
        if (auto written = common::write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            !written) {
            const int e = written.error();
            ::close(in);
            return fail(errno_text(e));
        }
    }
    ::close(in);
    if (::fsync(out) != 0) return fail(errno_text(errno));
    // The copy is what will run: verify the copy itself.
    auto key = minisign::parse_public_key_setting(settings_.public_key);
    auto signature = minisign::parse_signature(update.signature);
    if (!key || !signature) return fail("Signatur nicht lesbar");
    if (auto ok = minisign::verify_file(*key, *signature, temp); !ok) return fail(ok.error());
    // The copy becomes executable only after its signature has matched; until then it has mode
    // 0600. The second fsync puts the new mode on disk before the rename makes the file visible.
    if (::fchmod(out, 0755) != 0 || ::fsync(out) != 0) return fail(errno_text(errno));
    if (::close(out) != 0) {
        ::unlink(temp.c_str());
        return err(failed + errno_text(errno));
    }
    // The rename swaps the file in one step: the target name holds either the whole old file or
    // the whole new one. A running process keeps using the old file it has open.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return err(failed + errno_text(e));
    }
    // The rename itself must survive a power cut.
    if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace shell
