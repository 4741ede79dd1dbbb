// The process's standard error, sent to a file while the capture lives. Unlike GoogleTest's capture it
// can be read while it runs, so a test can wait for a line that another thread writes.
#pragma once

#include <string>

#include "support/temp_dir.hpp"

namespace test_support {

class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // What was written so far.
    std::string text() const;

private:
    TempDir dir_{"stderr"};
    int saved_ = -1;
};

}  // namespace test_support
