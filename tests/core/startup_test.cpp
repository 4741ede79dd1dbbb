#include <gtest/gtest.h>

#include <string>

#include "core/app_context.hpp"
#include "core/startup.hpp"
#include "common/version.hpp"

namespace {

TEST(BaseUrl, EnvironmentValueIsTakenByteForByte) {
    struct Case {
        const char* env;
        std::string expected;
    };
    // An empty string counts as a value, while null and malformed UTF-8 both fall back to the
    // default. C0 AF would decode to a slash, ED A0 80 to U+D800, and E2 announces three bytes
    // where only two follow.
    const Case cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"", ""},  // empty stays empty
        {"  https://x.example//  ", "  https://x.example//  "},
        {"https://ä.example", "https://ä.example"},
        {nullptr, core::default_base_url()},
        {"http://\xff", core::default_base_url()},           // not UTF-8
        {"\xC0\xAF", core::default_base_url()},              // overlong
        {"\xED\xA0\x80", core::default_base_url()},          // a surrogate
        {"\xE2\x82", core::default_base_url()},              // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(core::select_base_url(c.env), c.expected) << (c.env ? c.env : "(unset)");
}

TEST(BaseUrl, DefaultIsAnHttpsOriginWithoutPath) {
    const std::string url = core::default_base_url();
    ASSERT_TRUE(url.starts_with("https://"));
    EXPECT_EQ(url.find('/', 8), std::string::npos);
}

// Brings the result out of the thread; bytes stays 0 if the callback never ran.
struct StackProbe {
    std::size_t bytes = 0;
};

TEST(ContextThread, HasTheRequestedStack) {
    StackProbe probe;
    // The lambda captures nothing, so the probe travels as the void pointer. It lives in this
    // frame and is read right after the call, which relies on the thread having finished by then.
    ASSERT_TRUE(core::run_on_sized_thread(
        8 * 1024 * 1024,
        [](void* data) {
            // 6 MiB on the stack would overflow a default-sized thread of most systems' limits.
            volatile char big[6 * 1024 * 1024];
            // Writing the first and the last byte touches both ends of the array, and volatile
            // keeps the compiler from dropping the writes. Of the 8 MiB requested, 2 MiB remain
            // for everything else on the stack.
            big[0] = 1;
            big[sizeof big - 1] = 1;
            static_cast<StackProbe*>(data)->bytes = sizeof big;
        },
        &probe));
    EXPECT_EQ(probe.bytes, 6u * 1024 * 1024);
}

TEST(AppContext, DescribesTheOneWindowAndItsPermissions) {
    const shell::EmbeddedAsset none[] = {{"/index.html", nullptr, 0}};
    const shell::Context c = core::build_app_context(none);
    EXPECT_EQ(c.product_name, "Kestrum");
    EXPECT_EQ(c.version, KESTRUM_VERSION);
    EXPECT_EQ(c.identifier, "de.vorlen.kestrum");
    EXPECT_EQ(c.window.label, "main");
    EXPECT_EQ(c.window.title, "Kestrum Game Launcher");
    EXPECT_EQ(c.window.url, "index.html");
    EXPECT_EQ(c.window.width, 800);
    EXPECT_EQ(c.window.height, 600);
    EXPECT_FALSE(c.window.decorations);
    EXPECT_TRUE(c.window.shadow);
    EXPECT_FALSE(c.window.centered);
    EXPECT_FALSE(c.window.skip_taskbar);
    EXPECT_TRUE(c.window.resizable);
    EXPECT_TRUE(c.window.visible);
    EXPECT_TRUE(c.window.focus);
    EXPECT_EQ(c.package_name, "kestrum-client");
    EXPECT_EQ(c.package_description, "A Simple Game Launcher");
    EXPECT_EQ(std::to_string(c.semver.major) + "." + std::to_string(c.semver.minor) + "." +
                  std::to_string(c.semver.patch),
              c.version);
    EXPECT_EQ(c.services["updater"]["endpoints"][0], core::default_base_url() + "/downloads/latest.json");
    // The release key: 152 characters of Base64 (no padding) of a 114-byte minisign key file.
    const std::string pubkey = c.services["updater"]["pubkey"];
    EXPECT_EQ(pubkey.size(), 152u);
    EXPECT_EQ(pubkey.find('='), std::string::npos);
    EXPECT_EQ(c.services["updater"]["windows"]["installMode"], "passive");
    // Nothing else: the test seams (certificate file, installer) belong to test builds only.
    std::vector<std::string> keys;
    for (const auto& [key, value] : c.services["updater"].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
    EXPECT_EQ(c.services["updater"]["endpoints"].size(), 1u);
    // A plain build is no package: it does not update itself.
    EXPECT_EQ(c.package_kind, update::PackageKind::Other);
    const std::string origin = "kestrum://localhost";
    // Only the main window's page on the app's origin reaches the shell's operations.
    EXPECT_TRUE(c.permissions.allows("main", origin));
    EXPECT_EQ(c.assets.size(), 1u);
}

}  // namespace
