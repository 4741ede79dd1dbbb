/*
 * Carries an update from the manifest to the installed package. check stores the offer in
 * pending_, download fetches and verifies its package and stores path and offer in verified_, and
 * install consumes verified_, so the calls have to come in that order. Two locks divide the work:
 * work_mutex_ is held through a whole download or install and turns a second one away, while
 * mutex_ guards pending_ and verified_ only for the moment of a copy or change. Network, disk and
 * installer work therefore run without mutex_, and check and downloaded stay usable meanwhile.
 * Failures travel back as German texts for the user.
 */
#include "update/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/diagnostics.hpp"
#include "common/fd.hpp"
#include "common/fs.hpp"
#include "common/process.hpp"
#include "update/appimage.hpp"
#include "update/minisign.hpp"
#include "update/release.hpp"

namespace fs = std::filesystem;

namespace update {

namespace {

using common::err;
using common::errno_text;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using rest::http::TransportError;

constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr std::size_t kMaxInstallerOutput = 16 * 1024;
// Limits progress events to about ten a second, however small the chunks are.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
const std::string kNotSelfUpdating = "Diese Installation aktualisiert sich nicht selbst";

// The private download directory: ours, 0700, emptied of what an earlier attempt left.
common::Result<void, std::string> prepare_work_dir(const fs::path& dir) {
    // Existing folders are accepted, so the folder must then prove itself: lstat does not follow a
    // link, which therefore fails S_ISDIR, and the owner must be the effective user. A folder of
    // ours with another mode, such as 0755, is narrowed to 0700 before its contents are deleted.
    // Deleting before these checks could empty somebody else's folder.
    const std::string failed = "Download-Ordner für das Update nicht verfügbar: ";
    if (dir.empty() || !dir.is_absolute()) return err(failed + "kein Pfad");
    if (auto ec = common::create_private_dirs(dir.parent_path())) return err(failed + ec.message());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(failed + errno_text(errno));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return err(failed + errno_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return err(failed + "kein eigener Ordner");
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return err(failed + errno_text(errno));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove_all(entry.path(), ec);
    if (ec) return err(failed + ec.message());
    return {};
}

// Best-effort counterpart to prepare_work_dir: errors are dropped, since the result of the install
// is already settled when it runs.
void empty_dir(const fs::path& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove_all(entry.path(), ec);
}

// Both kinds of time-out arrive as Kind::Timeout and are told apart by the words "no data for" in
// the message. Changing that wording in the HTTP client would make a stalled server show up as a
// missed deadline. The caller supplies the deadline text because manifest and package have
// different ones.
std::string transport_message(const TransportError& e, const std::string& deadline_message) {
    switch (e.kind) {
        case TransportError::Kind::Timeout:
            // The gap time-out names its milliseconds; curl's own overall time-out does not.
            return e.message.find("no data for") != std::string::npos ? "Der Update-Server antwortet nicht mehr"
                                                                       : deadline_message;
        default: {
            std::string detail = e.message;
            while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
            return "Der Update-Server ist nicht erreichbar: " + detail;
        }
    }
}

// Values above half the range of milliseconds are cut to that half, so the cast to the signed
// count type cannot turn a huge number negative.
std::chrono::milliseconds saturating_ms(std::uint64_t ms) {
    const auto max = static_cast<std::uint64_t>(std::chrono::milliseconds::max().count() / 2);
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms < max ? ms : max));
}

}  // namespace

// Tolerant by design: an entry that is no object, or a field of the wrong type, leaves the default
// in place. Only the first endpoint is used, and it is ignored unless it is a string.
UpdaterSettings updater_settings_from(const Json& entry, const std::string& version, PackageKind kind) {
    UpdaterSettings s;
    s.current_version = version;
    s.kind = kind;
    if (!entry.is_object()) return s;
    if (entry.contains("endpoints") && entry["endpoints"].is_array() && !entry["endpoints"].empty() &&
        entry["endpoints"][0].is_string())
        s.endpoint = entry["endpoints"][0].get<std::string>();
    if (entry.contains("pubkey") && entry["pubkey"].is_string()) s.public_key = entry["pubkey"].get<std::string>();
    // Only test builds put these into their context; the launcher's own context has neither.
    if (entry.contains("caFile") && entry["caFile"].is_string()) s.ca_file = entry["caFile"].get<std::string>();
    // Elements that are not strings are skipped. If nothing is left, the default installer command
    // stays.
    if (entry.contains("debInstaller") && entry["debInstaller"].is_array()) {
        std::vector<std::string> argv;
        for (const auto& a : entry["debInstaller"])
            if (a.is_string()) argv.push_back(a.get<std::string>());
        if (!argv.empty()) s.deb_installer = argv;
    }
    return s;
}

