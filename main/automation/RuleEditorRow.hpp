#pragma once

#include <QWidget>

#include <cstddef>

#include "back_function/automation/rule.hpp"

class QComboBox;
class QHBoxLayout;
class QLineEdit;

namespace tessaly {

// One rule of the Automation page: criterion, operation, value, action and the action's details.
// It edits its own copy of the rule at `index` of the folder's list and says so after every change,
// for the page to put it into the settings model; a key the record lacks stays absent until the
// user edits the row.
class RuleEditorRow : public QWidget {
    Q_OBJECT
public:
    // `folder` is the watched folder, whose files the conditions dialog counts.
    RuleEditorRow(QWidget* parent, automation::Rule rule, std::size_t index, std::string folder = {});

    const automation::Rule& rule() const { return rule_; }
    std::size_t index() const { return index_; }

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
    void _open_conditions_dialog();
    void _show_tree_state();

    template <std::size_t N>
    QComboBox* selector(const char* const (&choices)[N], const std::string& current, const QString& name);

    automation::Rule rule_;
    std::size_t index_;
    std::string folder_;
    class QPushButton* conditions_button_ = nullptr;
    QComboBox* criterion_box_ = nullptr;
    QComboBox* operation_box_ = nullptr;
    QLineEdit* value_entry_ = nullptr;
    QComboBox* action_box_ = nullptr;
    QWidget* details_area_ = nullptr;
    QHBoxLayout* details_layout_ = nullptr;
    QLineEdit* move_entry_ = nullptr;
};

} // namespace tessaly
