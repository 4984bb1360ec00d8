#pragma once

#include <QObject>

namespace tessaly {

// Return and Enter click the focused push or tool button everywhere in the program, as Space
// does. Dialogs already do this for their own buttons and keep their rule (the default button).
class ReturnActivatesButtons : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tessaly
