#pragma once

#include <QFrame>
#include <QString>

#include "back_function/config/json_text.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace tessaly {

// One field of a renaming template on the Renaming page: a framed panel with its title,
// an "X" that removes it, and the five inputs of a renaming field record.
class RenamingFieldPanel : public QFrame {
    Q_OBJECT
public:
    struct Values {
        QString display_text;
        QString data_type = QStringLiteral("Text");
        QString format;
        QString separator = QStringLiteral("_");
        QString if_absent = QStringLiteral("Skip");
        QString fallback;
        int counter_start = 1, counter_step = 1, counter_padding = 1;
    };

    RenamingFieldPanel(const QString& title, const Values& values, QWidget* parent = nullptr);

    QString title() const;
    // The record with the five keys and the inputs' current texts (no title); a fallback text and a
    // counter's start, step and padding only where they are used, so old templates stay as they were.
    config::Json record() const;
    // The panel's values from a stored record (the page's defaults where a key is absent).
    static Values values_of(const config::Json& record);

    QLineEdit* display_text_edit() const { return display_text_; }
    QComboBox* data_type_choice() const { return data_type_; }
    QLineEdit* format_edit() const { return format_; }
    QLineEdit* separator_edit() const { return separator_; }
    QComboBox* if_absent_choice() const { return if_absent_; }
    QLineEdit* fallback_edit() const { return fallback_; }
    QSpinBox* counter_start_box() const { return counter_start_; }
    QSpinBox* counter_step_box() const { return counter_step_; }
    QSpinBox* counter_padding_box() const { return counter_padding_; }
    QPushButton* remove_button() const { return remove_; }

    static QStringList data_types();
    static QStringList if_absent_choices();

Q_SIGNALS:
    void remove_requested(tessaly::RenamingFieldPanel* panel);
    void changed();

private:
    void add_counter_row(QVBoxLayout* layout, const Values& values);
    void show_kind_inputs();

    QLabel* title_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLineEdit* display_text_ = nullptr;
    QComboBox* data_type_ = nullptr;
    QLineEdit* format_ = nullptr;
    QLineEdit* separator_ = nullptr;
    QComboBox* if_absent_ = nullptr;
    QLineEdit* fallback_ = nullptr;
    QWidget* counter_row_ = nullptr; // shown for a counter only
    QSpinBox* counter_start_ = nullptr;
    QSpinBox* counter_step_ = nullptr;
    QSpinBox* counter_padding_ = nullptr;
};

} // namespace tessaly
