// Shared pieces of the fuzz targets: a private directory to work in, and
// splitting an input into lines.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantel::fuzzing {

// A directory of this process's own, made once, for the files a target writes.
inline const std::filesystem::path& work_directory() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path d = std::filesystem::temp_directory_path() / ("vantel-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// A small workspace of the target's own ("ws" in the work directory), made
// once with the given files, for requests whose paths are moved into it. No
// helper interpreter (lookups beyond the workspace are not what is fuzzed)
// and a cache directory of the target's own.
inline std::string make_workspace(const std::vector<std::pair<std::string, std::string>>& files) {
    const auto dir = work_directory() / "ws";
    for (const auto& [name, text] : files) {
        std::filesystem::create_directories((dir / name).parent_path());
        std::ofstream(dir / name) << text;
    }
    ::setenv("VANTEL_PYTHON", "/nonexistent", 1);
    ::setenv("VANTEL_INDEX_CACHE_DIR", (work_directory() / "cache").c_str(), 1);
    return dir.string();
}

inline std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace vantel::fuzzing
