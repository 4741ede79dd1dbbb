// The launcher with its real page, whose updater is pointed at a test release server: the
// manifest address, the public key, the certificate authority and the Debian installer come
// from KESTRUM_TEST_UPDATE_* variables. Only this test program reads them; the launcher's own
// updater settings are constants of its build.
#include <cstdlib>

#include "core/startup.hpp"
#include "core/web_assets.hpp"
#include "shell/gtk_shell.hpp"

namespace {

class TestBuilder : public shell::Builder {
public:
    explicit TestBuilder(std::unique_ptr<shell::Builder> inner) : inner_(std::move(inner)) {}
    Builder& single_instance(shell::SecondInstanceHandler h) override { inner_->single_instance(std::move(h)); return *this; }
    Builder& dialogs() override { inner_->dialogs(); return *this; }
    Builder& opener() override { inner_->opener(); return *this; }
    Builder& updater() override { inner_->updater(); return *this; }
    Builder& process() override { inner_->process(); return *this; }
    Builder& setup(shell::SetupHook hook) override { inner_->setup(std::move(hook)); return *this; }
    Builder& manage(std::shared_ptr<void> state) override { inner_->manage(std::move(state)); return *this; }
    Builder& commands(shell::Dispatcher dispatcher) override { inner_->commands(std::move(dispatcher)); return *this; }
    kestrum::Result<int, std::string> run(shell::Context context) override {
        auto& updater = context.services["updater"];
        auto from_env = [](const char* name) -> std::string {
            const char* v = std::getenv(name);
            return v ? v : "";
        };
        if (auto endpoint = from_env("KESTRUM_TEST_UPDATE_ENDPOINT"); !endpoint.empty())
            updater["endpoints"] = shell::Json::array({endpoint});
        if (auto key = from_env("KESTRUM_TEST_UPDATE_PUBKEY"); !key.empty()) updater["pubkey"] = key;
        if (auto ca = from_env("KESTRUM_TEST_UPDATE_CA"); !ca.empty()) updater["caFile"] = ca;
        if (auto installer = from_env("KESTRUM_TEST_DEB_INSTALLER"); !installer.empty())
            updater["debInstaller"] = shell::Json::array({installer, "dpkg", "-i"});
        return inner_->run(std::move(context));
    }

private:
    std::unique_ptr<shell::Builder> inner_;
};

}  // namespace

int main() {
    TestBuilder builder(shell::make_gtk_builder());
    return core::run(builder, core::embedded_web_assets());
}
