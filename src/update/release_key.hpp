#pragma once

namespace update {

// The release key's public half: Base64 of its minisign public-key file (key id B3CA8EDBE4FFF4DD).
// The secret half is kept by the release managers and never enters this repository.
inline constexpr const char* kReleasePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEIzQ0E4RURCRTRGRkY0REQKUldUZDlQL2syNDdLczF3VDdybWJKa05r"
    "TTcwZk03QmhHYnpxRWRkZTZyVGc4YTd3UmdQakwyb24K";

}  // namespace update
