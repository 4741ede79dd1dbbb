#include "core/install/installer.hpp"

#include "common/diagnostics.hpp"
#include "common/fd.hpp"
#include "common/paths.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include "api_client/api_client.hpp"
#include "api_client/messages.hpp"
#include "core/app_state.hpp"
#include "core/install/file_pipeline.hpp"
#include "core/install/install_paths.hpp"
#include "core/launch/play_sessions.hpp"
#include "core/launch/session_records.hpp"

namespace fs = std::filesystem;

namespace core {

using common::errno_text;
using common::path_within;
using common::same_path;

namespace {

using Outcome = common::Result<void, std::string>;

bool exists_quietly(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

Outcome remove_tree(const fs::path& path, const char* message) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return common::err(std::string(message) + ec.message());
    return {};
}

bool is_empty_directory(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec)) || ec) return false;
    fs::directory_iterator it(path, ec);
    return !ec && it == fs::directory_iterator();
}

bool named_by_registry(AppState& state, const fs::path& dir) {
    auto config = state.config.lock();
    for (const auto& install : config->installs)
        if (same_path(install.path, dir)) return true;
    return false;
}

void reached(const TestSeams& seams, InstallStep step) {
    if (seams.install_step) seams.install_step(step);
}

// Where a staging root keeps what is being deleted and the note of a pending removal. A stale
// staging directory of the same name may be lost to them: it would be deleted anyway.
constexpr const char* kTrashPrefix = ".trash-";
constexpr const char* kReplacedNote = ".replaced-version";

int rename_flags(const fs::path& from, const fs::path& to, unsigned flags) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

// A tree of ours: a real directory (not a link) with the installer's marker in it.
bool is_our_tree(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec)) || ec) return false;
    return fs::is_regular_file(fs::symlink_status(dir / kInstallMarker, ec)) && !ec;
}

std::optional<std::int64_t> parse_game_id(std::string_view text) {
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || text.empty() || end != text.data() + text.size()) return std::nullopt;
    return id;
}

// What a tree's marker says: "{game id}\n" and a line for each registry that installed it there
// (a configuration sharing the folder may have installed the same version over another's tree).
// Older markers name no registry, or not the game either.
struct Marker {
    std::optional<std::int64_t> game;
    std::vector<std::string> registries;
};

constexpr std::size_t kMarkerRegistries = 16;

Marker read_marker(const fs::path& dir) {
    auto text = common::read_file(dir / kInstallMarker);
    if (!text || text->size() > 2048) return {};
    std::string_view rest = *text;
    auto line = [&rest] {
        const auto end = rest.find('\n');
        std::string_view out = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        return out;
    };
    Marker marker;
    marker.game = parse_game_id(line());
    while (!rest.empty()) {
        const auto id = line();
        if (!id.empty()) marker.registries.emplace_back(id);
    }
    return marker;
}

std::optional<std::int64_t> marker_game(const fs::path& dir) { return read_marker(dir).game; }

// How far a sweep may go. `trusted`: config.json was read this time and is this registry's, and
// the start did read it; only then are trees of `registry_id` that no entry names leftovers.
struct SweepScope {
    bool trusted = false;
    std::string registry_id;
};

// Provably a tree of this registry alone: its marker carries the registry's identity and no other.
bool made_by(const Marker& marker, const SweepScope& scope) {
    if (!scope.trusted || scope.registry_id.empty()) return false;
    return marker.registries.size() == 1 && marker.registries[0] == scope.registry_id;
}

// Another registry installed it too (a configuration sharing the folder, a registry kept aside):
// it may be that registry's game.
bool made_by_another(const fs::path& dir, const std::string& registry_id) {
    const auto registries = read_marker(dir).registries;
    return std::any_of(registries.begin(), registries.end(), [&](const auto& id) { return id != registry_id; });
}

