/*
 * Shows one rule record as a row of widgets and writes each edit straight back into that record.
 * Edits of the criterion, operation and value go through _on_change(); a new action first fits
 * "Details" to itself, then rebuilds the details widgets, then takes the same path. The widgets in
 * the details area write "Details" on their own. Each of these paths ends in changed(), while
 * deletion is only requested from outside.
 */
#include "main/RuleEditorRow.hpp"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "main/Dialogs.hpp"
#include "main/RenameTemplateDialog.hpp"

namespace tessaly {
using config::Json;

namespace {

// A missing key and a value that is not a string both give the fallback. The lookup uses find(),
// so reading adds no key to the record.
QString text_member(const Json& rule, const char* key, const QString& fallback) {
    const auto it = rule.find(key);
    if (it == rule.end() || !it->is_string()) return fallback;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// The row keeps a bare pointer and does not own the record: it must not be null, and the record
// must stay at the same address for as long as the row is used.
RuleEditorRow::RuleEditorRow(QWidget* parent, Json* rule) : QWidget(parent), rule_(rule) {
    setObjectName(QStringLiteral("ruleRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(5);

    criterion_box_ = selector({QStringLiteral("Extension"), QStringLiteral("Name"),
                               QStringLiteral("Size (MB)"), QStringLiteral("Created (Days)")},
                              "criteria", QStringLiteral("Extension"), QStringLiteral("criterionSelector"));
    operation_box_ = selector({QStringLiteral("equals"), QStringLiteral("contains"),
                               QStringLiteral("greater than"), QStringLiteral("less than")},
                              "Operation", QStringLiteral("equals"), QStringLiteral("operationSelector"));
    value_entry_ = new QLineEdit(text_member(*rule_, "Value", QString()), this);
    value_entry_->setObjectName(QStringLiteral("valueEntry"));
    value_entry_->setMinimumWidth(value_entry_->fontMetrics().averageCharWidth() * 6 + 12);
    action_box_ = selector({QStringLiteral("Move"), QStringLiteral("Rename"), QStringLiteral("Delete")},
                           "Action", QStringLiteral("Move"), QStringLiteral("actionSelector"));
    details_area_ = new QWidget(this);
    details_area_->setObjectName(QStringLiteral("detailsArea"));
    details_layout_ = new QHBoxLayout(details_area_);
    details_layout_->setContentsMargins(0, 0, 0, 0);
    details_layout_->setSpacing(5);
    auto* remove = new QPushButton(QStringLiteral("Delete"), this);
    remove->setObjectName(QStringLiteral("deleteRuleButton"));

    layout->addWidget(criterion_box_);
    layout->addWidget(operation_box_);
    layout->addWidget(value_entry_, 1);
    layout->addWidget(action_box_);
    layout->addWidget(details_area_, 2);
    layout->addWidget(remove);

    // activated and textEdited fire for user input only, so filling the widgets from code never
    // writes to the record.
    connect(criterion_box_, &QComboBox::activated, this, &RuleEditorRow::_on_change);
    connect(operation_box_, &QComboBox::activated, this, &RuleEditorRow::_on_change);
    connect(value_entry_, &QLineEdit::textEdited, this, &RuleEditorRow::_on_change);
    connect(action_box_, &QComboBox::activated, this, &RuleEditorRow::_on_action_change);
    connect(remove, &QPushButton::clicked, this, &RuleEditorRow::_delete_self);
    // Needs action_box_ and details_layout_, so it comes after both are built.
    _update_details_widget();
}

QComboBox* RuleEditorRow::selector(const QStringList& choices, const char* key, const QString& fallback,
                                   const QString& name) {
    auto* box = new QComboBox(this);
    box->setObjectName(name);
    box->addItems(choices);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A value written by hand that is not a choice is shown as it is, and kept.
    const QString current = text_member(*rule_, key, fallback);
    // findText() matches the exact text and case by default: a stored "move" becomes a fourth
    // entry beside "Move", and the details area then stays empty for it.
    if (box->findText(current) < 0) box->addItem(current);
    box->setCurrentText(current);
    return box;
}

// Writes all four keys whichever widget was edited, so shown fallbacks become stored values: a
// record without "Operation" gets "equals" at the first edit of its value. "Details" is left alone
// here.
void RuleEditorRow::_on_change() {
    (*rule_)["criteria"] = criterion_box_->currentText().toStdString();
    (*rule_)["Operation"] = operation_box_->currentText().toStdString();
    (*rule_)["Value"] = value_entry_->text().toStdString();
    (*rule_)["Action"] = action_box_->currentText().toStdString();
    Q_EMIT changed();
}

void RuleEditorRow::_on_action_change() {
    const QString action = action_box_->currentText();
    // Operator [] adds "Details" as null when the key is absent; the branches below then give it
    // the type the action needs.
    Json& details = (*rule_)["Details"];
    if (action == QLatin1String("Move")) {
        // A string is kept, so choosing Move again does not lose the folder. Going from Move to
        // Rename turns "D:/Photos" into null, and going back to Move gives an empty string.
        if (!details.is_string()) details = "";
    } else if (action == QLatin1String("Rename")) {
        if (!details.is_array()) details = nullptr;
    } else if (action == QLatin1String("Delete")) {
        details = nullptr;
    }
    // The rebuild reads "Details", so it follows the conversion above. _on_change() comes last, so
    // that listeners of changed() see an action and details that belong together.
    _update_details_widget();
    _on_change();
}

void RuleEditorRow::_update_details_widget() {
    // takeAt() hands over the layout item but does not delete the widget it holds, so the two are
    // disposed of separately.
    while (auto* item = details_layout_->takeAt(0)) {
        if (auto* w = item->widget()) {
            // The template button may be the sender of this rebuild, so it goes once its signal returned.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    // The old entry is already due for deletion; the pointer stays null unless the action is Move,
    // and _browse_move() checks it.
    move_entry_ = nullptr;
    const QString action = action_box_->currentText();
    const auto details = rule_->find("Details");
    if (action == QLatin1String("Move")) {
        move_entry_ = new QLineEdit(details_area_);
        move_entry_->setObjectName(QStringLiteral("moveEntry"));
        move_entry_->setPlaceholderText(QStringLiteral("destination folder"));
        move_entry_->setMinimumWidth(move_entry_->fontMetrics().averageCharWidth() * 8);
        if (details != rule_->end() && details->is_string())
            move_entry_->setText(QString::fromStdString(details->get<std::string>()));
        // A destination typed by hand is stored like a picked one.
        connect(move_entry_, &QLineEdit::textEdited, this, [this](const QString& text) {
            (*rule_)["Details"] = text.toStdString();
            Q_EMIT changed();
        });
        auto* browse = new QPushButton(QStringLiteral("..."), details_area_);
        browse->setObjectName(QStringLiteral("browseButton"));
        browse->setFixedWidth(browse->fontMetrics().averageCharWidth() * 2 + 16);
        connect(browse, &QPushButton::clicked, this, &RuleEditorRow::_browse_move);
        details_layout_->addWidget(move_entry_, 1);
        details_layout_->addWidget(browse);
    } else if (action == QLatin1String("Rename")) {
        auto* button = new QPushButton(QStringLiteral("Template..."), details_area_);
        button->setObjectName(QStringLiteral("templateButton"));
        if (details != rule_->end() && details->is_array() && !details->empty())
            button->setToolTip(
                QStringLiteral("Example: %1").arg(RenameTemplateDialog::example_name(*details)));
        connect(button, &QPushButton::clicked, this, &RuleEditorRow::_open_template_dialog);
        details_layout_->addWidget(button, 1);
    }
}

void RuleEditorRow::_browse_move() {
    const auto folder = dialogs::choose_folder(this, QStringLiteral("Select Destination Folder"));
    if (!folder) return;
    // setText() does not emit textEdited, so the record is written and changed() emitted here,
    // once per picked folder.
    if (move_entry_) move_entry_->setText(*folder);
    (*rule_)["Details"] = folder->toStdString();
    Q_EMIT changed();
}

void RuleEditorRow::_open_template_dialog() {
    const auto details = rule_->find("Details");
    // A record without "Details" opens the dialog with a null template.
    RenameTemplateDialog dialog(this, details != rule_->end() ? *details : Json(), *rule_);
    dialog.exec();
    // The dialog's result decides, not the return value of exec(): without a non-empty array the
    // record stays untouched and changed() is not emitted.
    if (dialog.result() && dialog.result()->is_array() && !dialog.result()->empty()) {
        (*rule_)["Details"] = *dialog.result();
        // Rebuilding gives the button a tooltip with the new template's example name.
        _update_details_widget();
        Q_EMIT changed();
    }
}

void RuleEditorRow::_delete_self() {
    // Nothing here may use rule_ after the signal, since a receiver that erases the record leaves
    // the pointer dangling.
    Q_EMIT delete_requested(*rule_);
}

} // namespace tessaly
