/*
 * Edits an ordered chain of name transforms and the word for the counter order. Each transform is
 * a JSON record kept in `records_` and shown as one line of text in `list_`; the two run in
 * parallel, so row n of the list describes record n, and whatever adds, moves or removes a row
 * does the same to the record. Adding and editing go through a modal dialog that works on its own
 * copy and hands it back only after the renaming code has accepted it. Edits by the user end in
 * `changed()`, while loading a whole chain stays silent.
 */
#include "main/renaming/RenamingTransformsBox.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "back_function/renaming/name_transforms.hpp"
#include "main/shell/Dialogs.hpp"

namespace tessaly {
using config::Json;

namespace {

// `type` is the word stored in a record and tested by the dialog and by `describe`; `label` is
// only shown. A new kind needs an entry here and a branch in both places.
struct KindName {
    const char* type;
    const char* label;
};
constexpr KindName KINDS[] = {{"replace", "Find and replace"}, {"case", "Letter case"},
                              {"remove", "Remove characters"}, {"insert", "Insert text"},
                              {"spaces", "Trim spaces"},       {"safe", "Safe on every system"}};
struct OrderName {
    const char* word;
    const char* label;
};
// The words are the combo box's item data, which `order()` returns and `set_chain` looks up. The
// first entry is also the fallback for a word not listed here, so its place matters.
constexpr OrderName ORDERS[] = {{"", "Folder order"},
                                {"name", "Name"},
                                {"natural", "Natural (2 before 10)"},
                                {"modified", "Modified"},
                                {"media-date", "Media date"},
                                {"size", "Size"}};
// These words are both shown and stored, so changing one changes what goes into the records.
// "keep" stands first and is what a combo box stays on when a record holds an unlisted word.
const QStringList CASES{QStringLiteral("keep"), QStringLiteral("lower"), QStringLiteral("upper"),
                        QStringLiteral("title"), QStringLiteral("sentence")};

QString qtext(const std::string& s) {
    return QString::fromStdString(s);
}

// A missing key and a value of the wrong type both give the fallback, so a malformed record can
// still be shown and edited.
QString text_member(const Json& r, const char* key, const char* fallback = "") {
    return r.contains(key) && r.at(key).is_string() ? qtext(r.at(key).get<std::string>())
                                                    : QString::fromUtf8(fallback);
}
bool flag_member(const Json& r, const char* key, bool fallback) {
    return r.contains(key) && r.at(key).is_boolean() ? r.at(key).get<bool>() : fallback;
}
// Only a JSON integer counts: 3 gives 3, while 2.5, "3" or a missing key gives 0.
int count_member(const Json& r, const char* key) {
    return r.contains(key) && r.at(key).is_number_integer() ? r.at(key).get<int>() : 0;
}

// The inputs of one transform kind in a dialog; `record` is changed on OK.
class TransformDialog : public QDialog {
public:
    // Builds only the inputs the record's type needs, and each one registers a step in `apply_`
    // that writes it back. Since `record_` starts as a full copy, "type" and keys without an input
    // survive an edit. A type matching no branch gets just the buttons.
    TransformDialog(QWidget* parent, const Json& record) : QDialog(parent), record_(record) {
        setObjectName(QStringLiteral("transformDialog"));
        setWindowTitle(QStringLiteral("Transform"));
        auto* form = new QFormLayout(this);
        const std::string type = record.value("type", "");
        if (type == "replace") {
            line(form, "Find:", "find", "findEdit");
            line(form, "Replace with:", "with", "withEdit");
            check(form, "Regular expression ($1 for a group)", "regex", false, "regexBox");
            check(form, "Ignore letter case", "ignore_case", false, "ignoreCaseBox");
            // On unless the record says otherwise; `describe` assumes the same default, and the
            // two must agree or the list would contradict the dialog.
            check(form, "Every match (else the first)", "all", true, "allBox");
        } else if (type == "case") {
            choice(form, "Name:", "name");
            choice(form, "Extension:", "extension");
        } else if (type == "remove" || type == "insert") {
            auto* from = new QComboBox(this);
            from->setObjectName(QStringLiteral("fromChoice"));
            from->addItems({QStringLiteral("start"), QStringLiteral("end")});
            from->setCurrentText(text_member(record, "from", "start"));
            form->addRow(QStringLiteral("Count from the:"), from);
            apply_.push_back([this, from] { record_["from"] = from->currentText().toStdString(); });
            number(form, "Position:", "position");
            if (type == "remove")
                number(form, "Characters:", "count");
            else
                line(form, "Text:", "text", "textEdit");
        } else if (type == "spaces") {
            check(form, "Trim at both ends", "trim", true, "trimBox");
            check(form, "Collapse runs into one", "collapse", true, "collapseBox");
        } else if (type == "safe") {
            line(form, "Replace refused characters with:", "with", "withEdit", "_");
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        form->addRow(buttons);
        // OK goes through the check instead of straight to `accept`, so the dialog stays open when
        // the transform is refused.
        connect(buttons, &QDialogButtonBox::accepted, this, &TransformDialog::accept_if_valid);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }
    const Json& record() const { return record_; }

private:
    // `key` is captured as a bare pointer and read again on OK, so callers must pass a string that
    // outlives the dialog, such as a literal.
    void line(QFormLayout* form, const char* label, const char* key, const char* name,
              const char* fallback = "") {
        auto* edit = new QLineEdit(text_member(record_, key, fallback), this);
        edit->setObjectName(QString::fromUtf8(name));
        form->addRow(QString::fromUtf8(label), edit);
        apply_.push_back([this, edit, key] { record_[key] = edit->text().toStdString(); });
    }
    void check(QFormLayout* form, const char* label, const char* key, bool fallback, const char* name) {
        auto* box = new QCheckBox(QString::fromUtf8(label), this);
        box->setObjectName(QString::fromUtf8(name));
        box->setChecked(flag_member(record_, key, fallback));
        form->addRow(box);
        apply_.push_back([this, box, key] { record_[key] = box->isChecked(); });
    }
    void choice(QFormLayout* form, const char* label, const char* key) {
        auto* box = new QComboBox(this);
        box->addItems(CASES);
        box->setCurrentText(text_member(record_, key, "keep"));
        form->addRow(QString::fromUtf8(label), box);
        apply_.push_back([this, box, key] { record_[key] = box->currentText().toStdString(); });
    }
    void number(QFormLayout* form, const char* label, const char* key) {
        auto* box = new QSpinBox(this);
        // The spin box clamps what it is given: a stored 300 shows as 255 and -4 as 0, and OK then
        // writes the clamped value back.
        box->setRange(0, 255);
        box->setValue(count_member(record_, key));
        form->addRow(QString::fromUtf8(label), box);
        apply_.push_back([this, box, key] { record_[key] = box->value(); });
    }
    // Copies every input into `record_`, then lets the reader of the renaming code judge the
    // result. A refusal puts the old record back but leaves the inputs as typed, so the user can
    // correct them and press OK again.
    void accept_if_valid() {
        const Json before = record_;
        for (const auto& f : apply_)
            f();
        // The reader takes a list of transforms, so the single record is wrapped in an array.
        const auto read = renaming::read_transforms(Json::array({record_}));
        if (!read.error.empty()) {
            record_ = before;
            dialogs::warning(
                this, QStringLiteral("Transform"),
                QStringLiteral("This transform cannot be used: %1.").arg(qtext(read.error.substr(12))));
            return;
        }
        accept();
    }

    Json record_;
    // One step per input, run together on OK. They hold `this` and widgets that are children of
    // the dialog, so they are valid only as long as it lives.
    std::vector<std::function<void()>> apply_;
};

} // namespace

RenamingTransformsBox::RenamingTransformsBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("transformsBox"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("transformsList"));
    layout->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout;
    kind_choice_ = new QComboBox(this);
    kind_choice_->setObjectName(QStringLiteral("transformKindChoice"));
    for (const auto& k : KINDS)
        kind_choice_->addItem(QString::fromUtf8(k.label), QString::fromUtf8(k.type));
    // The column is half a small window wide: the kind's name may be cut, the buttons not.
    kind_choice_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    kind_choice_->setMinimumContentsLength(6);
    buttons->addWidget(kind_choice_, 1);
    const auto button = [&](const char* text, const char* name, const char* tip) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromUtf8(name));
        b->setToolTip(QString::fromUtf8(tip));
        buttons->addWidget(b);
        return b;
    };
    auto* add = button("Add", "addTransformButton", "Add a transform of the chosen kind at the end");
    auto* edit = button("Edit", "editTransformButton", "Edit the selected transform");
    auto* up = button("\u2191", "transformUpButton", "Move the selected transform up");
    auto* down = button("\u2193", "transformDownButton", "Move the selected transform down");
    auto* remove = button("\u2715", "removeTransformButton", "Remove the selected transform");
    // The width follows the font, so the symbols still fit when the font is larger.
    for (auto* narrow : {up, down, remove})
        narrow->setFixedWidth(narrow->fontMetrics().horizontalAdvance(QStringLiteral("MM")) + 12);
    layout->addLayout(buttons);

    auto* order_row = new QHBoxLayout;
    order_row->addWidget(new QLabel(QStringLiteral("Counter order:"), this));
    order_choice_ = new QComboBox(this);
    order_choice_->setObjectName(QStringLiteral("counterOrderChoice"));
    for (const auto& o : ORDERS)
        order_choice_->addItem(QString::fromUtf8(o.label), QString::fromUtf8(o.word));
    order_choice_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    order_choice_->setMinimumContentsLength(8);
    order_row->addWidget(order_choice_, 1);
    layout->addLayout(order_row);

    connect(add, &QPushButton::clicked, this, &RenamingTransformsBox::_add_clicked);
    connect(edit, &QPushButton::clicked, this, &RenamingTransformsBox::_edit_clicked);
    connect(list_, &QListWidget::itemDoubleClicked, this, &RenamingTransformsBox::_edit_clicked);
    connect(up, &QPushButton::clicked, this, [this] { _move_selected(-1); });
    connect(down, &QPushButton::clicked, this, [this] { _move_selected(1); });
    connect(remove, &QPushButton::clicked, this, &RenamingTransformsBox::_remove_selected);
    // Connected after the entries are in, because adding the first one already moves the index
    // from -1 to 0.
    connect(order_choice_, &QComboBox::currentIndexChanged, this, &RenamingTransformsBox::changed);
}

