/*
 * Edits a tree of conditions as JSON while a tree widget holds the working copy: the items and
 * their data roles are the state, and the JSON is rebuilt from them whenever it is needed.
 * add_item turns JSON into items and node_of turns items back. A leaf can be changed through its
 * widgets or as raw JSON text; both write the same role of the current item, and each handler
 * refreshes the other input. Edits end in _on_change, which has the whole tree checked and, if it
 * is accepted, starts a background count of matching files. A generation counter shared with the
 * workers makes older counts drop out.
 */
#include "main/ConditionTreeDialog.hpp"

#include <algorithm>
#include <thread>

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "back_function/automation/pass_rules.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/sorting/file_info.hpp"
#include "main/LeafEditor.hpp"
#include "main/post_to_gui.hpp"

namespace tessaly {
using config::Json;

namespace {

// Holds an item's group kind as an index into GROUP_KINDS, or -1 for a leaf. It has to be set on
// each item, since an unset role reads as 0, which would mean "all".
constexpr int kNodeRole = Qt::UserRole + 1;
// A leaf's JSON text; the item's own text is its description for people.
constexpr int kLeafRole = Qt::UserRole + 2;
// The position is the kind: it is stored in items, picks the entry in GROUP_WORDS and is the row
// in the kind box. The two arrays must keep the same order and length.
const char* const GROUP_KINDS[] = {"all", "any", "none"};
const char* const GROUP_WORDS[] = {"all of", "any of", "none of"};

// The group kind an object names, or -1 for a leaf.
int group_kind(const Json& node) {
    // Exactly one key is required, so {"all": [], "x": 1} counts as a leaf, as does {"all": 5},
    // whose value is no array. Such nodes keep their text and are left for the reader to judge.
    if (!node.is_object() || node.size() != 1) return -1;
    for (int k = 0; k < 3; ++k)
        if (node.contains(GROUP_KINDS[k]) && node[GROUP_KINDS[k]].is_array()) return k;
    return -1;
}

bool is_group(const QTreeWidgetItem* item) {
    return item && item->data(0, kNodeRole).toInt() >= 0;
}

// Rebuilds the JSON below an item from its roles, not from the displayed words. Children keep
// their order on screen, and a group without children gives an empty array, such as {"any": []}.
Json node_of(const QTreeWidgetItem* item) {
    const int kind = item->data(0, kNodeRole).toInt();
    if (kind < 0) {
        const std::string text = item->data(0, kLeafRole).toString().toStdString();
        // With exceptions turned off, bad text yields a discarded value instead of throwing, which
        // matters because half-typed JSON passes through here on each keystroke.
        const Json leaf = Json::parse(text, nullptr, false);
        // Text that is no JSON stays as text, so the reader names it as no condition.
        return leaf.is_discarded() ? Json(text) : leaf;
    }
    Json children = Json::array();
    for (int i = 0; i < item->childCount(); ++i)
        children.push_back(node_of(item->child(i)));
    Json group = Json::object();
    group[GROUP_KINDS[kind]] = std::move(children);
    return group;
}

// Groups take drops; leaves are dragged but hold nothing; the top group stays where it is.
void condition_drag_flags(QTreeWidgetItem* item, bool group, bool top) {
    // Built from nothing rather than by adding to the item's default flags, because those already
    // allow dragging and dropping.
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!top) flags |= Qt::ItemIsDragEnabled;
    if (group) flags |= Qt::ItemIsDropEnabled;
    item->setFlags(flags);
}

// What a leaf says for people, or its JSON text with the reason when it cannot be read.
QString condition_leaf_words(const QString& text, const rules::LeafReader& leaves) {
    const Json leaf = Json::parse(text.toStdString(), nullptr, false);
    std::string why;
    if (!leaf.is_discarded())
        if (const auto read = rules::Condition::read(leaf, leaves, &why)) return QString::fromStdString(read->describe());
    return text + QStringLiteral("  (cannot be read)");
}

// Why a tree that reads still cannot be saved: a media key no file's facts hold would never match,
// which is a typing slip. Where it lies is told as the reader tells it ("all[2]: any[1]: ...").
std::string unknown_media_key(const Json& node) {
    // Searches depth first and returns the first slip only. Each level puts its own position,
    // counted from 1, in front on the way back: a bad key in the only child of an "any" that is
    // the second child of "all" gives "all[2]: any[1]: the media key ...".
    if (!node.is_object()) return {};
    if (const int kind = group_kind(node); kind >= 0) {
        const Json& children = node[GROUP_KINDS[kind]];
        for (std::size_t i = 0; i < children.size(); ++i)
            if (auto why = unknown_media_key(children[i]); !why.empty())
                return std::string(GROUP_KINDS[kind]) + "[" + std::to_string(i + 1) + "]: " + why;
        return {};
    }
    const auto key = node.find("media_key");
    if (key == node.end() || !key->is_string()) return {};
    const auto& keys = sorting::record_keys();
    if (std::find(keys.begin(), keys.end(), key->get<std::string>()) != keys.end()) return {};
    return "the media key \"" + key->get<std::string>() + "\" is none of the keys tessaly-cli info shows";
}

// The reason a tree (or one leaf) is refused, or empty; `read` receives the tree when it is taken.
std::string refusal(const Json& tree, const rules::LeafReader& leaves, std::optional<rules::Condition>* read = nullptr) {
    // The media key check runs only once the reader has accepted the tree, so the reader's reason
    // comes first. Callers can rely on `read` staying untouched whenever a reason is returned.
    std::string why;
    auto condition = rules::Condition::read(tree, leaves, &why);
    if (condition) why = unknown_media_key(tree);
    if (read && why.empty()) *read = std::move(condition);
    return why;
}

} // namespace

