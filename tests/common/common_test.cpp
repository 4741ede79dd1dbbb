/*
 * Exercises the command-line splitter, the directory lock, durable file writes, form encoding,
 * diagnostics and held processes against the real system: forked children, pipes, /proc entries
 * and files in temporary directories. The held-process tests share two helpers, one that builds a
 * specification for a shell that waits to be released and one that turns a hang into a failed
 * expectation. Those tests start a process, look at it while it is held, then release it or leave
 * it, and finally wait for it, so the order of their steps is itself what they test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "common/cmdline.hpp"
#include "common/diagnostics.hpp"
#include "common/fd.hpp"
#include "common/form.hpp"
#include "common/process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using namespace std::chrono_literals;

// A held /bin/sh running `script` with the marker file as $1.
common::ProcessSpec held_shell(const std::string& script, const fs::path& marker) {
    // The word after the script becomes the shell's $0, which is why the marker arrives as $1.
    // Passing it as an argument also keeps the path out of the script text, where it would need
    // quoting.
    common::ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", script, "sh", marker.string()};
    spec.null_stdin = true;
    spec.held = true;
    return spec;
}

std::string exe_of(pid_t pid) {
    // With an error code the call does not throw. If the link cannot be read, the result is an
    // empty string and the caller's comparison fails in the ordinary way.
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// The exit code, or nullopt when the process did not end within a generous limit (a hang).
std::optional<int> wait_bounded(common::Process& process) {
    // wait() has no limit of its own, so it runs on another thread while this one watches the
    // clock. The process is captured by reference, and both ways out of the function come after
    // that thread has finished with it.
    auto done = std::async(std::launch::async, [&] { return process.wait(); });
    if (done.wait_for(60s) != std::future_status::ready) {
        ::kill(process.pid(), SIGKILL);
        // The kill is what lets the blocked wait() return. The future of std::async would join its
        // thread on destruction anyway, so leaving without the kill would only move the hang.
        done.wait();
        return std::nullopt;
    }
    return process.exit_code();
}

}  // namespace

TEST(CommandLine, SplitsAtEachNulAndKeepsAnUnterminatedLastArgument) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::vector<std::string> args;
    };
    // The s suffix carries embedded NULs into the string, where a conversion from const char*
    // would stop at the first one. Each NUL ends one argument, so "kestrum\0\0" gives two
    // arguments with an empty second one, while the empty text gives none.
    const std::vector<Case> cases = {
        {""s, {}},
        {"kestrum\0"s, {"kestrum"}},
        {"kestrum\0--x\0"s, {"kestrum", "--x"}},
        {"kestrum\0\0"s, {"kestrum", ""}},        // an empty last argument
        {"kestrum\0tail"s, {"kestrum", "tail"}},  // rewritten arguments: no final NUL
    };
    for (const auto& c : cases) EXPECT_EQ(common::split_command_line(c.text), c.args) << c.text;
    ASSERT_FALSE(common::own_command_line().empty());
    EXPECT_NE(common::own_command_line().front().find("common_tests"), std::string::npos);
}

// The child reports through the pipe once it holds the lock, so the parent's attempt surely comes
// second. If that attempt did not block, "second" would be logged during the child's 200 ms sleep
// and the order of the two lines would show it.
TEST(DirectoryLock, ASecondProcessWaitsUntilTheFirstLetsGo) {
    test_support::TempDir dir("common");
    const fs::path log = dir.path / "log";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        auto lock = common::lock_directory(dir.path);
        char one = '1';
        if (!lock || ::write(ready[1], &one, 1) != 1) ::_exit(1);
        ::usleep(200 * 1000);
        // The unnamed stream is closed at the end of this statement, which flushes the line. _exit
        // runs no destructors, so an unflushed stream would lose its text, and the lock is given
        // up by the process ending.
        std::ofstream(log, std::ios::app) << "first done\n";
        ::_exit(0);
    }
    ::close(ready[1]);
    // The parent has to close its own write end before this read. If the child dies early, the
    // read then returns 0 at end of file instead of blocking.
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ::close(ready[0]);
    auto lock = common::lock_directory(dir.path);
    ASSERT_TRUE(lock);
    std::ofstream(log, std::ios::app) << "second\n";
    EXPECT_EQ(read_file(log), "first done\nsecond\n");
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(common::lock_directory(dir.path / "missing").error(), ENOENT);
}

TEST(DurableWrite, ReplacesTheFileAndKeepsTheModeExact) {
    test_support::TempDir dir("common");
    const fs::path path = dir.path / "token";
    const fs::path temporary = dir.path / "token.tmp";
    // The leftover is given mode 0666 explicitly, whatever the umask is. Opening an existing file
    // does not change its mode, so a write that reused it and relied on a creation mode alone
    // would fail the 0600 check below.
    std::ofstream(temporary) << "left by a crash";
    ::chmod(temporary.c_str(), 0666);
    const common::DurableWrite options{.temporary = temporary, .mode = 0600, .exact_mode = true};
    ASSERT_TRUE(common::write_file_durably(path, "one", options));
    ASSERT_TRUE(common::write_file_durably(path, "two", options));
    EXPECT_EQ(read_file(path), "two");
    EXPECT_FALSE(fs::exists(temporary));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type but keeps the special bits next to the permissions: a regular
    // file with 0100600 gives 0600, and a stray set-user-ID bit would still be seen.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(*common::read_file(path), "two");
    EXPECT_EQ(common::read_file(dir.path / "none").error(), ENOENT);
}

TEST(DurableWrite, RefusedTargetsFailBeforeAnythingIsWritten) {
    test_support::TempDir dir("common");
    const fs::path elsewhere = dir.path / "elsewhere";
    std::ofstream(elsewhere) << "keep";
    fs::create_symlink(elsewhere, dir.path / "link");
    fs::create_directory(dir.path / "folder");
    struct Case {
        const char* name;
        int error_number;
    };
    for (const Case& c : {Case{"link", ELOOP}, Case{"folder", EISDIR}}) {
        const fs::path temporary = dir.path / (std::string(c.name) + ".tmp");
        auto written = common::write_file_durably(dir.path / c.name, "secret",
                                                  {.temporary = temporary, .refuse_link_or_directory = true});
        ASSERT_FALSE(written) << c.name;
        EXPECT_EQ(written.error().step, common::WriteError::Step::Open) << c.name;
        EXPECT_EQ(written.error().error_number, c.error_number) << c.name;
        EXPECT_FALSE(fs::exists(temporary)) << c.name;
    }
    EXPECT_EQ(read_file(elsewhere), "keep");

    // Without the check a failed rename reports its step and leaves the temporary for the next write.
    fs::create_directory(dir.path / "full");
    std::ofstream(dir.path / "full" / "x") << "x";
    // A regular file cannot be renamed over a directory, so here the temporary is opened and
    // written successfully and the error appears only at the final step.
    auto renamed = common::write_file_durably(dir.path / "full", "data", {.temporary = dir.path / "full.tmp"});
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().step, common::WriteError::Step::Rename);
}

TEST(Form, PairsAndPercentDecoding) {
    EXPECT_EQ(common::form_encode_pairs({{"a b", "c&d"}, {"e", ""}}), "a+b=c%26d&e=");
    // %41 becomes A and the lower-case %2f becomes a slash, while %zz and %4+ are not two hex
    // digits and pass through. The plus sign also stays, so this does not undo the space encoding
    // above.
    EXPECT_EQ(common::percent_decode("%41%2f%zz%4+"), "A/%zz%4+");
}

TEST(Diagnostics, ErrnoTextAndOneStderrLine) {
    EXPECT_EQ(common::errno_text(ENOENT), "No such file or directory");
    testing::internal::CaptureStderr();
    common::warn("Etwas ging schief");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warnung: Etwas ging schief\n");
}

TEST(HeldProcess, RunsNothingBeforeReleaseThenAllOfItUnderTheSameStartTime) {
    test_support::TempDir dir("held");
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    common::UniqueFd out_read(out[0]), out_write(out[1]);
    // exec turns the shell into sleep under the same pid, so the later SIGTERM ends the only
    // process there is.
    auto spec = held_shell("pwd > \"$1\"; echo ran; exec sleep 60", dir / "marker");
    spec.working_dir = dir.path;
    spec.stdout_fd = out_write.get();
    auto process = common::Process::start(spec);
    ASSERT_TRUE(process) << process.error();
    // The test gives up its write end once the child has been started. Otherwise the read below
    // could never reach end of file if the shell ended without output.
    out_write.reset();
    const pid_t pid = process->pid();
    // Still this test's own program: the shell has not been started.
    EXPECT_EQ(exe_of(pid), fs::read_symlink("/proc/self/exe").string());
    EXPECT_FALSE(fs::exists(dir / "marker"));
    const auto started = common::process_start_time(pid);
    ASSERT_TRUE(started);

    ASSERT_TRUE(process->release());
    char line[4] = {};
    ASSERT_EQ(::read(out_read.get(), line, 4), 4);  // its standard output is the pipe
    EXPECT_EQ(std::string(line, 4), "ran\n");
    // The script writes the marker before it echoes, so the bytes read above prove that the file
    // is complete.
    EXPECT_EQ(read_file(dir / "marker"), dir.path.string() + "\n");
    // What a record took before the release still names the process.
    EXPECT_EQ(common::process_start_time(pid), started);
    ::kill(pid, SIGTERM);
    // Death by a signal is reported the way a shell does it: 128 + 15 = 143 for SIGTERM.
    EXPECT_EQ(wait_bounded(*process), 128 + SIGTERM);
}

TEST(HeldProcess, OneNeverReleasedExitsUnrunAlsoBesideAnotherHeldOne) {
    test_support::TempDir dir("held");
    auto first = common::Process::start(held_shell("echo ran > \"$1\"", dir / "first"));
    auto second = common::Process::start(held_shell("echo ran > \"$1\"", dir / "second"));
    ASSERT_TRUE(first && second);
    // The second child must not hold the first one's gate open.
    EXPECT_EQ(wait_bounded(*first), 127);
    EXPECT_FALSE(fs::exists(dir / "first"));
    const pid_t second_pid = second->pid();
    {
        // value() on the moved result takes the process out of it, so the destructor runs at the
        // closing brace. The pid had to be copied beforehand because second is moved from after
        // this.
        auto dropped = std::move(second).value();  // going out of scope ends and reaps it
    }
    EXPECT_FALSE(common::process_start_time(second_pid));
    EXPECT_FALSE(fs::exists(dir / "second"));
}

// start() succeeds even for a missing program or folder, because the held child gets to them only
// after the release. The failure comes back through release() as text, and the child must still be
// waited for and ends with 127.
TEST(HeldProcess, WhatCannotRunIsTheReleasesError) {
    test_support::TempDir dir("held");
    struct Case {
        const char* what;
        fs::path program;
        fs::path working_dir;
    } cases[] = {
        {"missing program", dir / "missing", {}},
        {"missing working folder", "/bin/sh", dir / "gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto spec = held_shell("echo ran > \"$1\"", dir / "marker");
        spec.program = c.program;
        spec.working_dir = c.working_dir;
        auto process = common::Process::start(spec);
        ASSERT_TRUE(process) << process.error();
        auto released = process->release();
        ASSERT_FALSE(released);
        EXPECT_EQ(released.error(), common::errno_text(ENOENT));
        EXPECT_EQ(wait_bounded(*process), 127);
        EXPECT_FALSE(fs::exists(dir / "marker"));
    }
}