Json offer_json(const Offer& offer, const std::string& current_version) {
    return Json{{"version", offer.version}, {"currentVersion", current_version}, {"body", offer.notes}, {"date", offer.date}};
}

// The client is built from settings_, not from the parameter, which has been moved from by then.
// This relies on settings_ being declared before client_ in the class.
Updater::Updater(UpdaterSettings settings)
    : settings_(std::move(settings)),
      client_(rest::http::ClientOptions{.connect_timeout = settings_.connect_timeout,
                                        .idle_timeout = settings_.idle_timeout,
                                        .max_redirects = 5,
                                        .https_only = true,
                                        .ca_file = settings_.ca_file}) {}

// Returns a copy made under the lock. The path can go stale, because the next download or install
// clears verified_ and empties the folder.
std::optional<fs::path> Updater::downloaded() const {
    std::lock_guard lock(mutex_);
    if (!verified_) return std::nullopt;
    return verified_->first;
}

// Whole seconds and the remainder are converted separately, so bytes * 1000 is never formed and
// cannot overflow. At the default rate of 65536, 100000 bytes give 1 * 1000 + 34464 * 1000 / 65536
// = 1525 ms, and with the allowance 61525 ms. A rate of 0 counts as 1 to avoid dividing by zero.
std::chrono::milliseconds Updater::package_deadline(std::optional<std::uint64_t> size) const {
    const std::uint64_t bytes = size.value_or(settings_.max_package_bytes);
    const std::uint64_t rate = settings_.floor_bytes_per_second ? settings_.floor_bytes_per_second : 1;
    const std::uint64_t transfer_ms = bytes / rate * 1000 + bytes % rate * 1000 / rate;
    return saturating_ms(static_cast<std::uint64_t>(settings_.package_allowance.count()) + transfer_ms);
}

common::Result<std::optional<Offer>, std::string> Updater::check() {
    if (!is_https_url(settings_.endpoint)) return err(std::string("Update-Adresse ist nicht HTTPS"));
    rest::http::Request request;
    request.url = settings_.endpoint;
    request.user_agent = "Kestrum/" + settings_.current_version;
    request.total_timeout = settings_.manifest_deadline;
    std::string body;
    bool too_large = false;
    std::optional<std::uint16_t> status;
    auto head = client_.stream(
        request,
        [&](const rest::http::ResponseHead& h) {
            status = h.status;
            return h.status < 400;
        },
        [&](std::string_view chunk) {
            // The assignment sets the flag and its negation returns false, which stops the
            // transfer. The chunk is measured before it is appended, so body never grows past the
            // cap.
            if (body.size() + chunk.size() > kMaxManifestBytes) return !(too_large = true);
            body.append(chunk);
            return true;
        });
    // Tested before the transfer's own result, so that a stop caused by the cap is reported as
    // such.
    if (too_large) return err(std::string("Update-Manifest ist zu groß"));
    if (!head) return err(transport_message(head.error(), "Update-Manifest kam nicht rechtzeitig an"));
    if (head->status >= 400) return err("Der Update-Server antwortete mit HTTP " + std::to_string(head->status));
    auto offer = read_manifest(body, settings_.current_version, settings_.kind, settings_.max_package_bytes);
    if (!offer) return offer;
    std::lock_guard lock(mutex_);
    // The value is itself optional: a manifest without an update clears an earlier offer, while a
    // failed check leaves the earlier one standing.
    pending_ = *offer;
    return offer;
}