ConditionTreeDialog::ConditionTreeDialog(QWidget* parent, const Json& tree, std::string folder,
                                         rules::LeafReader leaves, rules::ToolCriterion tool, std::string destination)
    : QDialog(parent), folder_(std::move(folder)), destination_(std::move(destination)), leaves_(std::move(leaves)) {
    setObjectName(QStringLiteral("ConditionTreeDialog"));
    setWindowTitle(QStringLiteral("Conditions"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("conditionTree"));
    tree_->setHeaderHidden(true);
    tree_->setMinimumSize(320, 160);
    tree_->setDragDropMode(QAbstractItemView::InternalMove);
    tree_->setDefaultDropAction(Qt::MoveAction);
    // Without the drop flag on the root, an item cannot be dropped next to the top group, so
    // topLevelItem(0) remains the whole tree.
    tree_->invisibleRootItem()->setFlags(Qt::ItemIsEnabled); // nothing beside the top group
    // The tree on the left, what the selected item is on the right.
    auto* top_row = new QHBoxLayout();
    top_row->addWidget(tree_, 3);
    auto* side = new QVBoxLayout();
    kind_box_ = new QComboBox(this);
    kind_box_->setObjectName(QStringLiteral("groupKind"));
    // Rows are added in array order, so a row number can be stored directly as a group kind.
    for (const char* word : GROUP_WORDS)
        kind_box_->addItem(QString::fromLatin1(word));
    auto* group_row = new QHBoxLayout();
    group_row->addWidget(new QLabel(QStringLiteral("Group holds when"), this));
    group_row->addWidget(kind_box_, 1);
    side->addLayout(group_row);
    leaf_editor_ = new LeafEditor(this, std::move(tool));
    leaf_editor_->setObjectName(QStringLiteral("leafEditor"));
    side->addWidget(leaf_editor_);
    side->addStretch(1);
    top_row->addLayout(side, 2);
    layout->addLayout(top_row, 1);

    auto* edit_row = new QHBoxLayout();
    leaf_edit_ = new QLineEdit(this);
    leaf_edit_->setObjectName(QStringLiteral("leafEdit"));
    leaf_edit_->setPlaceholderText(QStringLiteral(R"({"name_matches": "^draft", "ignore_case": true})"));
    edit_row->addWidget(new QLabel(QStringLiteral("Edit as JSON:"), this));
    edit_row->addWidget(leaf_edit_, 1);
    layout->addLayout(edit_row);

    auto* buttons = new QHBoxLayout();
    const auto button = [&](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        buttons->addWidget(b);
        return b;
    };
    auto* add_leaf = button(QStringLiteral("Add condition"), QStringLiteral("addConditionButton"));
    auto* add_group = button(QStringLiteral("Add group"), QStringLiteral("addGroupButton"));
    auto* up = button(QStringLiteral("Up"), QStringLiteral("upButton"));
    auto* down = button(QStringLiteral("Down"), QStringLiteral("downButton"));
    auto* remove = button(QStringLiteral("Remove"), QStringLiteral("removeButton"));
    buttons->addStretch(1);
    auto* hint = new QLabel(QStringLiteral("Drag an item to move it"), this);
    hint->setEnabled(false);
    buttons->addWidget(hint);
    layout->addLayout(buttons);

    reason_ = new QLabel(this);
    reason_->setObjectName(QStringLiteral("reasonLabel"));
    reason_->setWordWrap(true);
    reason_->setStyleSheet(QStringLiteral("color: #b00020;"));
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("countLabel"));
    layout->addWidget(reason_);
    layout->addWidget(count_);

    auto* end_row = new QHBoxLayout();
    end_row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("okButton"));
    end_row->addWidget(cancel);
    end_row->addWidget(ok_);
    layout->addLayout(end_row);

    // The top item must be a group, so other input is wrapped: a single leaf L becomes {"all":
    // [L]}, and null becomes {"all": []}. A tree that already starts with a group is taken as it
    // is.
    const Json start = group_kind(tree) >= 0 ? tree : Json{{"all", tree.is_null() ? Json::array() : Json::array({tree})}};
    add_item(nullptr, start)->setExpanded(true);
    tree_->expandAll();
    tree_->setCurrentItem(tree_->topLevelItem(0));

    // Connected only after the tree is filled and its top selected, so building it triggers no
    // slots. The two calls at the end do that first round once.
    connect(add_leaf, &QPushButton::clicked, this, &ConditionTreeDialog::_add_leaf);
    connect(add_group, &QPushButton::clicked, this, &ConditionTreeDialog::_add_group);
    connect(remove, &QPushButton::clicked, this, &ConditionTreeDialog::_remove);
    connect(up, &QPushButton::clicked, this, [this] { _move(-1); });
    connect(down, &QPushButton::clicked, this, [this] { _move(1); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, &ConditionTreeDialog::_on_select);
    // textEdited reports typing only, not setText, so the handlers can fill this field without
    // calling themselves again. The kind box uses activated for the same reason.
    connect(leaf_edit_, &QLineEdit::textEdited, this, &ConditionTreeDialog::_on_leaf_edited);
    connect(kind_box_, &QComboBox::activated, this, &ConditionTreeDialog::_on_kind_chosen);
    connect(leaf_editor_, &LeafEditor::edited, this, &ConditionTreeDialog::_on_leaf_widgets);
    // A drop moves the item after the view has handled the event; the tree is read once it settled.
    connect(tree_->model(), &QAbstractItemModel::rowsInserted, this,
            [this] { QTimer::singleShot(0, this, &ConditionTreeDialog::_after_drop); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, &ConditionTreeDialog::_accept);
    _on_select();
    _on_change();
}

// Raises the counter so that a worker still running finds its number stale. It compares against
// the same counter through its own copy of the pointer.
ConditionTreeDialog::~ConditionTreeDialog() {
    generation_->fetch_add(1);
}

// Without a parent the item becomes the top one, which cannot be dragged. A leaf's JSON is kept as
// text in its role, because later editing may leave it in a state that does not parse.
QTreeWidgetItem* ConditionTreeDialog::add_item(QTreeWidgetItem* parent, const Json& node) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    const int kind = group_kind(node);
    item->setData(0, kNodeRole, kind);
    condition_drag_flags(item, kind >= 0, parent == nullptr);
    if (kind < 0) {
        const QString text = QString::fromStdString(node.dump());
        item->setData(0, kLeafRole, text);
        item->setText(0, condition_leaf_words(text, leaves_));
        return item;
    }
    item->setText(0, QString::fromLatin1(GROUP_WORDS[kind]));
    for (const auto& child : node[GROUP_KINDS[kind]])
        add_item(item, child);
    return item;
}