// A running game may use the tree: a recorded game runs from it, or (unrecorded) its game, or any
// game when the tree does not say whose it is, is in this launcher's play-session map.
bool tree_in_use(AppState& state, const fs::path& dir, std::optional<std::int64_t> game) {
    if (tree_used_by_recorded_game(state, dir)) return true;
    return game ? game_running(state, *game) : any_game_running(state);
}

// Deletes `path` (a link as a link). The tree goes into the staging root first (a rename needs no
// space), so a delete cut short by a kill is finished later; where it cannot move (another file
// system) it is deleted in place.
std::error_code discard_tree(const fs::path& path, const fs::path& staging_root, const TestSeams& seams) {
    fs::path target = path;
    for (int i = 0; i < 1000; ++i) {
        fs::path trash = staging_root / (kTrashPrefix + std::to_string(i));
        int error = rename_flags(path, trash, RENAME_NOREPLACE);
        if (error == 0) {
            target = trash;
            reached(seams, InstallStep::ReplacedMoved);
            break;
        }
        if (error != EEXIST && error != ENOTEMPTY) break;
    }
    std::error_code ec;
    fs::remove_all(target, ec);
    return ec;
}

void warn_not_removed(const fs::path& dir, const std::error_code& why) {
    common::warn("Vorherige Version " + dir.string() + " konnte nicht entfernt werden: " + why.message());
}

// A staging root that is a link is removed as the link: nothing is written or deleted through it.
Outcome unlink_linked_staging_root(const fs::path& staging_root) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(staging_root, ec))) return {};
    if (::unlink(staging_root.c_str()) != 0)
        return common::err("Abgebrochener Download konnte nicht entfernt werden: " + errno_text(errno));
    return {};
}

// A previous tree moved aside (activation without an exchange) whose install path is missing goes
// back in place when the registry names it or it is marked, whichever registry made it: the trees
// are then judged by their markers. An unmarked one would block the next install of that path.
void restore_moved_aside(AppState& state, const fs::path& download_dir, const fs::path& staging_root) {
    std::error_code ec;
    std::vector<fs::path> backups;
    for (fs::directory_iterator it(staging_root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (name.size() > 4 && name.ends_with(".old")) backups.push_back(it->path());
    }
    for (const auto& backup : backups) {
        const std::string name = backup.filename().native();
        const fs::path install_dir = download_dir / name.substr(0, name.size() - 4);
        if (!exists_quietly(install_dir) && (named_by_registry(state, install_dir) || is_our_tree(backup)))
            ::rename(backup.c_str(), install_dir.c_str());
    }
}

// The noted directory of a replaced version, deleted once config.json no longer names it (also a
// tree of an older launcher, which carries no marker). The note is "{game id}\n{path}\0{registry
// identity}". One of another registry or of none is dropped with the rest of the staging root:
// what it names is left to that tree's marker.
void finish_noted_removal(AppState& state, const fs::path& download_dir, const fs::path& staging_root,
                          const SweepScope& scope, const TestSeams& seams) {
    const fs::path note = staging_root / kReplacedNote;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(note, ec))) return;
    std::ifstream in(note, std::ios::binary);
    std::string id_line, path_text, registry_id;
    std::getline(in, id_line);
    std::getline(in, path_text, '\0');
    std::getline(in, registry_id, '\0');
    if (!scope.trusted || scope.registry_id.empty() || registry_id != scope.registry_id) return;
    const fs::path replaced(path_text);
    const std::optional<std::int64_t> game_id = parse_game_id(id_line);
    bool keep = path_text.empty() || !game_id || same_path(replaced, download_dir) ||
                path_within(download_dir, replaced) || tree_in_use(state, replaced, game_id) ||
                made_by_another(replaced, scope.registry_id);
    {
        auto config = state.config.lock();
        for (const auto& install : config->installs)
            if (path_within(install.path, replaced)) keep = true;
    }
    if (!keep && exists_quietly(replaced)) {
        if (auto failed = discard_tree(replaced, staging_root, seams)) warn_not_removed(replaced, failed);
    }
    fs::remove(note, ec);
}