Json RenamingTransformsBox::transforms() const {
    // An explicit array makes an empty chain come out as [] and not as null.
    Json list = Json::array();
    for (const auto& r : records_)
        list.push_back(r);
    return list;
}

std::string RenamingTransformsBox::order() const {
    return order_choice_->currentData().toString().toStdString();
}

// Replaces the whole chain without emitting `changed()`, so a caller that depends on the new state
// must refresh by itself. Anything but an array leaves the list empty.
void RenamingTransformsBox::set_chain(const Json& transforms, const std::string& order) {
    // Blocks this box's own signals, which covers the `changed()` of each `add_transform` as well
    // as the one passed on from the order choice.
    const QSignalBlocker block(this);
    list_->clear();
    records_.clear();
    if (transforms.is_array())
        for (const auto& t : transforms)
            add_transform(t);
    // `findData` gives -1 for a word that is not on offer, and the choice then falls back to entry
    // 0.
    const int index = order_choice_->findData(qtext(order));
    order_choice_->setCurrentIndex(index < 0 ? 0 : index);
}

// The blank item and the record are both appended first because `set_item` writes to an existing
// row in each.
void RenamingTransformsBox::add_transform(const Json& record) {
    list_->addItem(QString());
    records_.push_back(record);
    set_item(list_->count() - 1, record);
    Q_EMIT changed();
}

