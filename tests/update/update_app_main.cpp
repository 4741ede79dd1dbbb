// The launcher with its real page, whose updater is pointed at a test release server: the
// manifest address, the public key, the certificate authority and the Debian install step come
// from KESTRUM_TEST_UPDATE_* variables. Only this test program reads them; the launcher's own
// updater settings are constants of its build.
#include <cstdlib>

#include "core/startup.hpp"
#include "shell/web_assets.hpp"
#include "shell/gtk_shell.hpp"
#include "window/forwarding_builder.hpp"

namespace {

class TestBuilder : public harness::ForwardingBuilder {
public:
    using ForwardingBuilder::ForwardingBuilder;
    common::Result<int, std::string> run(shell::Context context) override {
        auto& updater = context.services["updater"];
        auto from_env = [](const char* name) -> std::string {
            const char* v = std::getenv(name);
            return v ? v : "";
        };
        if (auto endpoint = from_env("KESTRUM_TEST_UPDATE_ENDPOINT"); !endpoint.empty())
            updater["endpoints"] = shell::Json::array({endpoint});
        if (auto key = from_env("KESTRUM_TEST_UPDATE_PUBKEY"); !key.empty()) updater["pubkey"] = key;
        if (auto ca = from_env("KESTRUM_TEST_UPDATE_CA"); !ca.empty()) updater["caFile"] = ca;
        // The install step's program and its leading arguments, separated by tabs.
        if (auto installer = from_env("KESTRUM_TEST_DEB_INSTALLER"); !installer.empty()) {
            auto argv = shell::Json::array();
            for (std::size_t at = 0;;) {
                const auto tab = installer.find('\t', at);
                argv.push_back(installer.substr(at, tab - at));
                if (tab == std::string::npos) break;
                at = tab + 1;
            }
            updater["debInstaller"] = argv;
        }
        return ForwardingBuilder::run(std::move(context));
    }
};

}  // namespace

int main() {
    TestBuilder builder(shell::make_gtk_builder());
    return core::run(builder, shell::embedded_web_assets());
}