// What no install will finish: in the staging root everything but the backups of running games
// (staging trees of any version, trees being deleted, temporaries), and in the download folder
// the trees of this registry that no entry names and no running game uses. Runs under the
// download folder's lock, after the registry was refreshed from config.json. Without a trusted
// registry no tree goes: backups and the trees in the download folder stay.
void sweep_download_dir(AppState& state, const fs::path& download_dir, const fs::path& staging_root,
                        const SweepScope& scope, const TestSeams& seams) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(staging_root, ec))) return;
    finish_noted_removal(state, download_dir, staging_root, scope, seams);
    restore_moved_aside(state, download_dir, staging_root);

    std::vector<fs::path> staged;
    for (fs::directory_iterator it(staging_root, ec), end; !ec && it != end; it.increment(ec))
        staged.push_back(it->path());
    for (const auto& entry : staged) {
        const std::string name = entry.filename().native();
        // A backup is the tree a game started from its install path may still run from.
        if (name.size() > 4 && name.ends_with(".old")) {
            if (!scope.trusted) continue;
            const auto game = marker_game(entry);
            if (tree_in_use(state, entry, game) ||
                tree_used_by_recorded_game(state, download_dir / name.substr(0, name.size() - 4)))
                continue;
        }
        std::error_code ignored;
        fs::remove_all(entry, ignored);
    }

    if (!scope.trusted) return;
    std::vector<fs::path> trees;
    for (fs::directory_iterator it(download_dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() != ".staging" && is_our_tree(it->path())) trees.push_back(it->path());
    for (const auto& tree : trees) {
        const Marker marker = read_marker(tree);
        if (!made_by(marker, scope) || named_by_registry(state, tree) || tree_in_use(state, tree, marker.game)) continue;
        if (auto failed = discard_tree(tree, staging_root, seams)) warn_not_removed(tree, failed);
    }
}

// Creates the staging root and holds its advisory lock: one install at a time in a download
// folder, across launchers too; a second one waits here.
common::Result<common::UniqueFd, std::string> lock_staging_root(const fs::path& staging_root) {
    KESTRUM_TRY(unlink_linked_staging_root(staging_root));
    std::error_code ec;
    fs::create_directories(staging_root, ec);
    if (ec) return common::err("Download-Verzeichnis konnte nicht erstellt werden: " + ec.message());
    auto locked = common::lock_directory(staging_root);
    if (!locked)
        return common::err("Download-Verzeichnis konnte nicht gesperrt werden: " + errno_text(locked.error()));
    return std::move(locked).value();
}

// Notes the directory a finished install will delete, before config.json stops naming it, so a
// kill after the save cannot leave a tree without a marker behind. False when it cannot be written.
bool note_replaced(const fs::path& staging_root, std::int64_t game_id, const fs::path& replaced,
                   const std::string& registry_id) {
    const fs::path note = staging_root / kReplacedNote;
    fs::path tmp = note;
    tmp += ".tmp";
    std::string text = std::to_string(game_id) + '\n' + replaced.native();
    text += '\0';
    text += registry_id;
    return common::write_file_durably(note, text, {.temporary = tmp}).has_value();
}

std::string save_failed(int error) { return "Spieldatei konnte nicht gespeichert werden: " + errno_text(error); }

