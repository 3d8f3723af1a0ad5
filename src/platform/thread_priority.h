// Work that runs behind the answers (restoring, saving) yields the cores to
// the thread that answers: on a two-core machine it would otherwise take
// both.
#pragma once

namespace vantel {

// Lowers the calling thread's scheduling priority; threads it starts later
// inherit it. Quietly does nothing where the system does not allow it.
void lower_this_thread_priority();

}  // namespace vantel
