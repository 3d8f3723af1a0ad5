// Reads files on every core, ahead of the single thread that takes the
// results in order. Workers touch no shared cache: the read function only
// reads its file and builds a plain result.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantel::workspace {

template <typename Result>
class ParallelReads {
public:
    using Read = std::function<std::optional<Result>(const std::string& file)>;

    // `wanted[i]` tells whether files[i] is to be read; the others give nothing.
    ParallelReads(const std::vector<std::string>& files, std::vector<bool> wanted, Read read)
        : files_(files), wanted_(std::move(wanted)), read_(std::move(read)), results_(files.size()),
          ready_(files.size()) {
        const unsigned cores = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
        for (unsigned w = 0; w < cores; ++w) workers_.emplace_back([this] { work(); });
    }
    ~ParallelReads() {
        next_.store(files_.size());  // nothing more is claimed
        for (auto& worker : workers_) worker.join();
    }
    ParallelReads(const ParallelReads&) = delete;
    ParallelReads& operator=(const ParallelReads&) = delete;

    std::optional<Result> take(std::size_t i) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return ready_[i] != 0; });
        return std::move(results_[i]);
    }

private:
    void work() {
        for (;;) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= files_.size()) return;
            std::optional<Result> result;
            if (wanted_[i]) {
                try {
                    result = read_(files_[i]);
                } catch (...) {
                }
            }
            {
                std::lock_guard lock(mutex_);
                results_[i] = std::move(result);
                ready_[i] = 1;
            }
            done_.notify_all();
        }
    }

    const std::vector<std::string>& files_;
    std::vector<bool> wanted_;
    Read read_;
    std::vector<std::optional<Result>> results_;
    std::vector<unsigned char> ready_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;
};

}  // namespace vantel::workspace
