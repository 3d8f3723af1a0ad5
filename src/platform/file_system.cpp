/*
 * Answers questions about a path's time, type and resolved form. The time and type queries consult
 * the overlay before the disk, so an open document counts as a regular file even if it was never
 * saved; path resolution looks at the disk alone.
 */
#include "platform/file_system.h"

#include "platform/file_overlay.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace vantel {

std::optional<double> file_mtime(const std::string& path) {
    if (const auto overlay = file_overlay(path)) return overlay->mtime;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

std::string real_path(const std::string& path) {
    namespace fs = std::filesystem;
    // The error_code overloads report failure here instead of throwing; each failed step falls
    // back to the best path obtained so far.
    std::error_code ec;
    fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), ec);
    if (ec) absolute = fs::path(path);
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    // Lexical only: "a/../b" becomes "b" even if a is a link.
    if (ec) resolved = absolute.lexically_normal();
    std::string text = resolved.string();
    // weakly_canonical keeps the trailing separator of a missing directory.
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool is_regular_file(const std::string& path) {
    if (file_overlay(path)) return true;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace vantel
