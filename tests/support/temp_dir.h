// A temporary directory tree for one test, removed afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace vantel::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `text` to the relative path, creating directories on the way.
    std::filesystem::path write(const std::string& relative, const std::string& text) const;

private:
    std::filesystem::path path_;
};

}  // namespace vantel::testing