// Relies on the single top item made in the constructor, which removing, moving and dragging all
// leave in place.
Json ConditionTreeDialog::tree() const {
    return node_of(tree_->topLevelItem(0));
}

// A selected leaf stands for the group around it; it has a parent because the top item is a group.
// New items are appended at that group's end, not directly after the selected leaf.
QTreeWidgetItem* ConditionTreeDialog::group_for_new_item() const {
    QTreeWidgetItem* at = tree_->currentItem();
    if (!at) return tree_->topLevelItem(0);
    return is_group(at) ? at : at->parent();
}

void ConditionTreeDialog::_add_leaf() {
    auto* item = add_item(group_for_new_item(), rules::common_leaf_kinds().front().example);
    item->parent()->setExpanded(true);
    // Selecting the item runs _on_select, which enables and fills the leaf editor. Focus has to
    // come afterwards, since a disabled widget does not take it.
    tree_->setCurrentItem(item);
    leaf_editor_->setFocus();
    _on_change();
}

void ConditionTreeDialog::_add_group() {
    auto* item = add_item(group_for_new_item(), Json{{"any", Json::array()}});
    item->parent()->setExpanded(true);
    // With the new group selected, the next added condition or group goes inside it.
    tree_->setCurrentItem(item);
    _on_change();
}

