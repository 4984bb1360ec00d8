// The layout tests measure with the font family their run names (TESSALY_LAYOUT_FONT): the
// application's font, the theme's and the pages' own families all come to it.
#include <QApplication>
#include <QFontInfo>
#include <QRawFont>
#include <QTextLayout>

#include <cstdlib>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Qt adds the foundry to a family name some fonts share: "Nimbus Sans [UKWN]".
bool is_family(const QString& used, const QString& family) {
    return used == family || used.startsWith(family + QLatin1String(" ["));
}

TEST(LayoutFont, IsTheFamilyTheRunNames) {
    const char* family = std::getenv("TESSALY_LAYOUT_FONT");
    if (!family) GTEST_SKIP() << "run without a font of its own (ctest gives each run one)";
    const QString expected = QString::fromUtf8(family);
    const QString app = QFontInfo(QApplication::font()).family();
    EXPECT_TRUE(is_family(app, expected)) << app.toStdString();
    for (const char* asked : {"Arial", "Sans Serif", "sans-serif", "Helvetica"}) {
        const QString used = QFontInfo(QFont(QString::fromLatin1(asked))).family();
        EXPECT_TRUE(is_family(used, expected)) << asked << " is drawn in " << used.toStdString();
    }
}

// Text the family lacks (the pages show Ukrainian and users' Chinese or Japanese file names)
// is drawn from the fallback, never from a font the machine happens to have.
TEST(LayoutFont, HasACjkFallback) {
    if (!std::getenv("TESSALY_LAYOUT_FONT")) GTEST_SKIP() << "run without a font of its own";
    QTextLayout layout(QString::fromUtf8("照片"), QApplication::font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const auto runs = layout.glyphRuns();
    ASSERT_FALSE(runs.isEmpty());
    for (const auto& run : runs) {
        const QString used = run.rawFont().familyName();
        EXPECT_TRUE(used == QLatin1String("Droid Sans Fallback") ||
                    used.startsWith(QLatin1String("Noto Sans CJK")))
            << used.toStdString();
        for (quint32 glyph : run.glyphIndexes())
            EXPECT_NE(glyph, 0u) << "a missing glyph in " << used.toStdString();
    }
}

} // namespace
} // namespace tessaly