// The marker names the game, so a sweep knows whether a running game may use the tree, and the
// registries that installed it, so only a sweep of its one registry may remove it. A tree that
// replaces one at the same path keeps the registries that installed that one: they still name it.
Outcome write_marker(const fs::path& staging_dir, std::int64_t game_id, const std::string& registry_id,
                     const fs::path& install_dir) {
    // A manifest file of that name stays as it was verified; its presence marks the tree as well.
    common::UniqueFd fd(::open((staging_dir / kInstallMarker).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd && errno != EEXIST) return common::err(save_failed(errno));
    if (!fd) return {};
    std::string text = std::to_string(game_id) + "\n" + registry_id + "\n";
    std::size_t carried = 1;
    if (is_our_tree(install_dir)) {
        for (const auto& other : read_marker(install_dir).registries) {
            if (other == registry_id || carried == kMarkerRegistries) continue;
            text += other + "\n";
            ++carried;
        }
    }
    if (auto written = common::write_all(fd.get(), text); !written)
        return common::err(save_failed(written.error()));
    if (const int closed = fd.close(); closed != 0) return common::err(save_failed(closed));
    return {};
}

// Refreshes the registry from config.json and says how far a sweep may go.
SweepScope sweep_scope(AppState& state) {
    SweepScope scope;
    scope.trusted = refresh_installs(state) && !state.registry_unreadable;
    scope.registry_id = state.config.lock()->registry_id;
    return scope;
}

}  // namespace

void finish_interrupted_installs(AppState& state) {
    std::lock_guard one_at_a_time(state.install_mutex);
    const fs::path download_dir = state.download_dir.copy();
    const fs::path staging_root = download_dir / ".staging";
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(staging_root, ec))) return;
    auto folder_lock = common::lock_directory(staging_root);
    if (!folder_lock) return;
    sweep_download_dir(state, download_dir, staging_root, sweep_scope(state), state.seams);
}

api_client::OrderedJson to_json(const InstallProgress& progress) {
    api_client::OrderedJson out = api_client::OrderedJson::object();
    out["downloadedBytes"] = progress.downloaded_bytes;
    out["totalBytes"] = progress.total_bytes;
    return out;
}

std::int64_t manifest_total_size(const std::vector<api_client::ManifestEntry>& manifest) {
    std::int64_t total = 0;
    for (const auto& entry : manifest) {
        std::int64_t sum = 0;
        if (__builtin_add_overflow(total, entry.size, &sum))
            sum = entry.size > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
        total = sum;
    }
    return total;
}

// Receives one manifest file into the pipeline. An error of its own (status, transport, opening
// the file, size past the announced one); nothing when the pipeline stopped it: its failure counts.
Outcome receive_file(const api_client::ApiClient& client, const std::string& version_slug,
                     const api_client::ManifestEntry& entry, std::size_t index, const fs::path& target,
                     FilePipeline& pipeline) {
    std::optional<std::string> local_error;
    bool begun = false;
    bool stopped = false;
    std::int64_t received = 0;

    auto on_head = [&]() -> bool {
        if (target.has_parent_path()) {
            std::error_code ec;
            fs::create_directories(target.parent_path(), ec);
            if (ec) {
                local_error = "Download-Verzeichnis konnte nicht erstellt werden: " + ec.message();
                return false;
            }
        }
        common::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!fd) {
            local_error = save_failed(errno);
            return false;
        }
        pipeline.begin_file(std::move(fd), entry, index);
        begun = true;
        return true;
    };
    auto on_chunk = [&](std::string_view chunk) -> bool {
        received += static_cast<std::int64_t>(chunk.size());
        // Past the announced size nothing more is kept or read; the size check reports it.
        if (received > entry.size) return false;
        if (!pipeline.push(chunk)) {
            stopped = true;
            return false;
        }
        return true;
    };

    auto streamed = api_client::download_game_file(client, version_slug, entry.file_name, on_head, on_chunk);
    const bool complete = streamed && !local_error && !streamed->body_error && !stopped;
    if (begun) pipeline.end_file(received, !complete && received <= entry.size);
    if (stopped) return {};
    if (!streamed) return common::err(api_client::command_error(std::move(streamed).error()));
    if (local_error) return common::err(std::move(*local_error));
    if (streamed->body_error)
        return common::err("Download von " + entry.file_name + " abgebrochen: " + *streamed->body_error);
    if (!begun) return common::err("Download von " + entry.file_name + " abgebrochen: no response body");
    return {};
}

