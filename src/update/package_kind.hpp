#pragma once
// How this copy of the launcher was packaged (the package-kind marker); the page sees the wire name.
#include <array>
#include <string_view>

#include "rest/json/wire.hpp"

namespace update {

enum class PackageKind { Deb, AppImage, Nsis, Other };

constexpr std::array<std::string_view, 4> wire_names(PackageKind) { return {"deb", "appimage", "nsis", "other"}; }

// The kinds whose installation this updater replaces by itself.
constexpr bool updates_itself(PackageKind kind) { return kind == PackageKind::Deb || kind == PackageKind::AppImage; }

}  // namespace update
