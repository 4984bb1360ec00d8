#pragma once

#include <QWidget>

#include <memory>

class QPushButton;

namespace tessaly::runs {
class RunStore;
}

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

    // The record of runs the page's runs go into and its undo reads: the window's, or for a page
    // built on its own (tests) one of its own on the same file.
    std::shared_ptr<runs::RunStore> run_store();

protected:
    // Adds the "Return" button that every tool page has: it shows the start page, and so do Esc
    // and its mnemonic Alt+R. A page may connect its own handler after disconnecting clicked.
    QPushButton* make_return_button(const QString& text = QStringLiteral("&Return"));

    App* controller_;

private:
    std::shared_ptr<runs::RunStore> own_run_store_;
};

} // namespace tessaly