Outcome activate_install(const fs::path& staging_dir, const fs::path& install_dir, bool may_replace,
                         bool keep_backup, const TestSeams& seams) {
    fs::path backup = staging_dir.parent_path() / (staging_dir.filename().native() + ".old");
    if (exists_quietly(backup)) {
        if (auto removed = remove_tree(backup, "Alte Sicherung konnte nicht entfernt werden: "); !removed)
            return removed;
    }
    const bool previous = exists_quietly(install_dir);
    if (previous && !may_replace && !is_empty_directory(install_dir))
        return common::err("Installation konnte nicht aktiviert werden: " + errno_text(ENOTEMPTY));
    std::error_code ec;
    if (previous) {
        // One step: a kill finds either the old or the new tree at the install path, never none.
        int error = seams.no_exchange ? EINVAL : rename_flags(staging_dir, install_dir, RENAME_EXCHANGE);
        if (error == 0) {
            reached(seams, InstallStep::Exchanged);
            // The old tree is at the staging path now; left there, the next install deletes it.
            fs::rename(staging_dir, backup, ec);
            if (!ec) reached(seams, InstallStep::BackupMoved);
            if (!keep_backup) {
                std::error_code ignored;
                fs::remove_all(ec ? staging_dir : backup, ignored);
            }
            return {};
        }
        if (error != EINVAL && error != ENOSYS)
            return common::err("Installation konnte nicht aktiviert werden: " + errno_text(error));
        // No exchange on this file system: two renames; the next install puts a backup whose
        // install path is missing back in place.
        fs::rename(install_dir, backup, ec);
        if (ec) return common::err("Vorherige Installation konnte nicht ersetzt werden: " + ec.message());
        reached(seams, InstallStep::MovedAside);
    }
    fs::rename(staging_dir, install_dir, ec);
    if (ec) {
        if (previous) {
            std::error_code back;
            fs::rename(backup, install_dir, back);
        }
        return common::err("Installation konnte nicht aktiviert werden: " + ec.message());
    }
    if (previous && !keep_backup) {
        std::error_code ignored;
        fs::remove_all(backup, ignored);
    }
    return {};
}

