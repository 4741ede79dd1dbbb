// The launcher's window for the self-update suites, with no service behind it.
#pragma once

#include <httplib.h>  // ahead of X11's macros, which break it

#include <string>

#include "support/x_session.hpp"

namespace update_fixture {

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
    std::string install_kind() {
        const harness::Json answer = invoke("app_update_context");
        return answer.contains("ok") ? answer["ok"].value("installKind", "<none>") : answer.dump();
    }
};

}  // namespace update_fixture
