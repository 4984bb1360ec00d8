#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QDialog>

#include "back_function/config/json_text.hpp"
#include "back_function/rules/condition.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessaly {

// Edits a rule's condition tree: groups ("all", "any", "none") and leaves, each leaf as its JSON
// form. A tree that cannot be read is refused with the reason beside it, and while the user edits,
// a worker counts the files of `folder` the tree holds for ("matches 12 of 240 files in this folder").
class ConditionTreeDialog : public QDialog {
    Q_OBJECT
public:
    ConditionTreeDialog(QWidget* parent, const config::Json& tree, std::string folder, rules::LeafReader leaves,
                        std::string destination = {});
    ~ConditionTreeDialog() override;

    // The tree as edited, once "OK" was pressed with a tree that reads.
    const std::optional<config::Json>& result() const { return result_; }
    // The tree as the dialog shows it now.
    config::Json tree() const;

private:
    void _add_leaf();
    void _add_group();
    void _remove();
    void _move(int by);
    void _on_select();
    void _on_leaf_edited(const QString& text);
    void _on_kind_chosen(int index);
    void _on_change();
    void _count_matches(rules::Condition condition);
    void _accept();

    QTreeWidgetItem* group_for_new_item() const;
    QTreeWidgetItem* add_item(QTreeWidgetItem* parent, const config::Json& node);

    QTreeWidget* tree_ = nullptr;
    QLineEdit* leaf_edit_ = nullptr;
    QComboBox* kind_box_ = nullptr;
    QLabel* reason_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* ok_ = nullptr;
    std::string folder_, destination_;
    rules::LeafReader leaves_;
    std::optional<config::Json> result_;
    // Each change starts a count afresh; an older count's answer is dropped.
    std::shared_ptr<std::atomic<unsigned>> generation_ = std::make_shared<std::atomic<unsigned>>(0);
    std::jthread counter_;
};

} // namespace tessaly
