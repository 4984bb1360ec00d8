// A bare Qt Widgets window of the same size, the yardstick for Tessaly's start-up and idle cost.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(1000, 600);
    QLabel label(QStringLiteral("Hello!"), &window);
    window.show();
    // Tells the measuring script when the first frame is on screen.
    QTimer::singleShot(0, [] {
        std::printf("shown\n");
        std::fflush(stdout);
    });
    return app.exec();
}
