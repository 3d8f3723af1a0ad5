#include "python_frontend/big_stack.h"

// AddressSanitizer builds: g++ says so with __SANITIZE_ADDRESS__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VANTEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTEL_ADDRESS_SANITIZER 1
#endif
#endif

#include <sys/mman.h>
#include <ucontext.h>

#include <cstddef>
#include <exception>
#include <utility>

#if defined(VANTEL_ADDRESS_SANITIZER)
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#endif

namespace vantel::python {

namespace {

#if defined(VANTEL_ADDRESS_SANITIZER)

// Under AddressSanitizer, which does not follow switched stacks reliably, jobs
// run on a thread of its own whose stack is large enough for the deepest
// nesting the rule-depth limit allows. The thread lives as long as the thread
// that owns the runner, so a parse costs a hand-over, not a thread start.
class BigStackRunner {
public:
    BigStackRunner() {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, std::size_t{256} << 20);
        started_ = pthread_create(&thread_, &attr, &BigStackRunner::loop, this) == 0;
        pthread_attr_destroy(&attr);
    }
    ~BigStackRunner() {
        if (!started_) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        pthread_join(thread_, nullptr);
    }
    BigStackRunner(const BigStackRunner&) = delete;
    BigStackRunner& operator=(const BigStackRunner&) = delete;

    // False when no such thread could be made.
    bool run(void (*fn)(void*), void* arg) {
        if (!started_) return false;
        std::unique_lock lock(mutex_);
        fn_ = fn;
        arg_ = arg;
        done_ = false;
        wake_.notify_all();
        wake_.wait(lock, [&] { return done_; });
        return true;
    }

private:
    static void* loop(void* self_arg) {
        auto* self = static_cast<BigStackRunner*>(self_arg);
        std::unique_lock lock(self->mutex_);
        for (;;) {
            self->wake_.wait(lock, [&] { return self->stopping_ || self->fn_; });
            if (!self->fn_) return nullptr;
            auto* fn = std::exchange(self->fn_, nullptr);
            lock.unlock();
            fn(self->arg_);
            lock.lock();
            self->done_ = true;
            self->wake_.notify_all();
        }
    }

    pthread_t thread_{};
    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    void (*fn_)(void*) = nullptr;
    void* arg_ = nullptr;
    bool done_ = false;
    bool stopping_ = false;
};

#else

// Runs the parser on a stack of its own, large enough for the deepest nesting
// the rule-depth limit allows, switching to it within the calling thread: a
// hand-over to another thread costs more than parsing a small file. Each
// thread that parses has its own stack (mapped once, touched only as deep as
// parses go), so parses can run side by side.
class BigStack {
public:
    static constexpr std::size_t kSize = std::size_t{256} << 20;
    static constexpr std::size_t kGuard = std::size_t{64} << 10;

    BigStack() {
        void* p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                       -1, 0);
        if (p == MAP_FAILED) return;
        if (mprotect(p, kGuard, PROT_NONE) != 0) {
            munmap(p, kSize);
            return;
        }
        base_ = static_cast<char*>(p);
    }
    ~BigStack() {
        if (base_) munmap(base_, kSize);
    }
    BigStack(const BigStack&) = delete;
    BigStack& operator=(const BigStack&) = delete;

    // Runs fn(arg) on this stack; false when no stack could be mapped. An
    // exception fn lets out is thrown again here, on the caller's stack.
    bool run(void (*fn)(void*), void* arg) {
        if (!base_ || active_) return false;
        fn_ = fn;
        arg_ = arg;
        error_ = nullptr;
        ucontext_t callee;
        if (getcontext(&callee) != 0) return false;
        callee.uc_stack.ss_sp = base_ + kGuard;
        callee.uc_stack.ss_size = kSize - kGuard;
        callee.uc_link = &caller_;
        current_ = this;
        makecontext(&callee, &BigStack::entry, 0);
        active_ = true;
        int switched = swapcontext(&caller_, &callee);
        active_ = false;
        if (switched != 0) return false;
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        return true;
    }

private:
    static void entry() {
        BigStack* self = current_;
        try {
            self->fn_(self->arg_);
        } catch (...) {
            self->error_ = std::current_exception();
        }
        // Returning resumes the caller through uc_link.
    }

    static inline thread_local BigStack* current_ = nullptr;
    char* base_ = nullptr;
    bool active_ = false;
    ucontext_t caller_{};
    void (*fn_)(void*) = nullptr;
    void* arg_ = nullptr;
    std::exception_ptr error_;
};

#endif

}  // namespace

bool run_on_big_stack(void (*fn)(void*), void* arg) {
#if defined(VANTEL_ADDRESS_SANITIZER)
    thread_local BigStackRunner stack;  // one per thread that parses, so parses can run side by side
#else
    thread_local BigStack stack;
#endif
    return stack.run(fn, arg);
}

}  // namespace vantel::python
