#include "core/install/installer.hpp"

#include "common/diagnostics.hpp"
#include "common/fd.hpp"
#include "common/paths.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "api_client/api_client.hpp"
#include "api_client/messages.hpp"
#include "core/app_state.hpp"
#include "core/install/file_pipeline.hpp"
#include "core/install/install_paths.hpp"
#include "core/launch/play_sessions.hpp"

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

void reached(InstallStep step) {
    if (const auto& hook = install_test_seam().on_step) hook(step);
}

// Where a staging root keeps what is being deleted and the note of a pending removal. A stale
// staging directory of the same name may be lost to them: it would be deleted anyway.
constexpr const char* kTrashPrefix = ".trash-";
constexpr const char* kReplacedNote = ".replaced-version";

bool is_trash_name(std::string_view name) {
    const std::string_view prefix = kTrashPrefix;
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
    return name.substr(prefix.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

int rename_flags(const fs::path& from, const fs::path& to, unsigned flags) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

// A tree of ours: a real directory (not a link) with the installer's marker in it.
bool is_our_tree(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec)) || ec) return false;
    return fs::is_regular_file(fs::symlink_status(dir / kInstallMarker, ec)) && !ec;
}

// Deletes `path` (a link as a link). The tree goes into the staging root first, so a delete
// cut short by a kill is finished by the next install; where it cannot move (another file
// system) it is deleted in place.
std::error_code discard_tree(const fs::path& path, const fs::path& staging_root) {
    fs::path target = path;
    std::error_code ec;
    fs::create_directories(staging_root, ec);
    for (int i = 0; i < 1000; ++i) {
        fs::path trash = staging_root / (kTrashPrefix + std::to_string(i));
        int error = rename_flags(path, trash, RENAME_NOREPLACE);
        if (error == 0) {
            target = trash;
            reached(InstallStep::ReplacedMoved);
            break;
        }
        if (error != EEXIST && error != ENOTEMPTY) break;
    }
    ec.clear();
    fs::remove_all(target, ec);
    return ec;
}

// A staging root that is a link is removed as the link: nothing is written or deleted through it.
Outcome unlink_linked_staging_root(const fs::path& staging_root) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(staging_root, ec))) return {};
    if (::unlink(staging_root.c_str()) != 0)
        return common::err("Abgebrochener Download konnte nicht entfernt werden: " + errno_text(errno));
    return {};
}

// A previous tree moved aside (activation without an exchange) whose install path is missing
// and still registered goes back in place.
void restore_moved_aside(AppState& state, const fs::path& download_dir, const fs::path& staging_root) {
    std::error_code ec;
    for (fs::directory_iterator it(staging_root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (name.size() <= 4 || !name.ends_with(".old")) continue;
        const fs::path install_dir = download_dir / name.substr(0, name.size() - 4);
        if (!exists_quietly(install_dir) && named_by_registry(state, install_dir))
            ::rename(it->path().c_str(), install_dir.c_str());
    }
}

// What earlier runs left in the staging root when they were cut short: trees being deleted,
// a previous tree moved aside whose install path is gone (put back), and the noted directory
// of a replaced version (deleted once config.json no longer names it).
void finish_interrupted_installs(AppState& state, const fs::path& download_dir, const fs::path& staging_root) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(staging_root, ec))) return;

    const fs::path note = staging_root / kReplacedNote;
    if (fs::is_regular_file(fs::symlink_status(note, ec))) {
        std::ifstream in(note, std::ios::binary);
        std::string id_line, path_text;
        std::getline(in, id_line);
        std::getline(in, path_text, '\0');
        const fs::path replaced(path_text);
        std::optional<std::int64_t> game_id;
        try {
            game_id = std::stoll(id_line);
        } catch (const std::exception&) {
        }
        bool keep = path_text.empty() || !game_id || same_path(replaced, download_dir) ||
                    path_within(download_dir, replaced) || game_running(state, *game_id);
        {
            auto config = state.config.lock();
            for (const auto& install : config->installs)
                if (path_within(install.path, replaced)) keep = true;
        }
        if (!keep && exists_quietly(replaced)) {
            if (auto failed = discard_tree(replaced, staging_root))
                common::warn("Vorherige Version " + replaced.string() + " konnte nicht entfernt werden: " +
                     failed.message());
        }
        fs::remove(note, ec);
    }

    restore_moved_aside(state, download_dir, staging_root);
    for (fs::directory_iterator it(staging_root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (is_trash_name(name)) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

// Notes the directory a finished install will delete, before config.json stops naming it, so a
// kill after the save cannot leave it behind. False when the note cannot be written.
bool note_replaced(const fs::path& staging_root, std::int64_t game_id, const fs::path& replaced) {
    const fs::path note = staging_root / kReplacedNote;
    fs::path tmp = note;
    tmp += ".tmp";
    return common::write_file_durably(note, std::to_string(game_id) + '\n' + replaced.native(), {.temporary = tmp})
        .has_value();
}

Outcome write_marker(const fs::path& staging_dir) {
    // A manifest file of that name stays as it was verified; its presence marks the tree as well.
    int fd = ::open((staging_dir / kInstallMarker).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST)
        return common::err("Spieldatei konnte nicht gespeichert werden: " + errno_text(errno));
    if (fd >= 0) ::close(fd);
    return {};
}

}  // namespace

void restore_interrupted_activation(AppState& state) {
    std::lock_guard one_at_a_time(state.install_mutex);
    const fs::path download_dir = state.download_dir.copy();
    const fs::path staging_root = download_dir / ".staging";
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(staging_root, ec))) return;
    restore_moved_aside(state, download_dir, staging_root);
}

