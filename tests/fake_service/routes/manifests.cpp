// The file list of a version and its files.
#include "fake_service/routes/router.hpp"

#include <variant>

namespace fake {

namespace {

// The files of a version on this account: a reply when it is unknown or not on the account.
std::variant<const std::vector<ServedFile>*, Reply> version_files(const Data& d, const std::string& slug) {
    const ordered_json* v = find_version(d, slug);
    auto it = d.manifests.find(slug);
    // A version needs both its record and a manifest entry; lacking either gives the same reply.
    // This also guards the dereference of v and it below.
    if (!v || it == d.manifests.end()) return not_found("Unknown version");
    if (!is_unlocked(d, (*v)["gameId"].get<int64_t>())) return forbidden("forbidden", "Game not on this account");
    // Points at the list stored in d.manifests rather than copying it, so it holds only while that
    // entry stays in place.
    return &it->second;
}

}  // namespace

void add_manifests_routes(Router& router) {
    router.add("GET", "/api/manifest", [](Data& d, const Request& r, const Params&) {
        auto slug = r.q("version");
        if (!slug) return bad_request("Query parameter version is required");
        auto files = version_files(d, *slug);
        // The variant holds either the refusal or the file list. Once a Reply is ruled out,
        // alternative 0 is certain to be present and std::get<0> cannot throw.
        if (auto* refused = std::get_if<Reply>(&files)) return std::move(*refused);
        ordered_json out = ordered_json::array();
        for (const auto& f : *std::get<0>(files)) {
            ordered_json e;
            e["fileName"] = f.name;
            e["hash"] = f.sha256;
            e["size"] = f.size;
            out.push_back(e);
        }
        return json_reply(200, out);
    });

    router.add("GET", "/api/manifest/{slug}/file", [](Data& d, const Request& r, const Params& p) {
        // The version is checked before the path parameter, so an unknown version is reported even
        // when path is missing too.
        auto files = version_files(d, p["slug"]);
        if (auto* refused = std::get_if<Reply>(&files)) return std::move(*refused);
        auto path = r.q("path");
        if (!path) return bad_request("Query parameter path is required");
        for (const auto& f : *std::get<0>(files)) {
            // The path is only compared, character for character, with the manifest names; it
            // never reaches the file system.
            if (f.name != *path) continue;
            Reply rep;
            rep.content_type = "application/octet-stream";
            // A file with stored content is answered from memory. Otherwise the reply carries a
            // size and a callback that produces bytes on demand, so a large file is never held
            // whole.
            if (f.content) {
                rep.body = *f.content;
            } else {
                // The seed is copied into the callback because it runs after this handler has
                // returned. A request for 1024 bytes at offset 4096 passes both numbers straight
                // to synthetic_fill.
                uint64_t seed = f.seed;
                rep.stream_size = f.size;
                rep.stream_fill = [seed](uint64_t off, size_t len, char* out) { synthetic_fill(seed, off, len, out); };
            }
            return rep;
        }
        return not_found("No such file in this version");
    });
}

}  // namespace fake
