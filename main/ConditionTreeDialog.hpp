#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>

#include "back_function/config/json_text.hpp"
#include "back_function/rules/condition.hpp"
#include "back_function/rules/leaf_kinds.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessaly {
class LeafEditor;
}

namespace tessaly {

// Edits a rule's condition tree: groups ("all", "any", "none") and leaves, each leaf through the
// inputs of its kind (or as its JSON text); items are reordered by dragging. A tree that cannot be
// read is refused with the reason beside it, and while the user edits, a worker counts the files of
// `folder` the tree holds for ("matches 12 of 240 files in this folder"); an empty `folder` says
// that no folder is loaded. `tool` is the tool's own criterion, offered as one more leaf kind.
class ConditionTreeDialog : public QDialog {
    Q_OBJECT
public:
    ConditionTreeDialog(QWidget* parent, const config::Json& tree, std::string folder, rules::LeafReader leaves,
                        rules::ToolCriterion tool = {}, std::string destination = {});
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
    void _on_leaf_widgets(const config::Json& leaf);
    void _show_leaf(QTreeWidgetItem* item);
    void _after_drop();
    void _on_change();
    void _count_matches(rules::Condition condition);
    void _accept();

    QTreeWidgetItem* group_for_new_item() const;
    QTreeWidgetItem* add_item(QTreeWidgetItem* parent, const config::Json& node);

    QTreeWidget* tree_ = nullptr;
    QLineEdit* leaf_edit_ = nullptr;
    LeafEditor* leaf_editor_ = nullptr;
    QComboBox* kind_box_ = nullptr;
    QLabel* reason_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* ok_ = nullptr;
    std::string folder_, destination_;
    rules::LeafReader leaves_;
    std::optional<config::Json> result_;
    // Each change starts a count afresh on a worker of its own; an older count stops at its next
    // file and its answer is dropped, so the window never waits for one.
    std::shared_ptr<std::atomic<unsigned>> generation_ = std::make_shared<std::atomic<unsigned>>(0);
};

} // namespace tessaly
