// Saves killed at random moments, through the real executable: the cache file
// is always the previous good one or the new one, and the temporary files of
// killed saves do not pile up.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

// Starts the backend with `input` on its standard input and kills it with
// SIGKILL after `delay`, whatever it is doing.
void run_and_kill(const std::string& input, const std::string& cache_env, std::chrono::microseconds delay) {
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::close(in[0]);
        ::close(in[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::putenv(const_cast<char*>(cache_env.c_str()));
        ::execl(VANTEL_EXECUTABLE, VANTEL_EXECUTABLE, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    const ssize_t written = ::write(in[1], input.data(), input.size());
    (void)written;
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    ::close(in[1]);
    ::waitpid(pid, nullptr, 0);
}

std::size_t temporaries_in(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) n += entry.path().extension() == ".tmp";
    return n;
}

TEST(KilledSaves, LeaveTheOldCacheFileOrTheNewOneAndNoTemporaryFilesBehind) {
    testing::TempDir ws, cache;
    constexpr int kFiles = 1500;
    for (int i = 0; i < kFiles; ++i)
        ws.write("pkg" + std::to_string(i % 30) + "/m" + std::to_string(i) + ".py",
                 "class C" + std::to_string(i) + "(Base):\n    def run(self):\n        return helper(self)\n");
    ws.write("base.py", "class Base:\n    def run(self):\n        pass\n");
    const std::string root = ws.path().string();
    const std::string cache_env = "VANTEL_INDEX_CACHE_DIR=" + cache.path().string();
    const std::string index = R"({"type": "index", "workspace_root": ")" + root + "\"}\n";
    auto index_answer = [&] {
        const auto result = testing::run_process({VANTEL_EXECUTABLE}, index, {cache_env});
        EXPECT_EQ(result.exit_status, 0);
        return json::parse(testing::lines_of(result.out).at(0));
    };
    // How long a whole cold build and save take here, to spread the kills over it.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(json::to_string(*index_answer().find("class_count")), std::to_string(kFiles + 1));
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    const char* trials_text = std::getenv("VANTEL_KILL_TRIALS");
    const int trials = trials_text ? std::atoi(trials_text) : 12;
    std::mt19937 rng(20261216);
    int during_save = 0;  // kills that left a temporary file: they fell while a save was writing
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::string input = index;
        if (trial % 2 == 0) {
            // A cold build and its save: the cache file is removed first.
            for (const auto& entry : fs::directory_iterator(cache.path()))
                if (entry.path().extension() == ".json") fs::remove(entry.path());
        } else {
            // An invalidate-triggered save: a file changes while the process runs.
            const std::string changed = "pkg0/m" + std::to_string(30 * (trial % 40)) + ".py";
            input += R"({"type": "invalidate", "file": ")" + root + "/" + changed + R"(", "workspace_root": ")" + root +
                     "\"}\n";
            ws.write(changed, "class C" + std::to_string(30 * (trial % 40)) + "(Base):\n    x = " +
                                  std::to_string(trial) + "\n");
        }
        const auto delay = std::chrono::microseconds(
            std::uniform_int_distribution<long>(0, whole.count() * 3 / 2)(rng));
        run_and_kill(input, cache_env, delay);
        during_save += temporaries_in(cache.path()) > 0;
        // Whatever the kill left, the next run answers exactly.
        const auto answer = index_answer();
        EXPECT_EQ(json::to_string(*answer.find("class_count")), std::to_string(kFiles + 1));
        // That run's save removed what killed saves left.
        EXPECT_EQ(temporaries_in(cache.path()), 0u);
    }
    std::cout << trials << " kills, " << during_save << " of them while a save was writing\n";
}

}  // namespace
}  // namespace vantel
