#pragma once

// Orderings between threads that Qt keeps with its own locks: a blocking queued call
// returns after the call has run, and QThread::wait() or isFinished() after the
// thread's last step. In a Qt built without ThreadSanitizer those locks are invisible
// to it, so it would take the ordered accesses on either side, and Qt's own
// bookkeeping of the call, for races. These helpers tell it; they compile to nothing
// in any other build.

#if defined(__SANITIZE_THREAD__)
#define NT_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NT_THREAD_SANITIZER 1
#endif
#endif

#ifdef NT_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace nt::ui {

// What this thread has done so far comes before whatever another thread does after
// orderAfter with the same key.
inline void orderBefore([[maybe_unused]] const void *key)
{
#ifdef NT_THREAD_SANITIZER
    __tsan_release(const_cast<void *>(key));
#endif
}

inline void orderAfter([[maybe_unused]] const void *key)
{
#ifdef NT_THREAD_SANITIZER
    __tsan_acquire(const_cast<void *>(key));
#endif
}

// While it lives, this thread's memory accesses are not checked: for a stretch that
// runs only Qt's own code, such as posting a blocking call and waiting for it.
class QtInternalsOnly {
public:
    QtInternalsOnly()
    {
#ifdef NT_THREAD_SANITIZER
        __tsan_ignore_thread_begin();
#endif
    }
    ~QtInternalsOnly()
    {
#ifdef NT_THREAD_SANITIZER
        __tsan_ignore_thread_end();
#endif
    }
    QtInternalsOnly(const QtInternalsOnly &) = delete;
    QtInternalsOnly &operator=(const QtInternalsOnly &) = delete;
};

} // namespace nt::ui
