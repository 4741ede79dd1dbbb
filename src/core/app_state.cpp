#include "core/app_state.hpp"

namespace core {

namespace {
// Kept in the binary and read through a volatile pointer so the packaging step can patch it
// (packaging/mark_package_kind.cpp). A plain build carries a code of no package kind.
[[gnu::used]] volatile const char kPackageMarker[] = "KESTRUM_PACKAGE_KIND_V1:DEV";
}  // namespace

const char* embedded_package_marker() {
    static const std::string marker = [] {
        std::string text;
        for (const volatile char* p = kPackageMarker; *p; ++p) text.push_back(*p);
        return text;
    }();
    return marker.c_str();
}

common::Result<void, std::string> save_config(AppState& state) {
    std::lock_guard save(state.config_save_mutex);
    AppConfig snapshot = state.config.copy();
    return persist_config(state.config_path, snapshot);
}

}  // namespace core