// Streams the package to disk and hashes it on the way, then compares size, signature and, for
// Debian, control fields. It returns the path only when all of that holds. The caller must hold
// work_mutex_, because the work folder is emptied here.
common::Result<fs::path, std::string> Updater::fetch_package(const Offer& offer, const DownloadEvents& events) {
    KESTRUM_TRY_ASSIGN(key, minisign::parse_public_key_setting(settings_.public_key));
    KESTRUM_TRY_ASSIGN(signature, minisign::parse_signature(offer.signature));
    const ReleaseCheck check{settings_.kind, offer.version, settings_.current_version, key, signature};
    // What the signature is bound to can be checked before a single byte is fetched.
    KESTRUM_TRY(minisign::verify_comment(key, signature));
    KESTRUM_TRY(check_signed_name(check));
    const std::string name = release_file_name(settings_.kind, offer.version);
    if (offer.size && *offer.size > settings_.max_package_bytes) return err(std::string("Update-Paket ist zu groß"));
    KESTRUM_TRY(prepare_work_dir(settings_.work_dir));

    const fs::path package = settings_.work_dir / name;
    // The folder was emptied just before, so O_EXCL normally succeeds. A file that has appeared
    // under this name since then is an error and is not overwritten.
    common::UniqueFd fd(::open(package.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return err("Update-Paket kann nicht gespeichert werden: " + errno_text(errno));
    // For failures once the file exists: it is closed and unlinked, so a partial or refused
    // package does not stay in the folder.
    auto fail = [&](const std::string& message) -> common::Result<fs::path, std::string> {
        fd.reset();
        ::unlink(package.c_str());
        return err(message);
    };
    // Upper bound for the bytes accepted: the announced size if there is one, otherwise the
    // general cap. An announced size has already been checked against the cap.
    const std::uint64_t limit = offer.size ? *offer.size : settings_.max_package_bytes;

    minisign::Prehash hash;
    std::uint64_t received = 0, unreported = 0;
    auto last_report = Clock::now();
    std::string refusal;
    // Bytes gather in unreported between events. Chunks of 16384 bytes at 30, 60 and 110 ms after
    // the last report give one event with 49152. Each event carries the amount since the previous
    // one, not the total, so listeners have to add them up.
    auto report = [&](bool force) {
        if (unreported == 0 || (!force && Clock::now() - last_report < kProgressInterval)) return;
        DownloadEvent e{DownloadEvent::Kind::Progress, std::nullopt, unreported};
        unreported = 0;
        last_report = Clock::now();
        if (events) events(e);
    };
    rest::http::Request request;
    request.url = offer.url;
    request.user_agent = "Kestrum/" + settings_.current_version;
    request.total_timeout = package_deadline(offer.size);
    request.min_progress_window = settings_.min_progress_window;
    request.min_progress_bytes = settings_.min_progress_bytes;
    bool started = false;
    std::uint16_t status = 0;
    auto head = client_.stream(
        request,
        [&](const rest::http::ResponseHead& h) {
            status = h.status;
            if (h.status >= 400) return false;
            DownloadEvent e{DownloadEvent::Kind::Started, std::nullopt, 0};
            if (auto length = h.header("content-length")) {
                std::uint64_t n = 0;
                bool digits = !length->empty();
                // With a limit of 1000, "1005" is read as 1005 and refused. For "10050", n is
                // already 1005 and above limit / 10 when the last digit comes, so it jumps to
                // UINT64_MAX and stays there. A header with any other character is ignored, and
                // the byte count while receiving decides.
                for (char c : *length) {
                    digits = digits && c >= '0' && c <= '9';
                    // Saturates: past the limit the exact figure no longer matters.
                    if (digits) n = n > limit / 10 ? UINT64_MAX : n * 10 + static_cast<std::uint64_t>(c - '0');
                }
                // A length that cannot be the package's is refused before the first byte of it.
                if (digits && n > limit) {
                    refusal = offer.size ? "Update-Paket ist größer als angekündigt" : "Update-Paket ist zu groß";
                    return false;
                }
                if (digits && offer.size && n < *offer.size) {
                    refusal = "Update-Paket ist unvollständig";
                    return false;
                }
                if (digits) e.content_length = n;
            }
            started = true;
            if (events) events(e);
            return true;
        },
        [&](std::string_view chunk) {
            // received never exceeds limit, so the subtraction cannot wrap. With a limit of 1000
            // and 900 received, a chunk of 100 still fits and one of 101 is refused before any of
            // it is written.
            if (chunk.size() > limit - received) {
                refusal = offer.size ? "Update-Paket ist größer als angekündigt" : "Update-Paket ist zu groß";
                return false;
            }
            if (auto written = common::write_all(fd.get(), chunk); !written) {
                refusal = "Update-Paket kann nicht gespeichert werden: " + errno_text(written.error());
                return false;
            }
            // Hashed only after the write succeeded, so hash, received and the file cover the same
            // bytes.
            hash.update(chunk.data(), chunk.size());
            received += chunk.size();
            unreported += chunk.size();
            report(false);
            return true;
        });
    // A reason set by the callbacks comes first, because it says more than the result of a
    // transfer they stopped themselves.
    if (!refusal.empty()) return fail(refusal);
    if (!head) return fail(transport_message(head.error(), "Update-Download hat zu lange gedauert"));
    if (status >= 400) return fail("Der Update-Server antwortete mit HTTP " + std::to_string(status));
    // Makes sure listeners see Started before Finished even if the head callback did not get that
    // far.
    if (!started && events) events(DownloadEvent{DownloadEvent::Kind::Started, std::nullopt, 0});
    // Flushes what the interval held back, so that the reported chunk lengths add up to received.
    report(true);
    // A transfer can end early without an error. Without an announced size, only the signature
    // check below notices missing bytes.
    if (offer.size && received != *offer.size) return fail("Update-Paket ist unvollständig");
    if (::fsync(fd.get()) != 0) return fail("Update-Paket kann nicht gespeichert werden: " + errno_text(errno));
    if (const int e = fd.close(); e != 0) return fail("Update-Paket kann nicht gespeichert werden: " + errno_text(e));
    if (auto ok = verify_release(check, hash.finish()); !ok) return fail(ok.error());
    if (settings_.kind == PackageKind::Deb) {
        // Needs the finished file on disk and runs after the signature check, so dpkg-deb only
        // reads a package whose signature holds.
        if (auto ok = check_control_fields(settings_.dpkg_deb, package, check); !ok) return fail(ok.error());
    }
    if (events) events(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0});
    return package;
}

common::Result<void, std::string> Updater::download(const DownloadEvents& events) {
    // try_to_lock refuses a second caller at once instead of making it wait for a long download.
    std::unique_lock work(work_mutex_, std::try_to_lock);
    if (!work.owns_lock()) return err(std::string("Ein Update läuft bereits"));
    std::optional<Offer> offer;
    {
        std::lock_guard lock(mutex_);
        // Works on a copy, so a check running meanwhile can replace pending_ without changing this
        // download.
        offer = pending_;
        // Cleared up front because fetch_package empties the folder: the old path would point to a
        // deleted file, and a failed download must leave nothing to install.
        verified_.reset();
    }
    if (!offer) return err(std::string("Kein Update verfügbar"));
    if (!updates_itself(settings_.kind) || offer->url.empty()) return err(kNotSelfUpdating);
    // Nothing is downloaded that could not be installed.
    const std::string cannot_install = "Update kann nicht installiert werden: ";
    if (settings_.kind == PackageKind::Deb) {
        // Looks at the first two elements only, by default pkexec and the helper it starts.
        // Anything after them is a plain argument and need not be a file.
        for (std::size_t i = 0; i < settings_.deb_installer.size() && i < 2; ++i)
            if (::access(settings_.deb_installer[i].c_str(), X_OK) != 0)
                return err(cannot_install + settings_.deb_installer[i] + " fehlt");
    }
    if (settings_.kind == PackageKind::AppImage) {
        if (auto target = replaceable_appimage(settings_.appimage); !target) return err(cannot_install + target.error());
    }
    KESTRUM_TRY_ASSIGN(package, fetch_package(*offer, events));
    std::lock_guard lock(mutex_);
    // The offer is stored with the path, so install uses the signature and version this package
    // was verified against, whatever check finds later.
    verified_ = std::make_pair(package, *offer);
    return {};
}

common::Result<void, std::string> Updater::install() {
    std::unique_lock work(work_mutex_, std::try_to_lock);
    if (!work.owns_lock()) return err(std::string("Ein Update läuft bereits"));
    std::optional<std::pair<fs::path, Offer>> verified;
    {
        std::lock_guard lock(mutex_);
        verified = verified_;
    }
    if (!verified) return err(std::string("Kein geladenes Update"));
    auto installed = install_verified(verified->first, verified->second);
    // Installed or refused, the download has served its purpose.
    empty_dir(settings_.work_dir);
    std::lock_guard lock(mutex_);
    verified_.reset();
    // After a failed install the offer is kept, so download can be tried again without a new
    // check. verified_ goes in both cases, since its file has just been deleted.
    if (installed) pending_.reset();
    return installed;
}

// The check is rebuilt from the stored offer. For an AppImage it is passed on to replace_appimage
// together with the package.
common::Result<void, std::string> Updater::install_verified(const fs::path& package, const Offer& offer) {
    KESTRUM_TRY_ASSIGN(key, minisign::parse_public_key_setting(settings_.public_key));
    KESTRUM_TRY_ASSIGN(signature, minisign::parse_signature(offer.signature));
    const ReleaseCheck check{settings_.kind, offer.version, settings_.current_version, key, signature};
    switch (settings_.kind) {
        case PackageKind::Deb:
            // Checked again right before it is used: the file may have been downloaded long ago.
            KESTRUM_TRY(verify_release_file(check, package));
            return install_deb(package, offer);
        case PackageKind::AppImage:
            return replace_appimage(settings_.appimage, package, check);
        case PackageKind::Nsis:
        case PackageKind::Other:
            break;
    }
    return err(kNotSelfUpdating);
}

// Both calls take work_mutex_ themselves, so it must not be held here: a std::mutex cannot be
// locked twice by the same thread.
common::Result<void, std::string> Updater::download_and_install(const DownloadEvents& events) {
    KESTRUM_TRY(download(events));
    return install();
}

// Runs the installer and turns its exit code and output into a result. Code 0 alone counts as
// success, whatever was printed.
common::Result<void, std::string> Updater::install_deb(const fs::path& package, const Offer& offer) {
    const std::string failed = "Installation fehlgeschlagen: ";
    if (settings_.deb_installer.empty()) return err(failed + "kein Programm");
    // The root side reads the signature from a file of its own, next to the package.
    const fs::path signature_file = package.string() + ".minisig";
    if (auto written = common::write_file_durably(signature_file, offer.signature,
                                                  {.temporary = signature_file.string() + ".tmp", .mode = 0600});
        !written)
        return err(failed + "Signatur nicht speicherbar: " + errno_text(written.error().error_number));
    common::ProcessSpec spec;
    spec.program = settings_.deb_installer[0];
    // The first element is the program and the rest precede the three appended arguments. By
    // default pkexec receives the helper, package, signature file and version, so the helper sees
    // the four argv entries root_install_main insists on.
    spec.args.assign(settings_.deb_installer.begin() + 1, settings_.deb_installer.end());
    spec.args.insert(spec.args.end(), {package.string(), signature_file.string(), offer.version});
    // pkexec needs nothing of the launcher's environment: none is passed on.
    spec.clear_env = true;
    spec.extra_env = {{"PATH", kSystemPath}};
    spec.null_stdin = true;
    auto run = common::run_capturing(spec, kMaxInstallerOutput);
    if (!run) return err(failed + fs::path(spec.program).filename().string() + " konnte nicht gestartet werden: " + run.error());
    if (run->exit_code == 0) return {};
    // The root side's refusal is its last line of output.
    std::string why = run->out;
    while (!why.empty() && why.back() == '\n') why.pop_back();
    // Keeps the text after the last line break: "a\nb\n" is first trimmed to "a\nb" and then cut
    // to "b". If nothing was printed, the exit code is reported instead.
    if (const auto nl = why.rfind('\n'); nl != std::string::npos) why.erase(0, nl + 1);
    if (!why.empty()) return err(failed + why);
    return err(failed + fs::path(spec.program).filename().string() + " endete mit Code " + std::to_string(run->exit_code));
}

}  // namespace update