Outcome install_version(AppState& state, const InstallRequest& request, const ProgressSink& progress) {
    // Two installs would share one staging tree.
    std::lock_guard one_at_a_time(state.install_mutex);
    const auto& client = *state.api_client;
    const TestSeams& seams = state.seams;

    auto manifest = api_client::get_manifest(client, request.version_slug);
    if (!manifest) return common::err(api_client::command_error(std::move(manifest).error()));
    if (manifest->empty()) return common::err("Manifest ist leer");
    const std::int64_t total = manifest_total_size(*manifest);

    const fs::path download_dir = state.download_dir.copy();
    auto dir_name = sanitize_version_slug(request.version_slug);
    if (!dir_name) return common::err(std::move(dir_name).error());
    const fs::path install_dir = download_dir / *dir_name;
    const fs::path staging_root = download_dir / ".staging";
    const fs::path staging_dir = staging_root / *dir_name;

    // Held to the end: a launcher of another process waits here, so nothing below is shared.
    KESTRUM_TRY_ASSIGN(folder_lock, lock_staging_root(staging_root));
    // What another launcher registered must not look like a leftover.
    const SweepScope scope = sweep_scope(state);
    sweep_download_dir(state, download_dir, staging_root, scope, seams);
    std::string registry_id;
    {
        auto config = state.config.lock();
        ensure_registry_id(*config);
        registry_id = config->registry_id;
    }
    if (exists_quietly(staging_dir)) {
        if (auto removed = remove_tree(staging_dir, "Abgebrochener Download konnte nicht entfernt werden: ");
            !removed)
            return removed;
    }

    // Counted as the bytes reach the file, on the writing thread.
    std::int64_t downloaded = 0;
    std::int64_t reported = 0;
    auto written = [&](std::int64_t bytes) {
        downloaded += bytes;
        if (downloaded - reported >= kProgressStep) {
            reported = downloaded;
            if (progress) progress(InstallProgress{downloaded, total});
        }
    };
    {
        // Receiving, hashing and writing overlap; the first file (in manifest order) that failed is reported.
        FilePipeline pipeline({.file_written = [&seams] { reached(seams, InstallStep::FileWritten); },
                               .bytes_written = written,
                               .flush = !seams.no_flush});
        std::optional<std::pair<std::size_t, std::string>> failure;
        for (std::size_t i = 0; i < manifest->size() && !failure && !pipeline.failed(); ++i) {
            const auto& entry = (*manifest)[i];
            auto relative = sanitize_manifest_path(entry.file_name);
            if (!relative) {
                failure.emplace(i, std::move(relative).error());
                break;
            }
            if (auto done = receive_file(client, request.version_slug, entry, i, staging_dir / *relative, pipeline);
                !done)
                failure.emplace(i, std::move(done).error());
        }
        if (auto piped = pipeline.finish(); piped && (!failure || piped->index <= failure->first))
            return common::err(std::move(piped->message));
        if (failure) return common::err(std::move(failure->second));
    }

    KESTRUM_TRY(write_marker(staging_dir, request.game_id, registry_id, install_dir));
    // Files, directories and marker on the disk before anything names the tree.
    if (!seams.no_flush) {
        if (!folder_lock) ::sync();
        else if (::syncfs(folder_lock.get()) != 0) return common::err(save_failed(errno));
    }
    reached(seams, InstallStep::Staged);

    // A running game keeps the tree it runs from until the next activation.
    const bool running_before = tree_in_use(state, install_dir, request.game_id);
    const bool may_replace = named_by_registry(state, install_dir) || is_our_tree(install_dir);
    KESTRUM_TRY(activate_install(staging_dir, install_dir, may_replace, running_before, seams));
    reached(seams, InstallStep::Activated);

    const std::string platform = api_client::ApiClient::platform();
    auto same_game = [&](const InstalledVersion& v) {
        return v.server == state.base_url && v.platform == platform && v.game_id == request.game_id;
    };
    std::optional<InstalledVersion> previous;
    {
        auto config = state.config.lock();
        for (const auto& v : config->installs)
            if (same_game(v)) {
                previous = v;
                break;
            }
    }
    // Never the new tree, a tree that holds it, or the download directory itself.
    std::optional<fs::path> replaced = replaced_install_dir(previous, install_dir, false);
    if (replaced && (path_within(install_dir, *replaced) || same_path(*replaced, download_dir))) replaced.reset();
    const fs::path note = staging_root / kReplacedNote;
    // Without the note (a full disk) a tree of ours left by a kill is still swept by its marker.
    if (replaced && note_replaced(staging_root, request.game_id, *replaced, registry_id))
        reached(seams, InstallStep::Noted);

    std::optional<InstalledVersion> replaced_record;
    auto saved = save_config(state, [&](AppConfig& config) {
        auto& installs = config.installs;
        if (auto it = std::find_if(installs.begin(), installs.end(), same_game); it != installs.end()) {
            replaced_record = std::move(*it);
            installs.erase(it);
        }
        installs.push_back(InstalledVersion{state.base_url, request.game_id, platform, request.version_slug,
                                            request.version_name, install_dir});
    });
    if (!saved) {
        std::error_code ignored;
        fs::remove(note, ignored);
        return saved;
    }
    reached(seams, InstallStep::Saved);

    // Another launcher may have replaced the record meanwhile: its tree is left to the next sweep.
    // A tree another registry made (a configuration sharing the folder) may still be its game.
    if (replaced && replaced_record && same_path(replaced_record->path, *replaced) &&
        !tree_in_use(state, *replaced, request.game_id) && !made_by_another(*replaced, registry_id)) {
        if (auto failed = discard_tree(*replaced, staging_root, seams)) warn_not_removed(*replaced, failed);
    }
    std::error_code ignored;
    fs::remove(note, ignored);
    return {};
}

}  // namespace core
