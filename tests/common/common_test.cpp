#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/cmdline.hpp"
#include "common/diagnostics.hpp"
#include "common/fd.hpp"
#include "common/form.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;

}  // namespace

TEST(CommandLine, SplitsAtEachNulAndKeepsAnUnterminatedLastArgument) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::vector<std::string> args;
    };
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
        std::ofstream(log, std::ios::app) << "first done\n";
        ::_exit(0);
    }
    ::close(ready[1]);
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
    std::ofstream(temporary) << "left by a crash";
    ::chmod(temporary.c_str(), 0666);
    const common::DurableWrite options{.temporary = temporary, .mode = 0600, .exact_mode = true};
    ASSERT_TRUE(common::write_file_durably(path, "one", options));
    ASSERT_TRUE(common::write_file_durably(path, "two", options));
    EXPECT_EQ(read_file(path), "two");
    EXPECT_FALSE(fs::exists(temporary));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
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
    auto renamed = common::write_file_durably(dir.path / "full", "data", {.temporary = dir.path / "full.tmp"});
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().step, common::WriteError::Step::Rename);
}

TEST(Form, PairsAndPercentDecoding) {
    EXPECT_EQ(common::form_encode_pairs({{"a b", "c&d"}, {"e", ""}}), "a+b=c%26d&e=");
    EXPECT_EQ(common::percent_decode("%41%2f%zz%4+"), "A/%zz%4+");
}

TEST(Diagnostics, ErrnoTextAndOneStderrLine) {
    EXPECT_EQ(common::errno_text(ENOENT), "No such file or directory");
    testing::internal::CaptureStderr();
    common::warn("Etwas ging schief");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warnung: Etwas ging schief\n");
}
