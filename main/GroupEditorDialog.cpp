/*
 * Builds a modal form for one sorting group and turns it into a JSON object with name,
 * destination, criteria and, once set, a condition tree. The constructor lays out the form, then
 * fills it from an existing group or adds one fresh criterion row. Choosing a field rebuilds that
 * row's operators and value boxes and records their layout in the row's kind. Loading and reading
 * back both branch on kind, so a new kind has to be handled in all three places. Saving checks
 * name and destination, collects the rows and leaves the object in result_ before accepting.
 */
#include "main/GroupEditorDialog.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/text.hpp"
#include "back_function/sorting/sorting_engine.hpp"
#include "back_function/sorting/group_condition.hpp"
#include "back_function/sorting/sorting_fields.hpp"
#include "main/ConditionTreeDialog.hpp"
#include "main/Dialogs.hpp"
#include "main/Styles.hpp"

namespace tessaly {

using config::Json;

namespace {

QStringList q_list(const std::vector<std::string>& words) {
    QStringList out;
    for (const auto& word : words)
        out << QString::fromStdString(word);
    return out;
}

// The width of `chars` average characters of the widget's font, as a text-sized entry would have.
void set_char_width(QWidget* w, int chars, int extra = 16) {
    // `extra` is added in pixels for what surrounds the text, such as the arrow of a drop-down.
    // With a digit 8 pixels wide, 40 characters and an extra of 30 give 40 * 8 + 30 = 350 pixels.
    w->setFixedWidth(w->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + extra);
}

QString json_to_text(const Json& v) {
    // Strings are taken out directly because dump() would put quotes around them. Lists and
    // objects, which have no single value to show, end up as their JSON text.
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_number() || v.is_null() || v.is_boolean()) return QString::fromStdString(sorting::value_text(v));
    return QString::fromStdString(v.dump());
}

// A drop-down that accepts typing and keeps exactly what was typed: its entries are suggestions
// to pick, never completions (Qt's own completer fills in the first entry that starts with the
// typed text, ignoring case, and Return then selects it).
QComboBox* make_typed_combo(QWidget* parent, const QString& object_name, const QStringList& entries) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(object_name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->addItems(entries);
    // Adding entries to an empty box selects the first one. Without this reset a new row would
    // start with a suggestion nobody picked, and criteria_from_rows would save it as the value.
    combo->setCurrentIndex(-1);
    combo->setCurrentText(QString());
    return combo;
}

// Lets a box that is not editable show a stored word it does not offer, such as a field absent
// from the current records. setCurrentText would leave such a box unchanged, and the next save
// would then write another word than the one loaded. The match is exact and case-sensitive, so
// "mb" is added beside "MB".
void select_or_add(QComboBox* combo, const QString& text) {
    int index = combo->findText(text);
    if (index < 0) {
        combo->addItem(text);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

} // namespace

// The record list is kept as a pointer and read again each time a value box is built, so it must
// outlive the dialog. It may be null: then only the fixed fields are offered and no values are
// suggested.
GroupEditorDialog::GroupEditorDialog(QWidget* parent, QStringList folders,
                                     const std::vector<sorting::Record>* file_data_list,
                                     std::optional<Json> group_to_edit, std::optional<QString> root)
    : QDialog(parent), available_folders_(std::move(folders)), root_path_(std::move(root)),
      file_data_list_(file_data_list) {
    setWindowTitle(QStringLiteral("Group Editor"));
    setObjectName(QStringLiteral("GroupEditorDialog"));
    setModal(true);
    setWindowModality(Qt::ApplicationModal);

    // Fields: the four that need no files, then every other key of the records, by character code.
    available_criteria_ = q_list(sorting::first_fields());
    if (file_data_list_) {
        // The set merges the keys of all records, since one record may hold keys that another
        // lacks.
        std::set<std::string> keys;
        for (const auto& record : *file_data_list_)
            if (record.is_object())
                for (const auto& [key, value] : record.items())
                    keys.insert(key);
        for (const auto& skip : sorting::fields_never_offered())
            keys.erase(skip);
        for (const auto& key : keys)
            available_criteria_ << QString::fromStdString(key);
    }

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Group Name:"), this), 0, 0);
    name_edit_ = new QLineEdit(this);
    name_edit_->setObjectName(QStringLiteral("nameEdit"));
    set_char_width(name_edit_, 40);
    grid->addWidget(name_edit_, 0, 1, 1, 2, Qt::AlignLeft);

    grid->addWidget(new QLabel(QStringLiteral("Destination:"), this), 1, 0);
    destination_ = make_typed_combo(this, QStringLiteral("destinationCombo"), available_folders_);
    set_char_width(destination_, 40, 30);
    grid->addWidget(destination_, 1, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
    browse->setObjectName(QStringLiteral("browseButton"));
    grid->addWidget(browse, 1, 2);

    auto* criteria_label = new QLabel(QStringLiteral("Criteria:"), this);
    QFont bold(QStringLiteral("Sans Serif"), 10);
    bold.setBold(true);
    criteria_label->setFont(bold);
    grid->addWidget(criteria_label, 2, 0, 1, 3);

    auto* rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("criteriaRows"));
    rows_layout_ = new QVBoxLayout(rows);
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(rows, 3, 0, 1, 3);

    auto* add = new QPushButton(QStringLiteral("+ Add Criterion"), this);
    add->setObjectName(QStringLiteral("addCriterionButton"));
    grid->addWidget(add, 4, 0, 1, 2, Qt::AlignLeft);
    conditions_button_ = new QPushButton(QStringLiteral("Conditions..."), this);
    conditions_button_->setObjectName(QStringLiteral("conditionsButton"));
    conditions_button_->setToolTip(QStringLiteral("A tree of all/any/none groups; when set, it takes the files "
                                                  "instead of the criteria above"));
    grid->addWidget(conditions_button_, 4, 2, Qt::AlignRight);
    connect(conditions_button_, &QPushButton::clicked, this, &GroupEditorDialog::_open_conditions_dialog);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("saveButton"));
    styles::use_red_button(save);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    grid->addLayout(buttons, 5, 0, 1, 3);
    // The empty row below the buttons takes any spare height, so the form stays together at the
    // top when the window grows.
    grid->setRowStretch(6, 1);
    // Return in any box saves, as a dialog's Return does; it never opens the folder chooser, which
    // as the first button would otherwise be the default. A focused button still takes Return.
    for (QPushButton* b : {browse, add, cancel})
        b->setAutoDefault(false);
    save->setDefault(true);

    connect(browse, &QPushButton::clicked, this, &GroupEditorDialog::_browse_destination);
    // The lambda drops the bool that clicked carries, so add_criterion_row gets its default field.
    connect(add, &QPushButton::clicked, this, [this] { add_criterion_row(); });
    connect(cancel, &QPushButton::clicked, this, &GroupEditorDialog::reject);
    connect(save, &QPushButton::clicked, this, &GroupEditorDialog::_on_save);

    // Comes last because loading writes into the name, destination and conditions widgets, and
    // both branches add rows to rows_layout_ using the finished field list. A group that is not a
    // JSON object is treated like a new one.
    if (group_to_edit && group_to_edit->is_object())
        _load_group_data(*group_to_edit);
    else
        add_criterion_row();
}

GroupEditorDialog::~GroupEditorDialog() = default;

QStringList GroupEditorDialog::operators_for(const QString& field) {
    return q_list(sorting::operators_for(field.toStdString()));
}

QString GroupEditorDialog::default_operator(const QString& field) {
    return QString::fromStdString(sorting::default_operator(field.toStdString()));
}

QStringList GroupEditorDialog::_get_unique_values_for_field(const QString& field) const {
    // The set also removes duplicates: records with "png", "jpg" and "png" give "jpg", "png".
    // Sorting works on text, so "10" comes before "9". Records that lack the field or hold null
    // add nothing, and an empty result is what _build_value_area uses to choose its fallback.
    std::set<std::string> values; // byte order of UTF-8 is character-code order
    if (file_data_list_) {
        const std::string key = field.toStdString();
        for (const auto& record : *file_data_list_) {
            if (!record.is_object()) continue;
            const auto it = record.find(key);
            if (it == record.end() || it->is_null()) continue;
            values.insert(sorting::value_text(*it));
        }
    }
    QStringList out;
    for (const auto& v : values)
        out << QString::fromStdString(v);
    return out;
}

// The returned pointer stays owned by criteria_rows_ and is valid until remove_criterion_row
// erases it. The rows are held through unique_ptr, so a growing vector does not move the struct
// that the lambdas below have captured.
GroupEditorDialog::CriterionRow* GroupEditorDialog::add_criterion_row(const QString& field) {
    auto row = std::make_unique<CriterionRow>();
    CriterionRow* r = row.get();
    r->row = new QWidget(rows_layout_->parentWidget());
    r->row->setObjectName(QStringLiteral("criterionRow"));
    auto* layout = new QHBoxLayout(r->row);
    layout->setContentsMargins(0, 0, 0, 0);
    r->field = new QComboBox(r->row);
    r->field->setObjectName(QStringLiteral("fieldCombo"));
    r->field->addItems(available_criteria_);
    set_char_width(r->field, 15, 30);
    r->op = new QComboBox(r->row);
    r->op->setObjectName(QStringLiteral("operatorCombo"));
    set_char_width(r->op, 10, 30);
    r->value_area = new QWidget(r->row);
    r->value_area->setObjectName(QStringLiteral("valueArea"));
    new QHBoxLayout(r->value_area);
    r->value_area->layout()->setContentsMargins(0, 0, 0, 0);
    auto* remove = new QPushButton(QStringLiteral("-"), r->row);
    remove->setObjectName(QStringLiteral("removeButton"));
    set_char_width(remove, 2, 14);
    layout->addWidget(r->field);
    layout->addWidget(r->op);
    layout->addWidget(r->value_area, 1);
    layout->addWidget(remove);
    rows_layout_->addWidget(r->row);
    criteria_rows_.push_back(std::move(row));

    // The field is selected and its value area built before the signal is connected. With the
    // connection made first, selecting the field could build the same area twice.
    select_or_add(r->field, field);
    _build_value_area(r, field);
    connect(r->field, &QComboBox::currentTextChanged, this,
            [this, r](const QString& f) { _build_value_area(r, f); });
    connect(remove, &QPushButton::clicked, this, [this, r] { remove_criterion_row(r); });
    return r;
}

// The call normally comes from the clicked signal of a button inside this very row, so the widgets
// are deleted later, once that signal has been handled, and hidden to vanish at once. The struct
// itself is freed by the erase, after which `row` must not be used.
void GroupEditorDialog::remove_criterion_row(CriterionRow* row) {
    const auto it = std::find_if(criteria_rows_.begin(), criteria_rows_.end(),
                                 [row](const auto& p) { return p.get() == row; });
    if (it == criteria_rows_.end()) return;
    (*it)->row->deleteLater();
    (*it)->row->hide();
    criteria_rows_.erase(it);
}

void GroupEditorDialog::_build_value_area(CriterionRow* r, const QString& field) {
    auto* layout = static_cast<QHBoxLayout*>(r->value_area->layout());
    // Taking an item out of a layout does not delete its widget, hence the two deletes. A stretch
    // has no widget, and deleting the null pointer it returns does nothing.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // These pointed at the boxes just deleted. Only those of the new layout are set again below,
    // and later code tells a drop-down from a plain box by whether `choice` is null.
    r->choice = nullptr;
    r->text = nullptr;
    r->unit = nullptr;
    r->day = r->month = r->year = nullptr;

    // Signals stay blocked so that emptying and refilling the list is not reported as a series of
    // operator changes.
    r->op->blockSignals(true);
    r->op->clear();
    r->op->addItems(operators_for(field));
    // The operator box is not editable, so a default that is missing from the list would leave the
    // first operator selected.
    r->op->setCurrentText(default_operator(field));
    r->op->blockSignals(false);

    const auto make_edit = [&](const char* name) {
        auto* e = new QLineEdit(r->value_area);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    const sorting::ValueInput input = sorting::value_input(field.toStdString());
    if (input == sorting::ValueInput::Choice) {
        r->kind = "choice";
        QStringList values = _get_unique_values_for_field(field);
        // Without known values there is still one entry to pick. The box starts empty all the
        // same, so "None" is saved only when it is picked or typed.
        if (values.isEmpty()) values << QStringLiteral("None");
        r->choice = make_typed_combo(r->value_area, QStringLiteral("valueCombo"), values);
        set_char_width(r->choice, 10, 30);
        layout->addWidget(r->choice);
        layout->addStretch(1);
    } else if (input == sorting::ValueInput::Size) {
        r->kind = "size";
        r->text = make_edit("sizeNumber");
        set_char_width(r->text, 6);
        r->unit = new QComboBox(r->value_area);
        r->unit->setObjectName(QStringLiteral("sizeUnit"));
        r->unit->addItems(q_list(sorting::size_units()));
        r->unit->setCurrentText(QStringLiteral("MB"));
        set_char_width(r->unit, 4, 30);
        layout->addWidget(r->text);
        layout->addWidget(r->unit);
        layout->addStretch(1);
    } else if (input == sorting::ValueInput::Date) {
        r->kind = "date";
        r->day = make_edit("dayEdit");
        r->month = make_edit("monthEdit");
        r->year = make_edit("yearEdit");
        set_char_width(r->day, 5);
        set_char_width(r->month, 5);
        set_char_width(r->year, 10);
        layout->addWidget(r->day);
        layout->addWidget(new QLabel(QStringLiteral("-"), r->value_area));
        layout->addWidget(r->month);
        layout->addWidget(new QLabel(QStringLiteral("-"), r->value_area));
        layout->addWidget(r->year);
        layout->addStretch(1);
    } else if (input == sorting::ValueInput::Text) {
        r->kind = "text";
        r->text = make_edit("valueEdit");
        layout->addWidget(r->text, 1);
    } else {
        // Any other field gets a drop-down when the records hold values for it and a plain box
        // when they hold none. The same field can therefore have a different kind from one dialog
        // to the next, which is why loading goes by `kind` and not by the field's name.
        const QStringList values = _get_unique_values_for_field(field);
        if (values.isEmpty()) {
            r->kind = "text";
            r->text = make_edit("valueEdit");
            layout->addWidget(r->text, 1);
        } else {
            r->kind = "choice";
            r->choice = make_typed_combo(r->value_area, QStringLiteral("valueCombo"), values);
            set_char_width(r->choice, 15, 30);
            layout->addWidget(r->choice);
            layout->addStretch(1);
        }
    }
}

void GroupEditorDialog::_load_group_data(const Json& group) {
    const auto text_of = [&](const char* key) {
        const auto it = group.find(key);
        return it != group.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                    : QString();
    };
    name_edit_->setText(text_of("name"));
    // Read before the criteria, whose absence ends this method early, so a group that has only a
    // tree still keeps it. The tree is stored unchanged and written back on save even if the
    // conditions dialog is not opened.
    if (const auto tree = group.find(sorting::GROUP_CONDITIONS_KEY); tree != group.end()) {
        conditions_ = *tree;
        conditions_button_->setText(QStringLiteral("Conditions (set)..."));
    }
    destination_->setCurrentText(text_of("destination"));
    const auto crit_it = group.find("criteria");
    // Such a group opens without any criterion row, as the constructor adds a fresh one only when
    // it has no group to load.
    if (crit_it == group.end() || !crit_it->is_array()) return;
    for (const auto& criterion : *crit_it) {
        if (!criterion.is_object()) continue;
        common::print_line("Loading criterion: " + criterion.dump());
        // Indexing a const Json object with a key it lacks is undefined behaviour, so contains()
        // is asked first, here and for the operator and value below.
        QString field = criterion.contains("field") && criterion["field"].is_string()
                            ? QString::fromStdString(criterion["field"].get<std::string>())
                            : QStringLiteral("Extension");
        if (field == "Created (Days)") field = QStringLiteral("Created"); // the field name of older profiles
        // The row must exist before its operator and value are filled in: building it sets `kind`,
        // creates the matching boxes and selects the default operator, which the stored one then
        // replaces.
        CriterionRow* r = add_criterion_row(field);
        const QString op = criterion.contains("operator") && criterion["operator"].is_string()
                               ? QString::fromStdString(criterion["operator"].get<std::string>())
                               : QStringLiteral("equals");
        select_or_add(r->op, op);
        const Json value = criterion.contains("value") ? criterion["value"] : Json("");
        if (r->kind == "size") {
            // A stored [5, "KB"] puts 5 in the number box and selects KB. Any other shape goes
            // into the number box as text, and the unit keeps the one preselected for a new row.
            if (value.is_array() && value.size() == 2) {
                r->text->setText(json_to_text(value[0]));
                select_or_add(r->unit, json_to_text(value[1]));
            } else {
                r->text->setText(json_to_text(value));
            }
        } else if (r->kind == "date") {
            common::print_line("Date value: " + value.dump());
            if (value.is_array() && value.size() == 3) {
                r->day->setText(json_to_text(value[0]));
                r->month->setText(json_to_text(value[1]));
                r->year->setText(json_to_text(value[2]));
            } else {
                // A date that is not a list of three lands whole in the day box. Stored as "30",
                // it is collected on save as ["30", "", ""] unless the other boxes are filled in.
                r->day->setText(json_to_text(value));
            }
        } else if (r->choice) {
            r->choice->setCurrentText(json_to_text(value));
        } else if (r->text) {
            r->text->setText(json_to_text(value));
        }
    }
}

void GroupEditorDialog::_browse_destination() {
    const auto folder = dialogs::choose_folder(this, QStringLiteral("Select Destination Folder"));
    // When no folder comes back, the destination typed so far is kept.
    if (folder && !folder->isEmpty()) destination_->setCurrentText(*folder);
}

void GroupEditorDialog::_on_save() {
    const QString name = name_edit_->text().trimmed();
    const QString destination = destination_->currentText().trimmed();
    // Both are checked after trimming, so a name of spaces counts as empty. Returning without
    // accept() keeps the dialog open with everything still typed in, and result_ is not touched.
    if (name.isEmpty() || destination.isEmpty()) {
        dialogs::warning(this, QStringLiteral("Input Error"),
                         QStringLiteral("Group Name and Destination cannot be empty."));
        return;
    }
    std::string stored = destination.toStdString();
    // A folder of the structure is relative to the output root; a full path stays as it is.
    if (root_path_ && !common::to_path(stored).is_absolute())
        stored = sorting::join_path(root_path_->toStdString(), stored);

    // Must be set before accept() closes the dialog, so that the caller finds it there. An empty
    // criteria list is stored as an empty array and does not stop the save.
    result_ = Json{{"name", name.toStdString()}, {"destination", stored}, {"criteria", criteria_from_rows()}};
    // The tree is added beside the criteria, not in their place, so the rows are still there when
    // the group is edited again.
    if (conditions_) (*result_)[sorting::GROUP_CONDITIONS_KEY] = *conditions_;
    accept();
}

void GroupEditorDialog::_open_conditions_dialog() {
    // A group without a tree starts from its criteria rows, which all must hold.
    const Json start = conditions_ ? *conditions_ : Json{{"all", criteria_from_rows()}};
    ConditionTreeDialog dialog(this, start, count_folder_.toStdString(), sorting::sorting_leaves(),
                               sorting::sorting_criterion(), destination_->currentText().trimmed().toStdString());
    // Cancelling leaves the earlier tree, or the absence of one, as it was. Once a tree is stored,
    // the next opening starts from it, so later edits to the criteria rows no longer reach it.
    if (dialog.exec() != QDialog::Accepted || !dialog.result()) return;
    conditions_ = *dialog.result();
    conditions_button_->setText(QStringLiteral("Conditions (set)..."));
}

// Reads the rows in the order they were added and skips the incomplete ones without a message. It
// changes nothing, so it serves both the final save and the starting tree of the conditions
// dialog.
Json GroupEditorDialog::criteria_from_rows() const {
    Json criteria = Json::array();
    for (const auto& r : criteria_rows_) {
        const std::string field = r->field->currentText().toStdString();
        const std::string op = r->op->currentText().toStdString();
        Json value;
        if (r->kind == "size") {
            const auto number = common::parse_decimal(r->text->text().toStdString());
            if (!number) continue; // a number that does not read drops the row
            value = Json::array({*number, r->unit->currentText().toStdString()});
        } else if (r->kind == "date") {
            // The three parts are kept as typed, as strings and without a check: 1, 2 and 2024
            // become ["1", "2", "2024"]. Empty date boxes do not drop the row, unlike an empty
            // value in the branch below.
            value = Json::array({r->day->text().toStdString(), r->month->text().toStdString(),
                                 r->year->text().toStdString()});
        } else {
            // For the remaining kinds _build_value_area has set exactly one of the two pointers,
            // so the other is not null when `choice` is. The text is not trimmed; a single space
            // counts as a value.
            const std::string text = (r->choice ? r->choice->currentText() : r->text->text()).toStdString();
            if (text.empty()) continue;
            value = text;
        }
        if (field.empty() || op.empty()) continue;
        criteria.push_back(Json{{"field", field}, {"operator", op}, {"value", std::move(value)}});
    }
    return criteria;
}

} // namespace tessaly
