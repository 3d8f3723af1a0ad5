#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantel {

void lower_this_thread_priority() {
#if defined(__linux__)
    // On Linux the nice value belongs to each thread.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, tid, 10);
#endif
}

}  // namespace vantel
