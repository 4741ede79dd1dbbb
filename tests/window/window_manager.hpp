#pragma once
// A real window manager (xfwm4, with its compositor) on the test's X server for as long as the
// object lives: minimising, resizing by the mouse and client-drawn shadows only behave as on a
// desktop with one running.
#include <X11/Xatom.h>

#include "window/harness.hpp"

namespace harness {

class WindowManager {
public:
    explicit WindowManager(Display* display) : display_(display) {
        pid_ = spawn({"/usr/bin/xfwm4", "--compositor=on", "--sm-client-disable"}, {});
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!running() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
        ok_ = running();
    }
    ~WindowManager() {
        stop(pid_);
        // Let the server forget the manager before the next test starts its windows.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (running() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool ok() const { return ok_; }

private:
    // A manager announces itself by owning WM_S0, its compositor by owning _NET_WM_CM_S0.
    bool running() const {
        return XGetSelectionOwner(display_, XInternAtom(display_, "WM_S0", False)) != None &&
               XGetSelectionOwner(display_, XInternAtom(display_, "_NET_WM_CM_S0", False)) != None;
    }

    Display* display_;
    pid_t pid_ = -1;
    bool ok_ = false;
};

}  // namespace harness
