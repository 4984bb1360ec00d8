#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/sorting/file_info.hpp"

class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tessaly {

// The modal dialog that makes or changes one sorting group: its name, its destination folder and
// its criteria, with the operators and value inputs the sorting engine understands for each field.
class GroupEditorDialog : public QDialog {
    Q_OBJECT
public:
    GroupEditorDialog(QWidget* parent, QStringList available_folders,
                      const std::vector<sorting::Record>* file_data_list,
                      std::optional<config::Json> group_to_edit, std::optional<QString> root_path);
    ~GroupEditorDialog() override;

    // The group record made by "Save"; absent when the dialog was cancelled or closed.
    const std::optional<config::Json>& group_result() const { return result_; }
    // The folder whose files the condition tree's editor counts as it is edited (the Sorting
    // page's source folder); empty when none is loaded.
    void set_count_folder(QString folder) { count_folder_ = std::move(folder); }

    // One criterion row on screen: its selectors, its value area and the inputs in it.
    struct CriterionRow {
        QWidget* row = nullptr;
        QComboBox* field = nullptr;
        QComboBox* op = nullptr;
        QWidget* value_area = nullptr;
        QString kind;                // which inputs the value area holds
        QComboBox* choice = nullptr; // the drop-down of the text fields
        QLineEdit* text = nullptr;   // a text box, or the number box of "Size"
        QComboBox* unit = nullptr;   // "Size"
        QLineEdit* day = nullptr;    // the date fields
        QLineEdit* month = nullptr;
        QLineEdit* year = nullptr;
    };

    CriterionRow* add_criterion_row(const QString& field = QStringLiteral("Extension"));
    void remove_criterion_row(CriterionRow* row);
    const std::vector<std::unique_ptr<CriterionRow>>& criteria_rows() const { return criteria_rows_; }

    // The structure's folders offered as destinations, the fields offered for criteria, and the
    // output root that makes a chosen relative folder a full path.
    const QStringList& available_folders() const { return available_folders_; }
    const QStringList& available_criteria() const { return available_criteria_; }
    const std::optional<QString>& root_path() const { return root_path_; }

    // The operators offered for a field, in list order, and the one chosen first.
    static QStringList operators_for(const QString& field);
    static QString default_operator(const QString& field);

private:
    // Every non-null value of the field among the records, as text, without repeats, sorted by character
    // code.
    QStringList _get_unique_values_for_field(const QString& field) const;
    void _build_value_area(CriterionRow* row, const QString& field);
    void _load_group_data(const config::Json& group);
    void _on_save();
    void _browse_destination();
    void _open_conditions_dialog();
    // The criteria the rows say, as the group stores them.
    config::Json criteria_from_rows() const;

    QStringList available_folders_;
    QStringList available_criteria_;
    std::optional<QString> root_path_;
    const std::vector<sorting::Record>* file_data_list_;
    std::optional<config::Json> result_;
    QString count_folder_;
    // The group's condition tree, which takes the files instead of the criteria rows when set.
    std::optional<config::Json> conditions_;
    class QPushButton* conditions_button_ = nullptr;
    std::vector<std::unique_ptr<CriterionRow>> criteria_rows_;
    QLineEdit* name_edit_ = nullptr;
    QComboBox* destination_ = nullptr;
    QVBoxLayout* rows_layout_ = nullptr;
};

} // namespace tessaly