InstallTestSeam& install_test_seam() {
    static InstallTestSeam seam;
    return seam;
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
                     FilePipeline& pipeline, const std::function<void(std::int64_t)>& received_bytes) {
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
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            local_error = "Spieldatei konnte nicht gespeichert werden: " + errno_text(errno);
            return false;
        }
        pipeline.begin_file(fd, entry, index);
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
        received_bytes(static_cast<std::int64_t>(chunk.size()));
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
                         bool keep_backup) {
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
        int error = install_test_seam().no_exchange ? EINVAL : rename_flags(staging_dir, install_dir, RENAME_EXCHANGE);
        if (error == 0) {
            reached(InstallStep::Exchanged);
            // The old tree is at the staging path now; left there, the next install deletes it.
            fs::rename(staging_dir, backup, ec);
            if (!ec) reached(InstallStep::BackupMoved);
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
        reached(InstallStep::MovedAside);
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

    if (auto unlinked = unlink_linked_staging_root(staging_root); !unlinked) return unlinked;
    finish_interrupted_installs(state, download_dir, staging_root);
    if (exists_quietly(staging_dir)) {
        if (auto removed = remove_tree(staging_dir, "Abgebrochener Download konnte nicht entfernt werden: ");
            !removed)
            return removed;
    }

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
        FilePipeline pipeline([] { reached(InstallStep::FileWritten); });
        std::optional<std::pair<std::size_t, std::string>> failure;
        for (std::size_t i = 0; i < manifest->size() && !failure && !pipeline.failed(); ++i) {
            const auto& entry = (*manifest)[i];
            auto relative = sanitize_manifest_path(entry.file_name);
            if (!relative) {
                failure.emplace(i, std::move(relative).error());
                break;
            }
            if (auto done = receive_file(client, request.version_slug, entry, i, staging_dir / *relative, pipeline,
                                         written);
                !done)
                failure.emplace(i, std::move(done).error());
        }
        if (auto piped = pipeline.finish(); piped && (!failure || piped->index <= failure->first))
            return common::err(std::move(piped->message));
        if (failure) return common::err(std::move(failure->second));
    }

    if (auto marked = write_marker(staging_dir); !marked) return marked;
    reached(InstallStep::Staged);

    // A running game keeps the tree it runs from until the next activation.
    const bool running_before = game_running(state, request.game_id);
    const bool may_replace = named_by_registry(state, install_dir) || is_our_tree(install_dir);
    if (auto active = activate_install(staging_dir, install_dir, may_replace, running_before); !active)
        return active;
    reached(InstallStep::Activated);

    std::optional<InstalledVersion> previous;
    {
        const std::string platform = api_client::ApiClient::platform();
        auto config = state.config.lock();
        auto& installs = config->installs;
        for (auto it = installs.begin(); it != installs.end(); ++it) {
            if (it->server == state.base_url && it->platform == platform && it->game_id == request.game_id) {
                previous = std::move(*it);
                installs.erase(it);
                break;
            }
        }
        installs.push_back(InstalledVersion{state.base_url, request.game_id, platform, request.version_slug,
                                            request.version_name, install_dir});
    }
    // Never the new tree, a tree that holds it, or the download directory itself.
    std::optional<fs::path> replaced = replaced_install_dir(std::move(previous), install_dir, false);
    if (replaced && (path_within(install_dir, *replaced) || same_path(*replaced, download_dir))) replaced.reset();
    const fs::path note = staging_root / kReplacedNote;
    // Without the note a kill after the save would leave the directory behind: keep it then.
    if (replaced && !note_replaced(staging_root, request.game_id, *replaced)) replaced.reset();
    if (replaced) reached(InstallStep::Noted);

    if (auto saved = save_config(state); !saved) {
        std::error_code ignored;
        fs::remove(note, ignored);
        return saved;
    }
    reached(InstallStep::Saved);

    if (replaced && !game_running(state, request.game_id)) {
        if (auto failed = discard_tree(*replaced, staging_root))
            common::warn("Vorherige Version " + replaced->string() + " konnte nicht entfernt werden: " +
                 failed.message());
    }
    if (replaced) {
        std::error_code ignored;
        fs::remove(note, ignored);
    }
    return {};
}

}  // namespace core
