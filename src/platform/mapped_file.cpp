#include "platform/mapped_file.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

namespace vantel {

namespace {
FileIdentity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
}  // namespace

std::optional<FileIdentity> identity_of_fd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return identity_of(st);
}

std::shared_ptr<const MappedFile> MappedFile::open(const std::string& path) {
    // Non-blocking, so that a FIFO in the file's place cannot hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t file_pages = (size + page - 1) / page * page;
    const std::size_t mapped = (size + kMappedPadding + page - 1) / page * page;
    // Zeroed anonymous memory first, then the file over its start: the
    // padding past the file's last page is then always readable.
    void* base = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    // Pages come in as they are read, not all up front: a warm start reads only
    // a small part of the cache file before it answers.
    void* file = ::mmap(base, file_pages, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0);
    ::close(fd);
    if (file == MAP_FAILED) {
        ::munmap(base, mapped);
        return nullptr;
    }
    return std::shared_ptr<const MappedFile>(
        new MappedFile(static_cast<const char*>(base), size, mapped, identity_of(st)));
}

void MappedFile::release(std::string_view range) const {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(range.data()) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(range.data()) + range.size()) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

MappedFile::~MappedFile() { ::munmap(const_cast<char*>(data_), mapped_); }

namespace {

thread_local sigjmp_buf* active_guard = nullptr;

void on_bus_error(int signal_number, siginfo_t*, void*) {
    if (active_guard != nullptr) siglongjmp(*active_guard, 1);
    // Not ours: fall back to the default action, which the faulting
    // instruction triggers again on return.
    ::signal(signal_number, SIG_DFL);
}

}  // namespace

bool guard_mapping_faults(void (*work)(void* context), void* context) {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = on_bus_error;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, nullptr);
    });
    sigjmp_buf env;
    if (sigsetjmp(env, 1) != 0) {
        active_guard = nullptr;
        return false;
    }
    active_guard = &env;
    work(context);
    active_guard = nullptr;
    return true;
}

}  // namespace vantel
