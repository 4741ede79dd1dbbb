// The test "system browser" both window suites sign in through.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace e2e {

inline void write_text(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The desktop's default http(s) handler becomes a copy of `browser` in `home`, as a user-level .desktop
// entry. Returns the XDG_DATA_DIRS that finds that entry.
inline std::string install_test_browser(const std::filesystem::path& home, const std::filesystem::path& browser) {
    namespace fs = std::filesystem;
    const fs::path script = home / "test-browser.sh";
    fs::copy_file(browser, script);
    fs::permissions(script, fs::perms::owner_all);
    write_text(home / "data/applications/kestrum-test-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Kestrum Test Browser\nExec=" + script.string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
    write_text(home / "config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=kestrum-test-browser.desktop\n"
               "x-scheme-handler/https=kestrum-test-browser.desktop\n");
    // The test tree first; the system's directories still hold the GSettings schemas.
    return (home / "data").string() + ":/usr/local/share:/usr/share";
}

}  // namespace e2e
