#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace tessaly::dialogs {

// Every message box, prompt and file chooser of the pages goes through these calls, so that
// tests can see what was asked and answer it without a modal loop.
enum class Kind {
    Information,
    Warning,
    Error,
    Question,
    TextPrompt,
    ChooseFolder,
    ChooseFile,
    ChooseFiles,
    ChooseItem,
    ChooseSaveFile,
    Preview, // what a run would do, with a button to go on
};

struct Request {
    Kind kind;
    QString title;
    QString text;        // the message, the prompt's label, or the chooser's start folder (as opened)
    QStringList options; // the items of a ChooseItem request; a Preview's rows, cells split by tabs
    QString accept{};    // a Preview's button that goes on; empty: the preview only informs
};

// A test's answer: for Question true/false; for prompts and choosers the text (or texts),
// std::nullopt meaning cancelled. Ignored for plain messages.
struct Answer {
    bool yes = false;
    std::optional<QString> text{};
    QStringList texts{};
};

void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
void error(QWidget* parent, const QString& title, const QString& text);
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text);
std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                const QString& initial = {});
std::optional<QString> choose_item(QWidget* parent, const QString& title, const QString& label,
                                   const QStringList& items);
// The choosers open in `start` when it is a folder, else in the folder last chosen for the same
// purpose (the same title asked by the same page or dialog), else in the user's home.
std::optional<QString> choose_folder(QWidget* parent, const QString& title, const QString& start = {});
std::optional<QString> choose_file(QWidget* parent, const QString& title, const QString& start = {},
                                   const QString& filter = {});
QStringList choose_files(QWidget* parent, const QString& title, const QString& start = {},
                         const QString& filter = {});
// Shows a run's preview: `summary` above, one row per file ("action\tsource\tdestination\twhy").
// True when the user pressed `accept`; with no `accept` there is only a Close button.
bool preview(QWidget* parent, const QString& title, const QString& summary, const QStringList& rows,
             const QString& accept);
// A name to save under; `start` is the proposed path. The chooser asks before replacing a file.
std::optional<QString> choose_save_file(QWidget* parent, const QString& title, const QString& start = {},
                                        const QString& filter = {});

// Keeps the choosers' last folders in `file` across runs (the program's settings folder holds it).
void keep_chooser_folders_in(const QString& file);

// While alive, requests are answered by `respond` instead of being shown, and recorded.
class ScopedResponder {
public:
    explicit ScopedResponder(std::function<Answer(const Request&)> respond = {});
    ~ScopedResponder();
    ScopedResponder(const ScopedResponder&) = delete;
    ScopedResponder& operator=(const ScopedResponder&) = delete;

    const QList<Request>& requests() const { return requests_; }
    void clear() { requests_.clear(); }

private:
    friend Answer dispatch(QWidget*, const Request&);
    std::function<Answer(const Request&)> respond_;
    QList<Request> requests_;
    ScopedResponder* previous_;
};

} // namespace tessaly::dialogs
