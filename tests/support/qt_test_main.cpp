// GoogleTest main for widget tests: one QApplication on the offscreen platform.
#include <QApplication>

#include <cstdlib>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "tests/support/temp_dir.hpp"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // Pages find their images and theme in the committed resource folder.
    tessaly::common::set_resource_folder(tessaly::test::source_dir());
    return RUN_ALL_TESTS();
}
