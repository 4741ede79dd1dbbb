/*
 * Starts one X server before the first test and holds a single client connection that tests share
 * through a static accessor.
 */
#pragma once
// Xvfb for a whole test run; DISPLAY is exported so every child uses it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "window/harness.hpp"

namespace harness {

class XServer : public ::testing::Environment {
public:
    explicit XServer(std::string screen) : screen_(std::move(screen)) {}
    void SetUp() override {
        std::string display;
        pid_ = start_xvfb(screen_, display);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        // Must come before XOpenDisplay, which reads DISPLAY when its name argument is null.
        setenv("DISPLAY", display.c_str(), 1);
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        // Disconnect while the server still runs; the pointer stays null if SetUp stopped early.
        if (display_) XCloseDisplay(display_);
        stop(pid_);
    }
    static Display* display() { return display_; }

private:
    std::string screen_;
    pid_t pid_ = -1;
    static inline Display* display_ = nullptr;
};

}  // namespace harness
