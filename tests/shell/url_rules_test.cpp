/*
 * Pins the rules for addresses that leave or stay in the page. One table lists what the opener
 * accepts, a second sorts navigations into Allow, External and Drop, and the last test matches the
 * window and origin of a permission.
 */
#include <gtest/gtest.h>

#include "shell/context.hpp"
#include "shell/url_rules.hpp"

namespace {

TEST(Opener, AllowsOnlyWebMailAndPhone) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.org/forum", true},
        {"http://127.0.0.1:8080/callback", true},
        {"HTTPS://example.org", true},
        {"mailto:team@example.org", true},
        {"tel:+49301234", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"kestrum://localhost/", false},
        {"ftp://example.org", false},
        {"https:example.org", false},
        {"https://", false},
        {"/relative/path", false},
        {"", false},
        {"smb://host/share", false},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::opener_allows(c.url), c.allowed) << c.url;
}

TEST(Navigation, KeepsThePageOnTheAppOrigin) {
    using shell::Navigation;
    struct Case {
        const char* uri;
        Navigation expected;
    };
    const Case cases[] = {
        {"kestrum://localhost/", Navigation::Allow},
        {"kestrum://localhost/index.html", Navigation::Allow},
        {"kestrum://localhost", Navigation::Allow},
        {"kestrum://localhost?x=1", Navigation::Allow},
        {"kestrum://localhost.evil/", Navigation::Drop},
        {"kestrum://other/", Navigation::Drop},
        {"kestrum://localhost@evil/", Navigation::Drop},
        {"https://example.org/", Navigation::External},
        {"mailto:a@b", Navigation::External},
        {"file:///home/user/dropped.png", Navigation::Drop},  // a dropped file
        {"about:blank", Navigation::Drop},
        {"data:text/html,x", Navigation::Drop},
        {"javascript:void(0)", Navigation::Drop},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::classify_navigation(c.uri), c.expected) << c.uri;
}

TEST(Permissions, ApplyToOneWindowOnOneOrigin) {
    shell::Permissions p{"main", "kestrum://localhost"};
    EXPECT_TRUE(p.allows("main", "kestrum://localhost"));
    EXPECT_FALSE(p.allows("other", "kestrum://localhost"));
    EXPECT_FALSE(p.allows("main", "https://example.org"));
    // The origin is compared as exact text, so even a trailing slash makes it a different one.
    EXPECT_FALSE(p.allows("main", "kestrum://localhost/"));
}

}  // namespace
