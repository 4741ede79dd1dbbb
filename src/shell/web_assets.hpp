#pragma once
// The page embedded at build time (cmake/embed_assets.cmake writes the table).
#include <cstddef>

#include "shell/assets.hpp"

extern "C" const shell::EmbeddedAsset kestrum_web_assets[];
extern "C" const std::size_t kestrum_web_asset_count;

namespace shell {

inline AssetTable embedded_web_assets() {
    return {kestrum_web_assets, kestrum_web_asset_count};
}

}  // namespace shell
