// A file mapped read-only into memory, for reading large files without
// copying them. The mapping is followed by at least kMappedPadding readable
// zero bytes, as SIMD parsers that read past the end require.
//
// A file that shrinks while it is mapped makes reads past its new end fault
// (SIGBUS). Reads of a mapping that another process may be changing belong
// inside guard_mapping_faults, which turns that fault into a failure.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vantel {

inline constexpr std::size_t kMappedPadding = 64;

class MappedFile {
public:
    // Null when the file cannot be opened or mapped, or is empty.
    static std::shared_ptr<const MappedFile> open(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view text() const { return {data_, size_}; }
    // Gives back the memory of the whole pages inside `range` (a part of
    // text()) that the process holds: a part read once and not needed again.
    void release(std::string_view range) const;

private:
    MappedFile(const char* data, std::size_t size, std::size_t mapped) : data_(data), size_(size), mapped_(mapped) {}
    const char* data_;
    std::size_t size_;
    std::size_t mapped_;  // length of the whole mapping, padding included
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
