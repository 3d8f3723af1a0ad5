// A file mapped read-only into memory, for reading large files without
// copying them. The mapping is followed by at least kMappedPadding readable
// zero bytes, as SIMD parsers that read past the end require.
//
// A file that shrinks while it is mapped makes reads past its new end fault
// (SIGBUS). Reads of a mapping that another process may be changing belong
// inside guard_mapping_faults, which turns that fault into a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

namespace vantel {

inline constexpr std::size_t kMappedPadding = 64;

// Which file, in which version: a file replaced by a rename, or written
// again, has another identity.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtime_ns = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of an open file; absent when it cannot be read.
std::optional<FileIdentity> identity_of_fd(int fd);

class MappedFile {
public:
    // Null when the file cannot be opened or mapped, or is empty.
    static std::shared_ptr<const MappedFile> open(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view text() const { return {data_, size_}; }
    // The file as it was when it was mapped.
    const FileIdentity& identity() const { return identity_; }
    // Gives back the memory of the whole pages inside `range` (a part of
    // text()) that the process holds: a part read once and not needed again.
    void release(std::string_view range) const;

private:
    MappedFile(const char* data, std::size_t size, std::size_t mapped, FileIdentity identity)
        : data_(data), size_(size), mapped_(mapped), identity_(identity) {}
    const char* data_;
    std::size_t size_;
    std::size_t mapped_;  // length of the whole mapping, padding included
    FileIdentity identity_;
};

// Runs work(context) and returns true, or returns false as soon as it faults
// on a mapped file that shrank. Work cut short this way is abandoned midway,
// so it must not allocate or own anything: only read mappings and write
// into memory prepared beforehand.
bool guard_mapping_faults(void (*work)(void* context), void* context);

template <typename Work>
bool guard_mapping_faults(Work& work) {
    return guard_mapping_faults([](void* w) { (*static_cast<Work*>(w))(); }, &work);
}

}  // namespace vantel
