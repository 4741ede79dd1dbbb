#pragma once
// Which addresses leave the app: the opener's schemes and the web view's navigation lock.
#include <string>
#include <string_view>

namespace shell {

// The app's own origin; the page and the bridge live only here.
inline constexpr std::string_view kAppOrigin = "kestrum://localhost";

// The scheme of a URI, lower-cased; empty when the text has none.
std::string uri_scheme(std::string_view uri);

// The opener accepts http://, https://, mailto: and tel: addresses only.
bool opener_allows(std::string_view url);

// True for kestrum://localhost and everything below it.
bool is_app_uri(std::string_view uri);

enum class Navigation {
    Allow,     // the app's own pages
    External,  // handed to the desktop's handler (the system browser, mail, phone)
    Drop,      // everything else: file:, data:, javascript:, other hosts of our scheme …
};
Navigation classify_navigation(std::string_view uri);

}  // namespace shell