void ConditionTreeDialog::_remove() {
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item || !item->parent()) return; // the top group stays
    // Deleting an item takes its children with it and detaches it from the tree.
    delete item;
    _on_change();
}

void ConditionTreeDialog::_move(int by) {
    QTreeWidgetItem* item = tree_->currentItem();
    QTreeWidgetItem* parent = item ? item->parent() : nullptr;
    if (!parent) return;
    // The target counts positions after the item has been taken out. Moving A down in A, B, C: at
    // 0, to 1, taking A leaves B, C, and inserting at 1 gives B, A, C. At either end the target is
    // -1 or the child count, and nothing happens.
    const int at = parent->indexOfChild(item), to = at + by;
    if (to < 0 || to >= parent->childCount()) return;
    const bool expanded = item->isExpanded();
    parent->takeChild(at);
    parent->insertChild(to, item);
    item->setExpanded(expanded);
    tree_->setCurrentItem(item);
    _on_change();
}

// Also handles having no current item: the inputs are then disabled and the text field emptied.
// The field shows the stored text rather than reparsed JSON, so an unfinished leaf comes back
// exactly as typed.
void ConditionTreeDialog::_on_select() {
    QTreeWidgetItem* item = tree_->currentItem();
    const bool group = is_group(item);
    kind_box_->setEnabled(group);
    leaf_edit_->setEnabled(item && !group);
    leaf_editor_->setEnabled(item && !group);
    if (group) kind_box_->setCurrentIndex(item->data(0, kNodeRole).toInt());
    leaf_edit_->setText(item && !group ? item->data(0, kLeafRole).toString() : QString());
    if (item && !group) leaf_editor_->load(node_of(item));
    _show_leaf(item);
}

// The text is stored even while it does not parse, so the tree is refused until it does. The field
// itself is not written back, which leaves the cursor where the user is typing.
void ConditionTreeDialog::_on_leaf_edited(const QString& text) {
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item || is_group(item)) return;
    item->setData(0, kLeafRole, text);
    leaf_editor_->load(node_of(item));
    _show_leaf(item);
    _on_change();
}

// The opposite direction to _on_leaf_edited: the text field is refreshed, while the widgets that
// sent the change are not reloaded.
void ConditionTreeDialog::_on_leaf_widgets(const Json& leaf) {
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item || is_group(item)) return;
    const QString text = QString::fromStdString(leaf.dump());
    item->setData(0, kLeafRole, text);
    leaf_edit_->setText(text);
    _show_leaf(item);
    _on_change();
}

