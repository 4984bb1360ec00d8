#pragma once

#include <string>

#include "platform/display_mode.hpp"

namespace tessaly::platform {

// A display mode with a fixed answer, so that tests do not depend on the machine's screen.
class FakeDisplayMode : public DisplayMode {
public:
    FakeDisplayMode(unsigned width, unsigned height) : answer_{width, height, {}} {}
    // A query that fails with `error`.
    explicit FakeDisplayMode(std::string error) : answer_{0, 0, std::move(error)} {}

    DisplayModeSize current() const override {
        ++queries;
        return answer_;
    }

    mutable int queries = 0;

private:
    DisplayModeSize answer_;
};

} // namespace tessaly::platform
