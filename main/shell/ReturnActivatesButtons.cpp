/*
 * Turns a plain Return or Enter press on a focused, enabled button into a click and consumes the
 * key; other events pass on unchanged.
 */
#include "main/shell/ReturnActivatesButtons.hpp"

#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace tessaly {

bool ReturnActivatesButtons::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries KeypadModifier, so that one is allowed; skipping auto-repeat
    // makes a held key click once.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) || key->isAutoRepeat())
        return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !button->isEnabled() || !button->hasFocus()) return false;
    // An auto-default push button (every button of a dialog) handles Return itself.
    if (auto* push = qobject_cast<QPushButton*>(button); push && push->autoDefault()) return false;
    // Check boxes and radio buttons are abstract buttons too, but Return does not toggle them.
    if (!qobject_cast<QPushButton*>(button) && !qobject_cast<QToolButton*>(button)) return false;
    button->click();
    return true;
}

} // namespace tessaly
