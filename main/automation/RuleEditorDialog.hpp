#pragma once

#include <QDialog>
#include <QStringList>

#include <optional>

#include "back_function/config/json_text.hpp"

class QComboBox;
class QLineEdit;

namespace tessaly {

// Asks for one desktop rule: criterion, operator, value and destination (a zone or a folder).
class RuleEditorDialog : public QDialog {
    Q_OBJECT
public:
    RuleEditorDialog(QWidget* parent, const QStringList& destinations, const QStringList& criteria);

    // Shows the dialog modally; the new rule, or nothing when the user cancelled.
    static std::optional<config::Json> ask(QWidget* parent, const QStringList& destinations,
                                           const QStringList& criteria);

    // The rule that "Save Rule" accepted.
    const std::optional<config::Json>& rule() const { return rule_; }

private:
    void _browse_folder();
    void _save_rule();

    QComboBox* criterion_ = nullptr;
    QComboBox* operator_ = nullptr;
    QLineEdit* value_ = nullptr;
    QComboBox* destination_ = nullptr;
    std::optional<config::Json> rule_;
};

} // namespace tessaly
