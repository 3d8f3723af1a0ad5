// A top-down walk of a directory tree in the order the file system lists
// entries: a directory's files are visited before any of its subdirectories
// is entered. Links to directories are never followed, and directories that
// cannot be listed are passed over without notice. Iterative, so any depth
// is fine.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantel {

struct DirectoryListing {
    std::vector<std::string> files;    // names of non-directories (links to files included)
    std::vector<std::string> subdirs;  // names of real subdirectories; erase to prune
};

// `visit` gets each directory's path (the root as given, then joined with
// "/" and the entry name) and its listing; subdirectories left in the
// listing are entered afterwards, in order.
void walk_directory_tree(const std::string& root, const std::function<void(const std::string& directory, DirectoryListing& listing)>& visit);

// Entry names of one directory in listing order, or false when it cannot be listed.
bool list_directory(const std::string& directory, std::vector<std::string>& names);

}  // namespace vantel
