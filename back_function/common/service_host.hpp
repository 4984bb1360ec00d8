#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::common {

// Owns the program's background services. Each runs on its own thread with a stop token;
// at exit every service is asked to stop and given a short while to return.
class ServiceHost {
public:
    ServiceHost();
    ~ServiceHost();
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    // Starts `body` on a new thread. An exception escaping it is written to the console and ends only that
    // service.
    void start(std::string name, std::function<void(std::stop_token)> body);

    // Requests a stop of every service and waits up to `deadline` for all to return.
    // Returns false when some service is still running; its thread is then detached, and the
    // caller should end the process without running static destructors.
    bool stop_all(std::chrono::milliseconds deadline);

    std::size_t running() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::vector<std::jthread> threads_;
};

} // namespace tessaly::common
