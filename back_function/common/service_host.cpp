/*
 * Runs each service body on its own jthread and counts those that have not finished. The count,
 * its mutex and its condition variable live in a shared block that every thread co-owns, so a
 * thread detached at the deadline can still report its end after the host is gone. Stopping is
 * cooperative: a body that ignores its token outlasts the deadline.
 */
#include "back_function/common/service_host.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "back_function/common/console.hpp"

namespace tessaly::common {

struct ServiceHost::Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t running = 0;
};

ServiceHost::ServiceHost() : shared_(std::make_shared<Shared>()) {}

ServiceHost::~ServiceHost() {
    if (!threads_.empty()) stop_all(std::chrono::seconds(1));
}

void ServiceHost::start(std::string name, std::function<void(std::stop_token)> body) {
    {
        std::lock_guard lock(shared_->mutex);
        // Counted before the thread exists; otherwise a stop right after the start could see zero
        // and miss this service.
        ++shared_->running;
    }
    threads_.emplace_back(
        [shared = shared_, name = std::move(name), body = std::move(body)](std::stop_token stop) {
            // An exception leaving a thread's function would terminate the process.
            try {
                body(stop);
            } catch (const std::exception& e) {
                print_line("Service " + name + " ended with an error: " + e.what());
            } catch (...) {
                print_line("Service " + name + " ended with an unknown error");
            }
            std::lock_guard lock(shared->mutex);
            --shared->running;
            shared->done.notify_all();
        });
}

bool ServiceHost::stop_all(std::chrono::milliseconds deadline) {
    for (auto& t : threads_)
        t.request_stop();
    bool all_done;
    {
        std::unique_lock lock(shared_->mutex);
        // The lock is released during the wait, which lets ending services lower the count.
        all_done = shared_->done.wait_for(lock, deadline, [this] { return shared_->running == 0; });
    }
    // Every thread must be joined or detached before clear(), since destroying a joinable jthread
    // joins it and could block past the deadline. With the count at zero, join waits only for the
    // threads' last steps.
    for (auto& t : threads_) {
        if (all_done)
            t.join();
        else
            t.detach();
    }
    threads_.clear();
    return all_done;
}

std::size_t ServiceHost::running() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->running;
}

} // namespace tessaly::common