// Updates text and record together so they cannot drift apart. The row must exist in both;
// emitting `changed()` is left to the caller.
void RenamingTransformsBox::set_item(int row, const Json& record) {
    auto* item = list_->item(row);
    item->setText(describe(record));
    records_[static_cast<std::size_t>(row)] = record;
}

// Absent members are shown with the defaults the dialog uses. A replace record with just find "a"
// and with "b" reads: Replace “a” with “b” (text, all).
QString RenamingTransformsBox::describe(const Json& r) {
    const std::string type = r.is_object() ? r.value("type", "") : "";
    if (type == "replace") {
        QStringList how{flag_member(r, "regex", false) ? QStringLiteral("regular expression")
                                                       : QStringLiteral("text")};
        if (flag_member(r, "ignore_case", false)) how << QStringLiteral("any case");
        how << (flag_member(r, "all", true) ? QStringLiteral("all") : QStringLiteral("first"));
        // One `arg` call with all three strings fills the places in a single pass, so a "%2"
        // within the user's text is left as it is.
        return QStringLiteral("Replace \u201c%1\u201d with \u201c%2\u201d (%3)")
            .arg(text_member(r, "find"), text_member(r, "with"), how.join(QStringLiteral(", ")));
    }
    if (type == "case")
        return QStringLiteral("Case: name %1, extension %2")
            .arg(text_member(r, "name", "keep"), text_member(r, "extension", "keep"));
    if (type == "remove")
        return QStringLiteral("Remove %1 characters at %2 from the %3")
            .arg(count_member(r, "count"))
            .arg(count_member(r, "position"))
            .arg(text_member(r, "from", "start"));
    if (type == "insert")
        return QStringLiteral("Insert \u201c%1\u201d at %2 from the %3")
            .arg(text_member(r, "text"))
            .arg(count_member(r, "position"))
            .arg(text_member(r, "from", "start"));
    if (type == "spaces")
        return QStringLiteral("Spaces: %1%2")
            .arg(flag_member(r, "trim", true) ? QStringLiteral("trim ") : QString(),
                 flag_member(r, "collapse", true) ? QStringLiteral("collapse") : QString());
    if (type == "safe")
        return QStringLiteral("Safe on every system, with \u201c%1\u201d").arg(text_member(r, "with", "_"));
    // Unknown kinds and records that are not objects still get a line, which keeps the rows
    // matched to `records_`.
    return QStringLiteral("Unknown transform \u201c%1\u201d").arg(qtext(type));
}

