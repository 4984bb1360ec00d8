// The real clock, apart from the classifier so that the journal service (which resolves
// paths but never classifies) links without the classifier's needs.
#include <chrono>

#include "back_function/journal/classifier.hpp"

namespace tessaly::journal {

namespace {

class SystemClock : public Clock {
public:
    double wall() override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    double steady() override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

} // namespace tessaly::journal
