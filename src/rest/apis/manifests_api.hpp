// REST operations of the manifests area.
#pragma once

#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "rest/configuration.hpp"
#include "rest/error.hpp"
#include "rest/models/manifests.hpp"

namespace rest::manifests_api {

struct GetManifestError : apis::ErrorRecord<apis::Status403, apis::Status404> {};
struct DownloadFileByPathError : apis::ErrorRecord<apis::Status400, apis::Status403, apis::Status404> {};

common::Result<std::vector<models::ManifestEntry>, apis::Error<GetManifestError>> get_manifest(
    const Configuration& configuration, std::string_view version);
// Streams one file of a version. On a success status (anything outside 400-599, whatever its content type)
// on_response sees the head before any body byte (false: leave the body unread), then on_chunk each chunk
// (false aborts with a Transport error that aborted() marks). A failure status reads the body whole
// into the ResponseError and calls neither.
common::Result<http::ResponseHead, apis::Error<DownloadFileByPathError>> download_file_by_path(
    const Configuration& configuration, std::string_view version_slug, std::string_view path,
    const http::HeadHandler& on_response, const http::ChunkHandler& on_chunk);

}  // namespace rest::manifests_api