void RenamingTransformsBox::_add_clicked() {
    // The record holds only its type, so the dialog opens with its defaults. Cancel adds nothing.
    Json record{{"type", kind_choice_->currentData().toString().toStdString()}};
    TransformDialog dialog(this, record);
    if (dialog.exec() != QDialog::Accepted) return;
    add_transform(dialog.record());
    list_->setCurrentRow(list_->count() - 1);
}

// The dialog edits a copy, so Cancel leaves the stored record untouched. Without a selected row
// nothing happens.
void RenamingTransformsBox::_edit_clicked() {
    const int row = list_->currentRow();
    if (row < 0) return;
    TransformDialog dialog(this, records_[static_cast<std::size_t>(row)]);
    if (dialog.exec() != QDialog::Accepted) return;
    set_item(row, dialog.record());
    Q_EMIT changed();
}

// `by` is -1 or 1. Moves past either end, or with nothing selected, are ignored.
void RenamingTransformsBox::_move_selected(int by) {
    const int row = list_->currentRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= list_->count()) return;
    // The item is taken out before it is inserted, so `to` counts in the shortened list: with A B
    // C, moving A down leaves B C, and inserting at 1 gives B A C. Swapping records 0 and 1 gives
    // the same order, which holds only for neighbours.
    list_->insertItem(to, list_->takeItem(row));
    std::swap(records_[static_cast<std::size_t>(row)], records_[static_cast<std::size_t>(to)]);
    // Taking the item out moved the selection, so it is set again; repeated clicks then keep
    // moving the same transform.
    list_->setCurrentRow(to);
    Q_EMIT changed();
}

void RenamingTransformsBox::_remove_selected() {
    const int row = list_->currentRow();
    if (row < 0) return;
    // `takeItem` hands ownership to the caller, so the item must be deleted here.
    delete list_->takeItem(row);
    records_.erase(records_.begin() + row);
    Q_EMIT changed();
}

} // namespace tessaly
