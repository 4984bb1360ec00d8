/*
 * Puts the program's questions, messages and file choosers behind plain functions that return the
 * user's answer. Each function packs its arguments into a request, and a single dispatcher either
 * opens the matching modal dialog or hands the request to the responder installed at that moment.
 * The choosers for opening files and folders take one more step, which looks up a starting place
 * for their purpose beforehand and records the choice afterwards. The current responder and the
 * remembered folders are shared by the whole program and used without locks, so calls belong on
 * the GUI thread.
 */
#include "main/shell/Dialogs.hpp"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "main/sorting/ChooserFolders.hpp"
#include "main/shell/Page.hpp"
#include "main/shell/RunPreviewDialog.hpp"

namespace tessaly::dialogs {

namespace {
ScopedResponder* g_responder = nullptr; // GUI thread only
ChooserFolders g_chooser_folders;       // GUI thread only

// A chooser's purpose is its title on the page or dialog that asks: "Select Destination Folder"
// of a sorting group and of an automation rule are two purposes, each with its own last folder.
QString purpose_of(QWidget* parent, const QString& title) {
    // Climbs from the given widget to the nearest page or dialog, so a button deep inside a page
    // shares the page's purposes.
    QWidget* asker = parent;
    while (asker && !qobject_cast<Page*>(asker) && !qobject_cast<QDialog*>(asker))
        asker = asker->parentWidget();
    QString owner = asker ? asker->objectName() : QString();
    // An unnamed page or dialog falls back to its class name, so two unnamed ones of the same
    // class share a purpose. With no page or dialog above the parent the owner stays empty, and
    // the key is "/" and the title.
    if (owner.isEmpty() && asker) owner = QString::fromLatin1(asker->metaObject()->className());
    return owner + QLatin1Char('/') + title;
}

} // namespace

void keep_chooser_folders_in(const QString& file) {
    g_chooser_folders.keep_in(file);
}

// Every dialog of these functions passes through here, so an installed responder sees them all and
// no window opens. The request is recorded before the responder's function runs; without a
// function the answer is a default one.
Answer dispatch(QWidget* parent, const Request& request) {
    if (g_responder) {
        g_responder->requests_.append(request);
        return g_responder->respond_ ? g_responder->respond_(request) : Answer{};
    }
    Answer answer;
    switch (request.kind) {
    case Kind::Information:
        QMessageBox::information(parent, request.title, request.text);
        break;
    case Kind::Warning:
        QMessageBox::warning(parent, request.title, request.text);
        break;
    case Kind::Error:
        QMessageBox::critical(parent, request.title, request.text);
        break;
    case Kind::Question:
        // Closing the box or pressing Escape counts as No, since only the Yes button compares
        // equal.
        answer.yes = QMessageBox::question(parent, request.title, request.text,
                                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        break;
    case Kind::TextPrompt: {
        bool ok = false;
        const QString value = QInputDialog::getText(parent, request.title, request.text, QLineEdit::Normal,
                                                    request.options.value(0), &ok);
        // The flag, not the text, tells OK from Cancel: an empty line confirmed with OK is still
        // an answer, while Cancel leaves the text unset.
        if (ok) answer.text = value;
        break;
    }
    case Kind::ChooseItem: {
        bool ok = false;
        // The list opens on its first item and is not editable, so a confirmed answer is one of
        // the given items.
        const QString value =
            QInputDialog::getItem(parent, request.title, request.text, request.options, 0, false, &ok);
        if (ok) answer.text = value;
        break;
    }
    // For the file and folder kinds the request's text is the starting path, not a label, and the
    // first option is the name filter. Qt returns an empty path on Cancel, which leaves the answer
    // unset.
    case Kind::ChooseFolder: {
        const QString dir = QFileDialog::getExistingDirectory(parent, request.title, request.text);
        if (!dir.isEmpty()) answer.text = dir;
        break;
    }
    case Kind::ChooseFile: {
        const QString file =
            QFileDialog::getOpenFileName(parent, request.title, request.text, request.options.value(0));
        if (!file.isEmpty()) answer.text = file;
        break;
    }
    case Kind::ChooseFiles:
        // Cancel gives an empty list here, so the callers need no separate flag.
        answer.texts =
            QFileDialog::getOpenFileNames(parent, request.title, request.text, request.options.value(0));
        break;
    case Kind::ChooseSaveFile: {
        const QString file =
            QFileDialog::getSaveFileName(parent, request.title, request.text, request.options.value(0));
        if (!file.isEmpty()) answer.text = file;
        break;
    }
    case Kind::Preview: {
        RunPreviewDialog dialog(parent, request.title, request.text, request.options, request.accept);
        answer.yes = dialog.exec() == QDialog::Accepted;
        break;
    }
    }
    return answer;
}

namespace {

// Wraps dispatch() for the choosers that remember their folder. The purpose is built from the
// parent and title, so changing a title or an object name starts a new memory.
Answer choose(QWidget* parent, const Request& request) {
    const QString purpose = purpose_of(parent, request.title);
    Request starting = request;
    // The caller's own start is passed along with the purpose, and the result replaces it in a
    // copy of the request; a responder therefore sees the replaced path.
    starting.text = g_chooser_folders.start_for(purpose, request.text);
    const Answer answer = dispatch(parent, starting);
    // Only a made choice is recorded, so Cancel leaves the memory as it was. The last argument
    // tells a chosen folder from a chosen file.
    if (answer.text) g_chooser_folders.remember(purpose, *answer.text, request.kind == Kind::ChooseFolder);
    // Of several files the first one alone stands for the choice.
    if (!answer.texts.isEmpty()) g_chooser_folders.remember(purpose, answer.texts.front(), false);
    return answer;
}

} // namespace

void information(QWidget* parent, const QString& title, const QString& text) {
    dispatch(parent, {Kind::Information, title, text, {}});
}

void warning(QWidget* parent, const QString& title, const QString& text) {
    dispatch(parent, {Kind::Warning, title, text, {}});
}

void error(QWidget* parent, const QString& title, const QString& text) {
    dispatch(parent, {Kind::Error, title, text, {}});
}

bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    return dispatch(parent, {Kind::Question, title, text, {}}).yes;
}

std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                const QString& initial) {
    return dispatch(parent, {Kind::TextPrompt, title, label, {initial}}).text;
}

