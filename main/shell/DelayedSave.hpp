#pragma once

#include <functional>
#include <memory>

class QTimer;

namespace tessaly {

// A save that waits until the edits stop: every schedule() restarts the delay, so a burst of
// changes is written once, `delay_ms` after the last. Whatever is still pending is written by
// flush(): before the owner reads its file again, when the session ends, and when the helper is destroyed, so
// the owner declares it after the state that its save reads. Lives on the GUI thread.
class DelayedSave {
public:
    static constexpr int default_delay_ms = 1500;

    explicit DelayedSave(std::function<void()> save, int delay_ms = default_delay_ms);
    ~DelayedSave();
    DelayedSave(const DelayedSave&) = delete;
    DelayedSave& operator=(const DelayedSave&) = delete;

    void schedule();
    // Writes a pending save now; returns whether there was one.
    bool flush();
    // Drops a pending save.
    void cancel();
    bool pending() const;

    // The timer behind the delay, for tests that run it early.
    QTimer* timer() const { return timer_.get(); }

private:
    std::function<void()> save_;
    std::unique_ptr<QTimer> timer_;
};

} // namespace tessaly
