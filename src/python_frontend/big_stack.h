// A stack deep enough for the parser's deepest nesting.
#pragma once

namespace vantel::python {

// Runs fn(arg) on a stack of 256 MB that belongs to the calling thread, so
// parses can run side by side; false when no such stack could be had (the
// caller then runs fn itself). An exception fn lets out is thrown again here.
bool run_on_big_stack(void (*fn)(void*), void* arg);

}  // namespace vantel::python
