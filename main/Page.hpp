#pragma once

#include <QWidget>

class QPushButton;

namespace tessaly {

class App;

// A page of the main window. Pages are built once and only raised and covered afterwards;
// show_frame calls on_hide on the page leaving the top and on_show on the page coming up.
class Page : public QWidget {
    Q_OBJECT
public:
    Page(QWidget* parent, App* controller);

    virtual void on_show() {}
    virtual void on_hide() {}

protected:
    // Adds the "Return" button that every tool page has: it shows the start page, and so do Esc
    // and its mnemonic Alt+R. A page may connect its own handler after disconnecting clicked.
    QPushButton* make_return_button(const QString& text = QStringLiteral("&Return"));

    App* controller_;
};

} // namespace tessaly
