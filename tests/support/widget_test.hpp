#pragma once
// Included into every widget test through the shared precompiled header. QtTest's assertion
// macros only return from the function when they fail; inside a GoogleTest body no one sees that,
// so a wrong value passes. They are refused here: wait with `wait_until`, then assert with
// EXPECT_*/ASSERT_*. QTest's event helpers (keyClick, mouseClick, qWaitFor...) stay available.
#include <QtTest/QtTest>

#include <chrono>
#include <ostream>
#include <utility>

// GoogleTest shows a QString as its text rather than as a row of 16-bit units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tessaly::test {

// Runs the event loop until `condition` holds or `limit` passes; a pass returns at once.
// Returns whether the condition held, for an assertion that follows.
template <class Condition>
bool wait_until(Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    return QTest::qWaitFor(std::forward<Condition>(condition), static_cast<int>(limit.count()));
}

} // namespace tessaly::test

#define TESSALY_REFUSED_QT_ASSERTION(...)                                                                    \
    static_assert(false,                                                                                     \
                  "QtTest's assertion macros never fail a GoogleTest test: use tessaly::test::wait_until, "  \
                  "then EXPECT_*/ASSERT_*")

#undef QVERIFY
#undef QVERIFY2
#undef QFAIL
#undef QCOMPARE
#undef QCOMPARE_EQ
#undef QCOMPARE_NE
#undef QCOMPARE_LT
#undef QCOMPARE_LE
#undef QCOMPARE_GT
#undef QCOMPARE_GE
#undef QVERIFY_THROWS_NO_EXCEPTION
#undef QVERIFY_EXCEPTION_THROWN
#undef QVERIFY_THROWS_EXCEPTION
#undef QVERIFY_EVENT
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY2_WITH_TIMEOUT
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE_EQ
#undef QTRY_COMPARE_NE
#undef QTRY_COMPARE_LT
#undef QTRY_COMPARE_LE
#undef QTRY_COMPARE_GT
#undef QTRY_COMPARE_GE
#undef QTRY_COMPARE_EQ_WITH_TIMEOUT
#undef QTRY_COMPARE_NE_WITH_TIMEOUT
#undef QTRY_COMPARE_LT_WITH_TIMEOUT
#undef QTRY_COMPARE_LE_WITH_TIMEOUT
#undef QTRY_COMPARE_GT_WITH_TIMEOUT
#undef QTRY_COMPARE_GE_WITH_TIMEOUT
#undef QSKIP
#undef QEXPECT_FAIL
#undef QFETCH
#undef QFETCH_GLOBAL

#define QVERIFY(...) TESSALY_REFUSED_QT_ASSERTION()
#define QVERIFY2(...) TESSALY_REFUSED_QT_ASSERTION()
#define QFAIL(...) TESSALY_REFUSED_QT_ASSERTION()
#define QCOMPARE(...) TESSALY_REFUSED_QT_ASSERTION()
#define QCOMPARE_EQ(...) TESSALY_REFUSED_QT_ASSERTION()
#define QCOMPARE_NE(...) TESSALY_REFUSED_QT_ASSERTION()
#define QCOMPARE_LT(...) TESSALY_REFUSED_QT_ASSERTION()
#define QCOMPARE_LE(...) TESSALY_REFUSED_QT_ASSERTION()
#define QCOMPARE_GT(...) TESSALY_REFUSED_QT_ASSERTION()
#define QCOMPARE_GE(...) TESSALY_REFUSED_QT_ASSERTION()
#define QVERIFY_THROWS_NO_EXCEPTION(...) TESSALY_REFUSED_QT_ASSERTION()
#define QVERIFY_EXCEPTION_THROWN(...) TESSALY_REFUSED_QT_ASSERTION()
#define QVERIFY_THROWS_EXCEPTION(...) TESSALY_REFUSED_QT_ASSERTION()
#define QVERIFY_EVENT(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_VERIFY(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_VERIFY2(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_COMPARE(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_VERIFY_WITH_TIMEOUT(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_VERIFY2_WITH_TIMEOUT(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_COMPARE_WITH_TIMEOUT(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_COMPARE_EQ(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_COMPARE_NE(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_COMPARE_LT(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_COMPARE_LE(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_COMPARE_GT(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_COMPARE_GE(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_COMPARE_EQ_WITH_TIMEOUT(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_COMPARE_NE_WITH_TIMEOUT(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_COMPARE_LT_WITH_TIMEOUT(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_COMPARE_LE_WITH_TIMEOUT(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_COMPARE_GT_WITH_TIMEOUT(...) TESSALY_REFUSED_QT_ASSERTION()
#define QTRY_COMPARE_GE_WITH_TIMEOUT(...) TESSALY_REFUSED_QT_ASSERTION()
#define QSKIP(...) TESSALY_REFUSED_QT_ASSERTION()
#define QEXPECT_FAIL(...) TESSALY_REFUSED_QT_ASSERTION()
#define QFETCH(...) TESSALY_REFUSED_QT_ASSERTION()
#define QFETCH_GLOBAL(...) TESSALY_REFUSED_QT_ASSERTION()
