#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "back_function/config/json_text.hpp"

class QComboBox;
class QListWidget;
class QPushButton;

namespace tessaly {

// The Renaming page's steps after the template: an ordered list of transforms (find and replace,
// case, remove, insert, spaces, safe on every system), each added or edited in a small dialog, and
// the order that numbers the counters.
class RenamingTransformsBox : public QWidget {
    Q_OBJECT
public:
    explicit RenamingTransformsBox(QWidget* parent = nullptr);

    // The transform records, in order, as a profile stores them.
    config::Json transforms() const;
    // The order word ("", "name", "modified", "media-date", "size", "natural").
    std::string order() const;
    void set_chain(const config::Json& transforms, const std::string& order);
    void add_transform(const config::Json& record);

    // One line for people: "Replace /^IMG_/ with "" (regular expression, all)".
    static QString describe(const config::Json& record);

Q_SIGNALS:
    void changed();

private:
    void _add_clicked();
    void _edit_clicked();
    void _move_selected(int by);
    void _remove_selected();
    void set_item(int row, const config::Json& record);

    std::vector<config::Json> records_; // one per row of the list
    QListWidget* list_ = nullptr;
    QComboBox* kind_choice_ = nullptr;
    QComboBox* order_choice_ = nullptr;
};

} // namespace tessaly
