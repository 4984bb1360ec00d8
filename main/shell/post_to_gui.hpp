#pragma once

#include <functional>
#include <utility>

#include <QMetaObject>
#include <QObject>

#if defined(__SANITIZE_THREAD__)
#define TESSALY_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSALY_TSAN 1
#endif
#endif
#ifdef TESSALY_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace tessaly {

namespace detail {

// One piece of work on its way through Qt's event queue. The queue orders everything the
// posting thread did before the post ahead of the work's run on the receiving thread, but Qt
// locks it with futexes that ThreadSanitizer cannot see; in a TSan build this object tells it of
// that release and acquire. The token is the object's own address: the receiving thread knows it
// without reading anything the posting thread wrote, and the last move puts the object where it
// stays, inside Qt's queued call.
class GuiHandover {
public:
    explicit GuiHandover(std::function<void()> work) : work_(std::move(work)) {}
    GuiHandover(GuiHandover&& other) noexcept : work_(std::move(other.work_)) { released(); }
    GuiHandover(const GuiHandover&) = delete;
    GuiHandover& operator=(const GuiHandover&) = delete;
    GuiHandover& operator=(GuiHandover&&) = delete;
    ~GuiHandover() { acquired(); } // also when the receiver went first and the work is dropped

    void operator()() {
        acquired();
        if (work_) work_();
    }

private:
    void released() {
#ifdef TESSALY_TSAN
        __tsan_release(this);
#endif
    }
    void acquired() {
#ifdef TESSALY_TSAN
        __tsan_acquire(this);
#endif
    }

    std::function<void()> work_;
};

} // namespace detail

// Runs `work` later on the thread of `receiver` (the GUI thread for a widget), from any thread.
// Work for a receiver that is destroyed first is dropped.
inline void post_to_gui(QObject* receiver, std::function<void()> work) {
    QMetaObject::invokeMethod(receiver, detail::GuiHandover(std::move(work)), Qt::QueuedConnection);
}

} // namespace tessaly