std::optional<QString> choose_item(QWidget* parent, const QString& title, const QString& label,
                                   const QStringList& items) {
    return dispatch(parent, {Kind::ChooseItem, title, label, items}).text;
}

std::optional<QString> choose_folder(QWidget* parent, const QString& title, const QString& start) {
    return choose(parent, {Kind::ChooseFolder, title, start, {}}).text;
}

std::optional<QString> choose_file(QWidget* parent, const QString& title, const QString& start,
                                   const QString& filter) {
    return choose(parent, {Kind::ChooseFile, title, start, {filter}}).text;
}

QStringList choose_files(QWidget* parent, const QString& title, const QString& start, const QString& filter) {
    return choose(parent, {Kind::ChooseFiles, title, start, {filter}}).texts;
}

// Goes straight to dispatch(), so the dialog opens at exactly the given start and the choice is
// not remembered.
std::optional<QString> choose_save_file(QWidget* parent, const QString& title, const QString& start,
                                        const QString& filter) {
    return dispatch(parent, {Kind::ChooseSaveFile, title, start, {filter}}).text;
}

// The summary travels as the request's text and the rows as its options; true means that the
// dialog was accepted.
bool preview(QWidget* parent, const QString& title, const QString& summary, const QStringList& rows,
             const QString& accept) {
    return dispatch(parent, {Kind::Preview, title, summary, rows, accept}).yes;
}

// Responders nest: each keeps the one before it and puts it back when destroyed. They must
// therefore end in reverse order of creation, as local variables do; with A then B, the end of B
// makes A current again.
ScopedResponder::ScopedResponder(std::function<Answer(const Request&)> respond)
    : respond_(std::move(respond)), previous_(g_responder) {
    g_responder = this;
}

ScopedResponder::~ScopedResponder() {
    g_responder = previous_;
}

} // namespace tessaly::dialogs
