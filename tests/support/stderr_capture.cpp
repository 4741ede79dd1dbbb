/*
 * Points descriptor 2 at a file in a temporary folder and puts the old target back at the end, so
 * output that bypasses stdio is caught as well.
 */
#include "support/stderr_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "support/files.hpp"

namespace test_support {

StderrCapture::StderrCapture() {
    std::fflush(stderr);
    const std::string file = (dir_.path / "stderr").string();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const bool redirected = fd >= 0 && saved_ >= 0 && ::dup2(fd, STDERR_FILENO) >= 0;
    if (fd >= 0) ::close(fd);
    if (!redirected) {
        // A constructor that throws gets no destructor call, so the saved copy is closed here.
        if (saved_ >= 0) ::close(saved_);
        throw std::runtime_error("stderr capture failed");
    }
}

StderrCapture::~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
}

std::string StderrCapture::text() const { return read_file(dir_.path / "stderr"); }

}  // namespace test_support
