// Helpers shared by the tree-sitter front end's tests: fixture paths, a
// one-line description of a class record, and scratch directories.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source_models/tree_sitter_frontend.h"
#include "support/temp_dir.h"

namespace vantel::source_models::testing {

inline std::string fixture(const std::string& relative) {
    return VANTEL_SOURCE_DIR "/tests/source_models/fixtures/" + relative;
}

// "Name first-last (bases) {methods} [name first-last, ...]"; also checks
// that method_lines agrees with method_ranges, so tests need not repeat it.
inline std::string describe(const TreeSitterClass& record) {
    std::string out = record.class_name + " " + std::to_string(record.class_line) + "-" +
                      std::to_string(record.class_end_line) + " (";
    for (std::size_t i = 0; i < record.base_names.size(); ++i) out += (i ? ", " : "") + record.base_names[i];
    out += ") {";
    for (std::size_t i = 0; i < record.methods.size(); ++i) out += (i ? ", " : "") + record.methods[i];
    out += "} [";
    EXPECT_EQ(record.method_lines.size(), record.method_ranges.size()) << record.class_name;
    for (std::size_t i = 0; i < record.method_ranges.size(); ++i) {
        const auto& [name, range] = record.method_ranges[i];
        if (i < record.method_lines.size()) {
            EXPECT_EQ(record.method_lines[i].first, name) << record.class_name;
            EXPECT_EQ(record.method_lines[i].second, range.first) << record.class_name << "." << name;
        }
        out += (i ? ", " : "") + name + " " + std::to_string(range.first) + "-" + std::to_string(range.last);
    }
    return out + "]";
}

inline std::vector<std::string> describe_file(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& record : extract_classes_from_file(path)) out.push_back(describe(record));
    return out;
}

// A temporary directory whose paths are plain strings, as the extractors take them.
class ScratchDir {
public:
    const std::string& path() const { return path_; }
    // Writes the file (replacing it) and returns its path.
    std::string write(const std::string& name, const std::string& content) const {
        return dir_.write(name, content).string();
    }

private:
    ::vantel::testing::TempDir dir_;
    std::string path_ = dir_.path().string();
};

// Sets the file's modification time to exactly sec + nsec.
void set_mtime(const std::string& path, long sec, long nsec);

}  // namespace vantel::source_models::testing
