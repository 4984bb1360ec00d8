/*
 * Counts how often a DelayedSave with a 100 ms delay runs its callback while the real event loop
 * turns, so that a save that is early, repeated or lost shows up as a wrong number.
 */
#include "main/shell/DelayedSave.hpp"

#include <QTest>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

#include "tests/support/widget_test.hpp"

namespace tessaly {
namespace {

class Saves : public ::testing::Test {
protected:
    int saves = 0;
    // Declared after saves because members are destroyed in reverse order: a save written by the
    // helper's destructor still finds a live counter.
    std::unique_ptr<DelayedSave> helper = std::make_unique<DelayedSave>([this] { ++saves; }, 100);
};

TEST_F(Saves, ABurstOfChangesIsWrittenOnceAfterTheLast) {
    for (int i = 0; i < 3; ++i) {
        helper->schedule();
        // Half the delay, so the timer is still running at each new schedule(). The loop lasts
        // about 150 ms; without the restarts a save would land at about 100 ms.
        QTest::qWait(50);
    }
    EXPECT_EQ(saves, 0) << "every change restarts the delay";
    EXPECT_TRUE(helper->pending());
    test::wait_until([&] { return saves == 1; });
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(helper->pending());
    QTest::qWait(150);
    EXPECT_EQ(saves, 1);
}

TEST_F(Saves, FlushWritesAPendingSaveAtOnceAndOnlyOnce) {
    EXPECT_FALSE(helper->flush()) << "nothing pending, nothing written";
    EXPECT_EQ(saves, 0);
    helper->schedule();
    EXPECT_TRUE(helper->flush());
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(helper->pending());
    QTest::qWait(150);
    EXPECT_EQ(saves, 1) << "the timer does not save a second time";
}

TEST_F(Saves, DestroyingTheHelperWritesWhatIsPendingAndACancelledSaveNever) {
    helper->schedule();
    helper.reset();
    EXPECT_EQ(saves, 1);

    helper = std::make_unique<DelayedSave>([this] { ++saves; }, 100);
    helper->schedule();
    helper->cancel();
    helper.reset();
    EXPECT_EQ(saves, 1);
}

TEST(DelayedSaveDefaults, WaitsOneAndAHalfSecondsLikeThePages) {
    DelayedSave helper([] {});
    EXPECT_EQ(helper.timer()->interval(), 1500);
    EXPECT_TRUE(helper.timer()->isSingleShot());
}

} // namespace
} // namespace tessaly
