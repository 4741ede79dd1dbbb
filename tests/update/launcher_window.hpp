// The launcher's window for the self-update suites, with no service behind it.
#pragma once

#include <httplib.h>  // ahead of X11's macros, which break it

#include <memory>
#include <string>

#include "support/x_session.hpp"
#include "update/update_fixture.hpp"

namespace update_fixture {

// A release server for the launcher's updater, with the key pair that signs its releases.
struct Releases {
    explicit Releases(const std::filesystem::path& dir) : pki(dir / "pki"), keys(dir / "keys", "release") {
        if (pki.ok && keys.ok) server = std::make_unique<Server>(pki);
    }
    bool ok() const { return server != nullptr; }
    Pki pki;
    KeyPair keys;
    std::unique_ptr<Server> server;
};

class LauncherWindow : public harness::XSessionTest {
protected:
    void SetUp() override {
        XSessionTest::SetUp();
        env_["API_BASE_URL"] = "http://127.0.0.1:1";
    }

    void attach() {
        harness::stop(driver_);
        attach_driver("document.querySelector('#app')?.children.length > 0");
    }
    // Points the updater of the launcher's test build at `releases`.
    void use_releases(const Releases& releases) {
        env_["KESTRUM_TEST_UPDATE_ENDPOINT"] = releases.server->manifest_url();
        env_["KESTRUM_TEST_UPDATE_PUBKEY"] = releases.keys.setting();
        env_["KESTRUM_TEST_UPDATE_CA"] = releases.pki.ca.string();
    }
    std::string install_kind() {
        const harness::Json answer = invoke("app_update_context");
        return answer.contains("ok") ? answer["ok"].value("installKind", "<none>") : answer.dump();
    }
};

}  // namespace update_fixture
