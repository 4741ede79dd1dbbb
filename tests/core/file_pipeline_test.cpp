// Hashing and writing on their own threads: every byte arrives on disk and in the hash in order, and
// the first failing file in manifest order is the one reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "core/install/file_pipeline.hpp"
#include "fake_service/fake_service.hpp"
#include "support/files.hpp"

namespace {

using test_support::read_file;

namespace fs = std::filesystem;

class FilePipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kestrum-pipeline-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string random_bytes(std::size_t size, unsigned seed) {
        std::mt19937_64 random(seed);
        std::string data(size, '\0');
        for (auto& c : data) c = static_cast<char>(random());
        return data;
    }
    // Hands `data` over in the uneven chunks a transfer delivers.
    static bool feed(core::FilePipeline& pipeline, std::string_view data) {
        for (std::size_t chunk = 1; !data.empty(); chunk = chunk * 3 % 70001 + 1) {
            const std::size_t n = std::min(chunk, data.size());
            if (!pipeline.push(data.substr(0, n))) return false;
            data.remove_prefix(n);
        }
        return true;
    }
    int open_target(const std::string& name) const {
        return ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }

    fs::path dir;
};

TEST_F(FilePipelineTest, EveryByteReachesDiskAndHashAcrossTheRing) {
    // More than the ring holds, in files that end inside a block.
    std::vector<std::string> contents;
    for (unsigned i = 0; i < 3; ++i) contents.push_back(random_bytes((7u << 20) + 12345 * i, i));
    contents.push_back("");
    std::atomic<int> written{0};
    std::atomic<std::int64_t> counted{0};
    std::int64_t largest = 0;  // progress follows each slice, not each block
    core::FilePipeline pipeline({.file_written = [&] { ++written; }, .bytes_written = [&](std::int64_t n) {
                                     counted += n;
                                     largest = std::max(largest, n);
                                 }});
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const api_client::ManifestEntry entry{"f" + std::to_string(i), fake::sha256_hex(contents[i]),
                                              static_cast<std::int64_t>(contents[i].size())};
        pipeline.begin_file(common::UniqueFd(open_target(entry.file_name)), entry, i);
        ASSERT_TRUE(feed(pipeline, contents[i]));
        pipeline.end_file(entry.size, false);
    }
    auto failure = pipeline.finish();
    EXPECT_FALSE(failure) << failure->message;
    EXPECT_EQ(written, 4);
    std::int64_t total = 0;
    for (const auto& c : contents) total += static_cast<std::int64_t>(c.size());
    EXPECT_EQ(counted, total);
    EXPECT_EQ(largest, std::int64_t(core::kWriteSlice));
    for (std::size_t i = 0; i < contents.size(); ++i) EXPECT_EQ(read_file(dir / ("f" + std::to_string(i))), contents[i]);
}

TEST_F(FilePipelineTest, FirstFailingFileInManifestOrderIsReported) {
    const std::string good = random_bytes(3 << 20, 7);
    const api_client::ManifestEntry ok{"ok", fake::sha256_hex(good), static_cast<std::int64_t>(good.size())};
    const api_client::ManifestEntry corrupt{"corrupt", std::string(64, '0'), ok.size};
    const api_client::ManifestEntry full{"full", ok.hash, ok.size};

    core::FilePipeline pipeline({});
    pipeline.begin_file(common::UniqueFd(open_target("ok")), ok, 0);
    ASSERT_TRUE(feed(pipeline, good));
    pipeline.end_file(ok.size, false);
    pipeline.begin_file(common::UniqueFd(open_target("corrupt")), corrupt, 1);
    feed(pipeline, good);
    pipeline.end_file(corrupt.size, false);
    // A full disk on a later file does not hide the earlier file's fault.
    pipeline.begin_file(common::UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC)), full, 2);
    feed(pipeline, good);
    pipeline.end_file(full.size, false);

    auto failure = pipeline.finish();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->index, 1u);
    EXPECT_EQ(failure->message, "Prüfsumme von corrupt stimmt nicht mit dem Manifest überein");
    EXPECT_TRUE(pipeline.failed());
}

TEST_F(FilePipelineTest, WriteFailureStopsTheTransferAndWinsOverTheHash) {
    const std::string data = random_bytes(40 << 20, 9);
    const api_client::ManifestEntry entry{"full", fake::sha256_hex(data), static_cast<std::int64_t>(data.size())};
    std::atomic<std::int64_t> counted{0};
    core::FilePipeline pipeline({.bytes_written = [&](std::int64_t n) { counted += n; }});
    pipeline.begin_file(common::UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC)), entry, 0);
    // The receiver is told to stop long before the whole file has been handed over.
    EXPECT_FALSE(feed(pipeline, data));
    pipeline.end_file(entry.size, true);
    auto failure = pipeline.finish();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "Spieldatei konnte nicht gespeichert werden: No space left on device");
    // Progress counts written bytes only: the blocks that sat in the ring and failed count nothing.
    EXPECT_EQ(counted, 0);
}

}  // namespace
