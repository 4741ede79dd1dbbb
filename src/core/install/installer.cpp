#include "core/install/installer.hpp"

#include "common/diagnostics.hpp"
#include "common/fd.hpp"
#include "common/paths.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "api_client/api_client.hpp"
#include "api_client/messages.hpp"
#include "core/app_state.hpp"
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


void warn(const std::string& line) {
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

bool named_by_registry(AppState& state, const fs::path& dir) {
    auto config = state.config.lock();
    for (const auto& install : config->installs)
        if (same_path(install.path, dir)) return true;
    return false;
}

}  // namespace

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

Outcome download_file(const api_client::ApiClient& client, const std::string& version_slug,
                      const api_client::ManifestEntry& entry, const fs::path& target,
                      const std::function<void(std::int64_t)>& written) {
    common::UniqueFd file;
    std::optional<std::string> local_error;
    common::Sha256 hasher;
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
        file.reset(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!file) {
            local_error = "Spieldatei konnte nicht gespeichert werden: " + errno_text(errno);
            file.reset();
            return false;
        }
        return true;
    };
    auto on_chunk = [&](std::string_view chunk) -> bool {
        received += static_cast<std::int64_t>(chunk.size());
        // Past the announced size nothing more is kept or read; the size check reports it.
        if (received > entry.size) return false;
        hasher.update(chunk.data(), chunk.size());
        if (auto written = common::write_all(file.get(), chunk); !written) {
            local_error = "Spieldatei konnte nicht gespeichert werden: " + errno_text(written.error());
            return false;
        }
        written(static_cast<std::int64_t>(chunk.size()));
        return true;
    };

    auto streamed = api_client::download_game_file(client, version_slug, entry.file_name, on_head, on_chunk);
    if (!streamed) return common::err(api_client::command_error(std::move(streamed).error()));
    if (local_error) return common::err(std::move(*local_error));
    if (streamed->body_error)
        return common::err("Download von " + entry.file_name + " abgebrochen: " + *streamed->body_error);
    if (!file) return common::err("Download von " + entry.file_name + " abgebrochen: no response body");

    // The file is complete on disk before it is judged; a failed close is a failed save.
    if (int e = file.close(); e != 0) return common::err("Spieldatei konnte nicht gespeichert werden: " + errno_text(e));
    return verify_file(entry, received, std::move(hasher));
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
        fs::rename(install_dir, backup, ec);
        if (ec) return common::err("Vorherige Installation konnte nicht ersetzt werden: " + ec.message());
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
    const fs::path staging_dir = download_dir / ".staging" / *dir_name;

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
    for (const auto& entry : *manifest) {
        auto relative = sanitize_manifest_path(entry.file_name);
        if (!relative) return common::err(std::move(relative).error());
        if (auto done = download_file(client, request.version_slug, entry, staging_dir / *relative, written); !done)
            return done;
    }

    // A running game keeps the tree it runs from until the next activation.
    const bool running_before = game_running(state, request.game_id);
    const bool may_replace = named_by_registry(state, install_dir);
    if (auto active = activate_install(staging_dir, install_dir, may_replace, running_before); !active)
        return active;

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
    if (auto saved = save_config(state); !saved) return saved;

    const bool running = game_running(state, request.game_id);
    if (auto replaced = replaced_install_dir(std::move(previous), install_dir, running)) {
        // Never the new tree, a tree that holds it, or the download directory itself.
        if (!path_within(install_dir, *replaced) && !same_path(*replaced, download_dir)) {
            std::error_code ec;
            fs::remove_all(*replaced, ec);
            if (ec)
                warn("Warnung: Vorherige Version " + replaced->string() + " konnte nicht entfernt werden: " +
                     ec.message());
        }
    }
    return {};
}

}  // namespace core
