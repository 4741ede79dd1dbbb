#include "core/install/file_pipeline.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "common/diagnostics.hpp"
#include "common/fd.hpp"

namespace core {

struct FilePipeline::File {
    common::UniqueFd fd;
    std::int64_t offset = 0;  // bytes written so far
    api_client::ManifestEntry entry;
    std::size_t index = 0;
    common::Sha256 hasher;
    std::int64_t received = 0;
    bool abandoned = false;
    std::optional<std::string> error;  // set by the hasher or the writer, read after finish
};

namespace {
std::string save_failed(int error) {
    return "Spieldatei konnte nicht gespeichert werden: " + common::errno_text(error);
}

// Slice by slice, each counted once it is written; the error is an errno value.
common::Result<void, int> write_sliced(int fd, std::string_view data,
                                       const std::function<void(std::int64_t)>& counted) {
    while (!data.empty()) {
        const std::size_t n = std::min(data.size(), kWriteSlice);
        if (auto written = common::write_all(fd, data.substr(0, n)); !written) return written;
        data.remove_prefix(n);
        if (counted) counted(static_cast<std::int64_t>(n));
    }
    return {};
}
}  // namespace

FilePipeline::FilePipeline(FilePipelineHooks hooks) : ring_(kPipelineBlocks), hooks_(std::move(hooks)) {
    for (auto& block : ring_) block.data = std::make_unique<char[]>(kPipelineBlockSize);
    try {
        hasher_ = std::thread([this] { run_stage(hashed_, &FilePipeline::hash); });
        writer_ = std::thread([this] { run_stage(written_, &FilePipeline::write); });
        threaded_ = true;
    } catch (const std::system_error&) {
        // Stop whichever started; the work is done inline then.
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        if (hasher_.joinable()) hasher_.join();
        closing_ = false;
    }
}

FilePipeline::~FilePipeline() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (hasher_.joinable()) hasher_.join();
    if (writer_.joinable()) writer_.join();
}

void FilePipeline::begin_file(common::UniqueFd fd, const api_client::ManifestEntry& entry, std::size_t index) {
    auto file = std::make_unique<File>();
    file->fd = std::move(fd);
    file->entry = entry;
    file->index = index;
    current_ = file.get();
    std::lock_guard lock(mutex_);
    files_.push_back(std::move(file));
}

bool FilePipeline::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

// The slot being filled is ring_[produced_ % size]; it is free once both threads are past it.
bool FilePipeline::push(std::string_view data) {
    while (!data.empty()) {
        Block* block;
        {
            std::unique_lock lock(mutex_);
            if (failed_) return false;
            block = &ring_[produced_ % ring_.size()];
        }
        const std::size_t n = std::min(data.size(), kPipelineBlockSize - block->size);
        std::memcpy(block->data.get() + block->size, data.data(), n);
        block->size += n;
        data.remove_prefix(n);
        if (block->size == kPipelineBlockSize) publish(false);
    }
    std::lock_guard lock(mutex_);
    return !failed_;
}

void FilePipeline::end_file(std::int64_t received, bool abandoned) {
    current_->received = received;
    current_->abandoned = abandoned;
    publish(true);
    current_ = nullptr;
}

void FilePipeline::publish(bool last) {
    std::unique_lock lock(mutex_);
    Block& block = ring_[produced_ % ring_.size()];
    block.file = current_;
    block.last = last;
    ++produced_;
    if (!threaded_) {
        lock.unlock();
        hash(block);
        write(block);
        lock.lock();
        ++hashed_;
        ++written_;
        block.size = 0;
        return;
    }
    changed_.notify_all();
    // The next slot must be free before it is filled.
    changed_.wait(lock, [this] { return produced_ - std::min(hashed_, written_) < ring_.size(); });
    ring_[produced_ % ring_.size()].size = 0;
}

// One thread's loop: `work` on every block in order, `done` counting the blocks it is past.
void FilePipeline::run_stage(std::uint64_t& done, void (FilePipeline::*work)(Block&)) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return done < produced_ || closing_; });
        if (done == produced_) return;
        Block& block = ring_[done % ring_.size()];
        lock.unlock();
        (this->*work)(block);
        lock.lock();
        ++done;
        changed_.notify_all();
    }
}

void FilePipeline::hash(Block& block) {
    File& file = *block.file;
    file.hasher.update(block.data.get(), block.size);
    if (!block.last || file.abandoned) return;
    // Judged once its last block is hashed; a write failure is reported by the writer instead.
    if (auto verified = verify_file(file.entry, file.received, std::move(file.hasher)); !verified)
        fail(file, std::move(verified).error(), false);
}

void FilePipeline::write(Block& block) {
    File& file = *block.file;
    if (file.fd && block.size > 0) {
        if (auto written = write_sliced(file.fd.get(), std::string_view(block.data.get(), block.size),
                                        hooks_.bytes_written);
            !written) {
            file.fd.reset();
            fail(file, save_failed(written.error()), true);
            return;
        }
        const auto size = static_cast<std::int64_t>(block.size);
        // Start the block's way to the disk now, so the flush at the file's end has little left.
        if (hooks_.flush) ::sync_file_range(file.fd.get(), file.offset, size, SYNC_FILE_RANGE_WRITE);
        file.offset += size;
    }
    if (!block.last || !file.fd) return;
    // The file is complete on disk before it is judged; a failed flush or close is a failed save.
    int error = 0;
    if (hooks_.flush && !file.abandoned && ::fsync(file.fd.get()) != 0 && errno != EINVAL) error = errno;
    if (const int closed = file.fd.close(); error == 0) error = closed;
    if (error != 0) fail(file, save_failed(error), true);
    else if (!file.abandoned && hooks_.file_written) hooks_.file_written();
}

void FilePipeline::fail(File& file, std::string message, bool from_writer) {
    std::lock_guard lock(mutex_);
    // The writer's failure wins over the hasher's: a file cut short by a full disk fails its hash too.
    if (!file.error || from_writer) file.error = std::move(message);
    failed_ = true;
    changed_.notify_all();
}

std::optional<FilePipeline::Failure> FilePipeline::finish() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return hashed_ == produced_ && written_ == produced_; });
    }
    for (const auto& file : files_)
        if (file->error) return Failure{file->index, *file->error};
    return std::nullopt;
}

}  // namespace core
