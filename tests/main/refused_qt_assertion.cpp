// Must not compile: a QtTest assertion inside a GoogleTest body would pass whatever it checks.
#include <gtest/gtest.h>

TEST(RefusedQtAssertion, DoesNotCompile) {
    QTRY_COMPARE_WITH_TIMEOUT(1, 2, 10);
}
