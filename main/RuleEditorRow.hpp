#pragma once

#include <QWidget>

#include "back_function/config/json_text.hpp"

class QComboBox;
class QHBoxLayout;
class QLineEdit;

namespace tessaly {

// One rule of the Automation page: criterion, operation, value, action and the action's details.
// It edits its rule record in place (the record lives in the automation settings model) and says
// so after every change; a key the record lacks stays absent until the user edits the row.
class RuleEditorRow : public QWidget {
    Q_OBJECT
public:
    RuleEditorRow(QWidget* parent, config::Json* rule);

    const config::Json& rule() const { return *rule_; }

Q_SIGNALS:
    // The record changed; the page saves it later.
    void changed();
    // "Delete" was pressed for this record.
    void delete_requested(const config::Json& rule);

private:
    void _on_change();
    void _on_action_change();
    void _update_details_widget();
    void _browse_move();
    void _open_template_dialog();
    void _delete_self();

    QComboBox* selector(const QStringList& choices, const char* key, const QString& fallback,
                        const QString& name);

    config::Json* rule_;
    QComboBox* criterion_box_ = nullptr;
    QComboBox* operation_box_ = nullptr;
    QLineEdit* value_entry_ = nullptr;
    QComboBox* action_box_ = nullptr;
    QWidget* details_area_ = nullptr;
    QHBoxLayout* details_layout_ = nullptr;
    QLineEdit* move_entry_ = nullptr;
};

} // namespace tessaly
