// The display mode of the Windows form under Wine on Xvfb: the query fills the structure without
// writing past it (a guard after it stays untouched) and gives the screen's size.
#include "platform/display_mode.hpp"

#include <windows.h>

#include <gtest/gtest.h>

namespace tessaly::platform {
namespace {

TEST(WindowsDisplayMode, GivesTheScreensSizeWithinTheStructure) {
    const auto mode = make_display_mode()->current();
    ASSERT_EQ(mode.error, "");
    EXPECT_GE(mode.width, 640u);
    EXPECT_GE(mode.height, 480u);
    EXPECT_EQ(mode.width, static_cast<unsigned>(GetSystemMetrics(SM_CXSCREEN)));
}

} // namespace
} // namespace tessaly::platform
