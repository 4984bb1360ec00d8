#pragma once

#include <QFrame>
#include <QString>

#include "back_function/config/json_text.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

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
    };

    RenamingFieldPanel(const QString& title, const Values& values, QWidget* parent = nullptr);

    QString title() const;
    // The record with the five keys and the inputs' current texts (no title).
    config::Json record() const;

    QLineEdit* display_text_edit() const { return display_text_; }
    QComboBox* data_type_choice() const { return data_type_; }
    QLineEdit* format_edit() const { return format_; }
    QLineEdit* separator_edit() const { return separator_; }
    QComboBox* if_absent_choice() const { return if_absent_; }
    QPushButton* remove_button() const { return remove_; }

    static QStringList data_types();
    static QStringList if_absent_choices();

Q_SIGNALS:
    void remove_requested(tessaly::RenamingFieldPanel* panel);
    void changed();

private:
    QLabel* title_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLineEdit* display_text_ = nullptr;
    QComboBox* data_type_ = nullptr;
    QLineEdit* format_ = nullptr;
    QLineEdit* separator_ = nullptr;
    QComboBox* if_absent_ = nullptr;
};

} // namespace tessaly