// The selected leaf's words in the tree and, below its inputs, why it is refused.
void ConditionTreeDialog::_show_leaf(QTreeWidgetItem* item) {
    if (!item || is_group(item)) {
        leaf_editor_->set_reason({});
        return;
    }
    // Only this leaf is checked, so its reason carries no "all[2]: " position, unlike the one for
    // the whole tree in reason_.
    leaf_editor_->set_reason(QString::fromStdString(refusal(node_of(item), leaves_)));
    item->setText(0, condition_leaf_words(item->data(0, kLeafRole).toString(), leaves_));
}

// Runs after any row insertion, so adding or moving an item with the buttons also leads here, in
// addition to their own _on_change.
void ConditionTreeDialog::_after_drop() {
    tree_->expandAll();
    _on_change();
}

void ConditionTreeDialog::_on_kind_chosen(int index) {
    QTreeWidgetItem* item = tree_->currentItem();
    if (!is_group(item) || index < 0 || index > 2) return;
    // Only the kind changes; the children stay, and the drag flags still fit because the item
    // remains a group.
    item->setData(0, kNodeRole, index);
    item->setText(0, QString::fromLatin1(GROUP_WORDS[index]));
    _on_change();
}

void ConditionTreeDialog::_on_change() {
    std::optional<rules::Condition> condition;
    const std::string why = refusal(tree(), leaves_, &condition);
    reason_->setText(QString::fromStdString(why));
    ok_->setEnabled(condition.has_value());
    if (!condition) {
        // Makes a count still running for the previous tree stale, so it cannot write its result
        // into the emptied label.
        generation_->fetch_add(1);
        count_->setText(QString());
        return;
    }
    _count_matches(std::move(*condition));
}

// On a worker: the folder is listed and every file tested, which may read sizes, dates or content.
void ConditionTreeDialog::_count_matches(rules::Condition condition) {
    // fetch_add returns the old value, hence the + 1: with the counter at 4 this count is number
    // 5, and the next change makes it 6, so number 5 stops. Taken before the folder test, so older
    // counts end even when no new one starts.
    const unsigned mine = generation_->fetch_add(1) + 1;
    if (folder_.empty()) {
        count_->setText(QStringLiteral("No folder is loaded, so no files are counted."));
        return;
    }
    count_->setText(QStringLiteral("counting the files in this folder..."));
    // Detached: the window never waits for a count. Everything the worker reads it owns, and once
    // the count is stale (or the dialog gone) it stops at its next file and posts nothing.
    std::thread([generation = generation_, mine, condition = std::move(condition), folder = folder_,
                 destination = destination_, dialog = QPointer<ConditionTreeDialog>(this)] {
        std::size_t matching = 0, total = 0;
        QString text;
        // An exception leaving a thread's function would end the whole program, so errors become
        // text for the label.
        try {
            const auto files = automation::pass_files(common::to_path(folder));
            // One clock reading serves the whole run, so files tested late are judged against the
            // same moment as the first.
            const rules::TestContext context{rules::Clock::now(), destination};
            for (const auto& path : files) {
                if (generation->load() != mine) return;
                rules::FileFacts facts(path, common::to_utf8(path.filename()));
                if (condition.test(facts, context)) ++matching;
                ++total;
            }
            text = QStringLiteral("matches %1 of %2 files in this folder").arg(matching).arg(total);
        } catch (const std::exception& e) {
            text = QStringLiteral("the folder cannot be listed: %1").arg(QString::fromUtf8(e.what()));
        }
        if (generation->load() != mine) return;
        // Widgets may be touched only on the GUI thread. The number is compared again there
        // because an edit can arrive between posting and running, and the dialog may have been
        // destroyed by then, which the QPointer shows.
        post_to_gui(qApp, [dialog, generation, mine, text] {
            if (dialog && generation->load() == mine) dialog->count_->setText(text);
        });
    }).detach();
}

// Checks the tree again instead of relying on the button's state, since the check after a drop is
// delayed until the event loop runs. result_ is set only here, so cancelling leaves it alone.
void ConditionTreeDialog::_accept() {
    const Json edited = tree();
    if (!refusal(edited, leaves_).empty()) return;
    result_ = edited;
    accept();
}

} // namespace tessaly
