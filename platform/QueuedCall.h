#pragma once

#include <QMetaObject>
#include <QObject>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define ORIBEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORIBEL_THREAD_SANITIZER 1
#endif
#endif

#if defined(ORIBEL_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

namespace oribel {

// Calls handed from one thread to another through Qt's event queue. Qt orders such a call after
// what the posting thread did before it (the event queue's lock), and the end of a blocking call
// before the caller goes on (a semaphore), with the reference count of the slot object deciding
// which thread frees it. Qt is not built with ThreadSanitizer, so none of that is visible to it;
// in a ThreadSanitizer build these functions state the same order to it, elsewhere they are plain
// QMetaObject::invokeMethod calls.

#if defined(ORIBEL_THREAD_SANITIZER)

namespace detail {

// The callable that goes into Qt's slot object. Its constructors run on the posting thread as the
// slot object is made, so the release at their end covers the whole slot object; the call
// acquires that before it reads anything, and releases what it did to the thread that frees the
// slot object and, through `done`, to a caller waiting for the end of the call.
template <class F> class AnnotatedCall {
public:
    AnnotatedCall(F f, const void* done) : m_f(std::move(f)), m_done(done) { Release(this); }
    AnnotatedCall(AnnotatedCall&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
        : m_f(std::move(other.m_f)), m_done(other.m_done)
    {
        Release(this);
    }
    AnnotatedCall(const AnnotatedCall& other) : m_f(other.m_f), m_done(other.m_done)
    {
        Release(this);
    }
    AnnotatedCall& operator=(const AnnotatedCall&) = delete;
    AnnotatedCall& operator=(AnnotatedCall&&) = delete;
    ~AnnotatedCall() { __tsan_acquire(this); }

    void operator()()
    {
        __tsan_acquire(this);
        m_f();
        Release(this);
        if (m_done != nullptr)
            Release(m_done);
    }

private:
    static void Release(const void* key) { __tsan_release(const_cast<void*>(key)); }

    F m_f;
    const void* const m_done;
};

} // namespace detail

// Posts `f` to be called on the thread of `context` (dropped if `context` goes first).
template <class F> void PostCall(QObject* context, F f)
{
    QMetaObject::invokeMethod(context, detail::AnnotatedCall<F>(std::move(f), nullptr),
                              Qt::QueuedConnection);
}

// Calls `f` on the thread of `context`, another thread than the caller's, and returns when it
// has returned.
template <class F> void CallBlocking(QObject* context, F f)
{
    const char done = 0;
    QMetaObject::invokeMethod(context, detail::AnnotatedCall<F>(std::move(f), &done),
                              Qt::BlockingQueuedConnection);
    __tsan_acquire(const_cast<char*>(&done));
}

#else

// Posts `f` to be called on the thread of `context` (dropped if `context` goes first).
template <class F> void PostCall(QObject* context, F f)
{
    QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

// Calls `f` on the thread of `context`, another thread than the caller's, and returns when it
// has returned.
template <class F> void CallBlocking(QObject* context, F f)
{
    QMetaObject::invokeMethod(context, std::move(f), Qt::BlockingQueuedConnection);
}

#endif

} // namespace oribel
