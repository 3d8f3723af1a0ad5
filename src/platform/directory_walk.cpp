/*
 * Lists single directories and walks whole trees on top of the same reading loop. The walk keeps
 * its own stack of paths still to enter: it pops one, reads it, hands the listing to the callback,
 * then pushes the subdirectories the callback left there. Control returns to the callback between
 * reading and pushing, which is what makes pruning work.
 */
#include "platform/directory_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "platform/path_text.h"

namespace vantel {

namespace {

// DirectoryLink is kept apart from Directory so that a link cycle cannot trap the walk.
enum class EntryKind { Directory, DirectoryLink, Other };

EntryKind classify(int dir_fd, const dirent* entry) {
    unsigned char type = entry->d_type;
    struct stat st;
    // Some file systems leave d_type unset; lstat-like behaviour then tells a link from its
    // target.
    if (type == DT_UNKNOWN) {
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Other;
        // DT_REG here stands for anything that is neither directory nor link; the code below only
        // tells those two apart.
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) return EntryKind::Directory;
    if (type == DT_LNK) {
        // A link is a directory entry for listing purposes when it leads to one.
        if (::fstatat(dir_fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) return EntryKind::DirectoryLink;
    }
    return EntryKind::Other;
}

// Fills either `names` with unsorted entry names or `listing` by kind; `listing` may be null only
// when `names` is given.
bool read_listing(const std::string& directory, DirectoryListing* listing, std::vector<std::string>* names) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return false;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Plain names need no classification, which saves the stat calls.
        if (names) {
            names->emplace_back(name);
            continue;
        }
        switch (classify(fd, entry)) {
        case EntryKind::Directory: listing->subdirs.emplace_back(name); break;
        case EntryKind::DirectoryLink: break;  // listed as a directory, never entered
        case EntryKind::Other: listing->files.emplace_back(name); break;
        }
    }
    ::closedir(dir);
    return true;
}

}  // namespace

// An empty path means the current directory. The old contents of `names` are gone even on failure.
bool list_directory(const std::string& directory, std::vector<std::string>& names) {
    names.clear();
    return read_listing(directory.empty() ? std::string(".") : directory, nullptr, &names);
}

void walk_directory_tree(const std::string& root,
                         const std::function<void(const std::string& directory, DirectoryListing& listing)>& visit) {
    // Last in, first out: with subdirectories a and b, the whole of a's subtree is visited before
    // b.
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        std::string directory = std::move(pending.back());
        pending.pop_back();
        DirectoryListing listing;
        if (!read_listing(directory, &listing, nullptr)) continue;
        visit(directory, listing);
        // Reverse onto the stack so the first subdirectory is entered first.
        for (auto it = listing.subdirs.rbegin(); it != listing.subdirs.rend(); ++it)
            pending.push_back(join_path(directory, *it));
    }
}

}  // namespace vantel
