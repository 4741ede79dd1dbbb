/*
 * Fetches the manifest entries of a version as a decoded list, and streams a single file of a
 * version to caller-supplied handlers. The first goes through fetch_json and holds the whole body
 * in memory; the second goes through stream, which passes success chunks on as they arrive.
 */
#include "rest/apis/manifests_api.hpp"

#include "rest/apis/operation.hpp"

namespace rest::manifests_api {

using apis::detail::Call;
using apis::detail::Query;
using apis::detail::seg;

common::Result<std::vector<models::ManifestEntry>, apis::Error<GetManifestError>> get_manifest(
    const Configuration& configuration, std::string_view version) {
    Call call{"GET", configuration.base_path + "/api/manifest" + Query().add("version", version).str()};
    return apis::detail::fetch_json<std::vector<models::ManifestEntry>, GetManifestError>(
        configuration, std::move(call), apis::detail::list_target("ManifestEntry"));
}

// The file path travels as a query value, form-encoded by Query, while the version slug is a path
// segment encoded by seg.
common::Result<http::ResponseHead, apis::Error<DownloadFileByPathError>> download_file_by_path(
    const Configuration& configuration, std::string_view version_slug, std::string_view path,
    const http::HeadHandler& on_response, const http::ChunkHandler& on_chunk) {
    Call call{"GET", configuration.base_path + "/api/manifest/" + seg(version_slug) + "/file" +
                         Query().add("path", path).str()};
    return apis::detail::stream<DownloadFileByPathError>(configuration, std::move(call), on_response, on_chunk);
}

}  // namespace rest::manifests_api
