#pragma once

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

#include "back_function/config/json_text.hpp"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;

namespace tessaly {

// Edits the template of a Rename rule as a row of fields, each with a kind ("Date", "Time",
// "Text", "Original Name"), a format, a separator and what to do when the value is absent.
// The example line shows the name that the Rename action gives a sample file.
class RenameTemplateDialog : public QDialog {
    Q_OBJECT
public:
    // `rule` is the Rename rule being edited: the example takes a file it would pick, and a
    // warning says when the renamed file still passes its test.
    RenameTemplateDialog(QWidget* parent, const config::Json& details, const config::Json& rule = {});

    // The template field records, once "Done" was pressed.
    const std::optional<config::Json>& result() const { return result_; }

    // The name the Rename action gives the file `sample`, created now, by `records`.
    static QString example_name(const config::Json& records, const std::string& sample = "Report.pdf");

private:
    // Adds a column at the right end: a new field's values, or those of `record`.
    void _add_field(const std::optional<config::Json>& record = std::nullopt);
    void _on_save();

    struct Column {
        QComboBox* data;
        QLineEdit* format;
        QLineEdit* separator;
        QComboBox* if_absent;
    };
    config::Json collect() const;
    void update_example();

    config::Json rule_;
    std::optional<config::Json> result_;
    std::vector<Column> columns_;
    QHBoxLayout* fields_layout_ = nullptr;
    QLabel* example_ = nullptr;
    QLabel* warning_ = nullptr;
};

} // namespace tessaly
