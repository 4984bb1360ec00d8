#pragma once

#include <QWidget>

#include <functional>

#include "back_function/config/json_text.hpp"

class QComboBox;
class QHBoxLayout;
class QLineEdit;

namespace tessaly {

class AutomationPage;

// One rule of the Automation page: criterion, operation, value, action and the action's details.
// It edits its rule record in place (the record lives in the page's configuration) and asks for
// the delayed save after every change; a key the record lacks stays absent until the user edits.
class RuleEditorRow : public QWidget {
    Q_OBJECT
public:
    RuleEditorRow(QWidget* parent, config::Json* rule, std::function<void()> save, AutomationPage* page);

    config::Json* rule() const { return rule_; }

    void _on_change();
    void _on_action_change();
    void _update_details_widget();
    void _browse_move();
    void _open_template_dialog();
    void _delete_self();

private:
    QComboBox* selector(const QStringList& choices, const char* key, const QString& fallback,
                        const QString& name);

    config::Json* rule_;
    std::function<void()> save_;
    AutomationPage* page_;
    QComboBox* criterion_ = nullptr;
    QComboBox* operation_ = nullptr;
    QLineEdit* value_ = nullptr;
    QComboBox* action_ = nullptr;
    QWidget* details_ = nullptr;
    QHBoxLayout* details_layout_ = nullptr;
    QLineEdit* move_entry_ = nullptr;
};

} // namespace tessaly
