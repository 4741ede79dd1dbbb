/*
 * Sorts addresses by scheme to decide where a navigation goes. The scheme is cut off and
 * lower-cased first, and both the app-origin test and the opener test build on it. The app's
 * origin is tried first, then the opener's schemes, and what matches neither is dropped.
 */
#include "shell/url_rules.hpp"

#include <cctype>

namespace shell {

std::string uri_scheme(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    if (!std::isalpha(static_cast<unsigned char>(uri[0]))) return {};
    std::string scheme;
    for (char c : uri.substr(0, colon)) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
        scheme.push_back(static_cast<char>(std::tolower(u)));
    }
    return scheme;
}

bool opener_allows(std::string_view url) {
    const std::string scheme = uri_scheme(url);
    const std::string_view rest = url.substr(scheme.size() + (scheme.empty() ? 0 : 1));
    if (scheme == "http" || scheme == "https") return rest.starts_with("//") && rest.size() > 2;
    if (scheme == "mailto" || scheme == "tel") return true;
    return false;
}

bool is_app_uri(std::string_view uri) {
    if (uri_scheme(uri) != "kestrum") return false;
    const std::string_view rest = uri.substr(uri.find(':') + 1);
    constexpr std::string_view host = "//localhost";
    if (!rest.starts_with(host)) return false;
    const std::string_view after = rest.substr(host.size());
    return after.empty() || after[0] == '/' || after[0] == '?' || after[0] == '#';
}

Navigation classify_navigation(std::string_view uri) {
    if (is_app_uri(uri)) return Navigation::Allow;
    if (opener_allows(uri)) return Navigation::External;
    return Navigation::Drop;
}

}  // namespace shell
