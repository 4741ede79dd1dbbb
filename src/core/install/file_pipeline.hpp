#pragma once
// Hashing and writing of downloaded files on two threads of their own, so that receiving, hashing
// and writing overlap. The receiving thread hands over blocks through a bounded ring: at most
// kPipelineBlocks blocks of kPipelineBlockSize bytes are held at any time.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api_client/games.hpp"
#include "common/fd.hpp"
#include "core/install/install_paths.hpp"

namespace core {

inline constexpr std::size_t kPipelineBlockSize = 1 << 20;
inline constexpr std::size_t kPipelineBlocks = 16;
// A block goes to the kernel in slices of this size: one write of a whole block spends its time
// zeroing fresh page-cache pages (bench/install measures the sizes).
inline constexpr std::size_t kWriteSlice = 64 << 10;

struct FilePipelineHooks {
    // On the writing thread, once a file is complete on disk (and flushed).
    std::function<void()> file_written{};
    // On the writing thread, after each slice written, with its length (never for a failed write);
    // called often, so it must stay cheap.
    std::function<void(std::int64_t)> bytes_written{};
    // Each file reaches the disk (fsync) before it counts as written; off only to measure its cost.
    bool flush = true;
};

class FilePipeline {
public:
    // Without threads (they could not start) every block is hashed and written on the caller's thread.
    explicit FilePipeline(FilePipelineHooks hooks);
    ~FilePipeline();
    FilePipeline(const FilePipeline&) = delete;
    FilePipeline& operator=(const FilePipeline&) = delete;

    // Starts file `index` of the manifest; the pipeline closes `fd`.
    void begin_file(common::UniqueFd fd, const api_client::ManifestEntry& entry, std::size_t index);
    // Copies the bytes into the ring; false once any file has failed (stop receiving then).
    bool push(std::string_view data);
    // The file is complete: `received` bytes are checked against its size and hash. `abandoned`
    // when receiving failed: it is closed without a check.
    void end_file(std::int64_t received, bool abandoned);
    bool failed() const;

    struct Failure {
        std::size_t index;
        std::string message;
    };
    // Waits until everything handed over is written and checked; the failure of the first file
    // (in manifest order) that failed.
    std::optional<Failure> finish();

private:
    struct File;
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        File* file = nullptr;
        bool last = false;  // the file's final block
    };

    void publish(bool last);
    void run_stage(std::uint64_t& done, void (FilePipeline::*work)(Block&));
    void hash(Block& block);
    void write(Block& block);
    void fail(File& file, std::string message, bool from_writer);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Block> ring_;
    std::uint64_t produced_ = 0, hashed_ = 0, written_ = 0;
    bool closing_ = false;
    bool failed_ = false;
    std::vector<std::unique_ptr<File>> files_;
    File* current_ = nullptr;
    FilePipelineHooks hooks_;
    bool threaded_ = false;
    std::thread hasher_, writer_;
};

}  // namespace core
