// Texts that stand in for files: the documents an editor holds open, with
// edits not yet saved. Every read of a file through the platform (its
// bytes, its modification time, whether it is a regular file) sees the
// overlay first, so every analysis reads the editor's text. Process-wide and
// safe to use from any thread; free when no overlay is set.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vantel {

// From now on the file reads as `text`, with a modification time of its own
// that no file on disk has (negative) and that changes with every call, so
// caches keyed by the time see each edit.
void set_file_overlay(const std::string& path, std::string text);
// The file reads as on disk again.
void clear_file_overlay(const std::string& path);

struct FileOverlay {
    std::shared_ptr<const std::string> text;
    double mtime = 0;
};
std::optional<FileOverlay> file_overlay(const std::string& path);

}  // namespace vantel
