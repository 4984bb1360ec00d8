#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "back_function/config/json_text.hpp"
#include "back_function/rules/leaf_kinds.hpp"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFormLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
class QStackedWidget;

namespace tessaly {

// The fields of one leaf of a condition tree: a drop-down of the leaf kinds and, below it, the
// inputs of the chosen kind. Every change gives the leaf's JSON form through `edited`.
class LeafEditor : public QWidget {
    Q_OBJECT
public:
    LeafEditor(QWidget* parent, rules::ToolCriterion tool);

    // Shows a leaf; a form the inputs cannot show keeps its kind's defaults until edited.
    void load(const config::Json& leaf);
    config::Json leaf() const;
    // The reason the shown leaf is refused, or empty.
    void set_reason(const QString& reason);

Q_SIGNALS:
    void edited(const config::Json& leaf);

private:
    void _on_kind(int index);
    void _changed();
    void _show_date_mode();
    void _fill_tool_operators();
    QWidget* build_pattern_page();
    QWidget* build_size_page();
    QWidget* build_date_page();
    QWidget* build_content_page();
    QWidget* build_duplicate_page();
    QWidget* build_media_page();
    QWidget* build_tool_page();

    rules::ToolCriterion tool_;
    bool loading_ = false;
    QComboBox* kind_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* reason_ = nullptr;
    QLineEdit* pattern_ = nullptr;
    QCheckBox* ignore_case_ = nullptr;
    QLineEdit* size_min_ = nullptr;
    QLineEdit* size_max_ = nullptr;
    QComboBox* min_unit_ = nullptr;
    QComboBox* max_unit_ = nullptr;
    QComboBox* date_field_ = nullptr;
    QComboBox* date_mode_ = nullptr;
    QSpinBox* period_ = nullptr;
    QComboBox* period_unit_ = nullptr;
    QDateEdit* from_ = nullptr;
    QDateEdit* until_ = nullptr;
    QFormLayout* date_form_ = nullptr;
    QWidget* period_row_ = nullptr;
    QWidget* between_row_ = nullptr;
    QComboBox* content_type_ = nullptr;
    QComboBox* media_key_ = nullptr;
    QComboBox* media_as_ = nullptr;
    QComboBox* media_operator_ = nullptr;
    QLineEdit* media_value_ = nullptr;
    QComboBox* tool_field_ = nullptr;
    QComboBox* tool_operator_ = nullptr;
    QLineEdit* tool_value_ = nullptr;
};

} // namespace tessaly
