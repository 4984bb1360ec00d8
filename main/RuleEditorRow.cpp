/*
 * Lets the user edit one automation rule in a row of inputs. The inputs are filled from rule_
 * once; after that each user edit is written back to rule_ and followed by changed(). The widgets
 * right of the action box depend on the action, so they are torn down and rebuilt whenever the
 * action or the rename template changes. A condition tree set through its dialog takes the place
 * of the row's own criterion, operation and value, which are then greyed out.
 */
#include "main/RuleEditorRow.hpp"

#include <algorithm>

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "back_function/automation/pass_rules.hpp"
#include "main/ConditionTreeDialog.hpp"
#include "main/Dialogs.hpp"
#include "main/RenameTemplateDialog.hpp"

namespace tessaly {
using config::Json;

RuleEditorRow::RuleEditorRow(QWidget* parent, automation::Rule rule, std::size_t index, std::string folder)
    : QWidget(parent), rule_(std::move(rule)), index_(index), folder_(std::move(folder)) {
    setObjectName(QStringLiteral("ruleRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(5);

    criterion_box_ =
        selector(automation::RULE_CRITERIA, rule_.criterion(), QStringLiteral("criterionSelector"));
    operation_box_ =
        selector(automation::RULE_OPERATIONS, rule_.operation(), QStringLiteral("operationSelector"));
    value_entry_ = new QLineEdit(QString::fromStdString(rule_.value()), this);
    value_entry_->setObjectName(QStringLiteral("valueEntry"));
    // Room for about six characters plus 12 pixels: with a 7 pixel average that is 54, so the
    // entry stays usable when the row is squeezed.
    value_entry_->setMinimumWidth(value_entry_->fontMetrics().averageCharWidth() * 6 + 12);
    action_box_ = selector(automation::RULE_ACTIONS, rule_.action(), QStringLiteral("actionSelector"));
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
    conditions_button_ = new QPushButton(QStringLiteral("Conditions..."), this);
    conditions_button_->setObjectName(QStringLiteral("conditionsButton"));
    layout->addWidget(conditions_button_);
    layout->addWidget(action_box_);
    layout->addWidget(details_area_, 2);
    layout->addWidget(remove);

    // activated and textEdited fire on user input only, so filling the widgets from code neither
    // writes to the rule nor emits changed().
    connect(criterion_box_, &QComboBox::activated, this, &RuleEditorRow::_on_change);
    connect(operation_box_, &QComboBox::activated, this, &RuleEditorRow::_on_change);
    connect(value_entry_, &QLineEdit::textEdited, this, &RuleEditorRow::_on_change);
    connect(action_box_, &QComboBox::activated, this, &RuleEditorRow::_on_action_change);
    connect(remove, &QPushButton::clicked, this, &RuleEditorRow::_delete_self);
    connect(conditions_button_, &QPushButton::clicked, this, &RuleEditorRow::_open_conditions_dialog);
    // Both calls read widgets made above, so they must stay at the end of the constructor.
    _show_tree_state();
    _update_details_widget();
}

// N is deduced from the array itself, so choices must be passed as a real array and not as a
// pointer.
template <std::size_t N>
QComboBox* RuleEditorRow::selector(const char* const (&choices)[N], const std::string& current_text,
                                   const QString& name) {
    auto* box = new QComboBox(this);
    box->setObjectName(name);
    for (const char* choice : choices)
        box->addItem(QString::fromUtf8(choice));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A value written by hand that is not a choice is shown as it is, and kept.
    const QString current = QString::fromStdString(current_text);
    // The match is exact and case-sensitive: "move" would be added after the built-in choices
    // although "Move" is there, and an empty text gets an empty item. Without the added item the
    // box would stay on its first choice, and the next edit would write that choice into the rule.
    if (box->findText(current) < 0) box->addItem(current);
    box->setCurrentText(current);
    return box;
}

// Whichever input changed, all four are written, so the first edit also stores the texts the other
// three merely showed.
void RuleEditorRow::_on_change() {
    rule_.set_criterion(criterion_box_->currentText().toStdString());
    rule_.set_operation(operation_box_->currentText().toStdString());
    rule_.set_value(value_entry_->text().toStdString());
    rule_.set_action(action_box_->currentText().toStdString());
    Q_EMIT changed();
}

// The rule gets its new action before its details are read for the rebuild; _on_change then emits
// the one changed() for the whole step.
void RuleEditorRow::_on_action_change() {
    rule_.set_action(action_box_->currentText().toStdString());
    _update_details_widget();
    _on_change();
}

// Empties the details area and fills it for the current action: folder entry, browse button and
// clash policy for Move and Copy, a template button for Rename, nothing for other actions.
void RuleEditorRow::_update_details_widget() {
    while (auto* item = details_layout_->takeAt(0)) {
        if (auto* w = item->widget()) {
            // The template button may be the sender of this rebuild, so it goes once its signal returned.
            w->hide();
            // Taking the widget out of the area at once means a lookup by object name finds only
            // its replacement, although the old one lives a little longer.
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands over the layout item but not its widget, so each is freed separately.
        delete item;
    }
    // The old entry is on its way out; _browse_move tests this pointer before using it.
    move_entry_ = nullptr;
    const QString action = action_box_->currentText();
    const Json& details = rule_.details();
    if (action == QLatin1String("Move") || action == QLatin1String("Copy")) {
        move_entry_ = new QLineEdit(details_area_);
        move_entry_->setObjectName(QStringLiteral("moveEntry"));
        move_entry_->setPlaceholderText(QStringLiteral("destination folder"));
        move_entry_->setMinimumWidth(move_entry_->fontMetrics().averageCharWidth() * 8);
        // Details can also hold a rename template, which is an array; the entry then starts blank.
        if (details.is_string()) move_entry_->setText(QString::fromStdString(details.get<std::string>()));
        // A destination typed by hand is stored like a picked one.
        connect(move_entry_, &QLineEdit::textEdited, this, [this](const QString& text) {
            rule_.set_destination(text.toStdString());
            Q_EMIT changed();
        });
        auto* browse = new QPushButton(QStringLiteral("..."), details_area_);
        browse->setObjectName(QStringLiteral("browseButton"));
        browse->setFixedWidth(browse->fontMetrics().averageCharWidth() * 2 + 16);
        connect(browse, &QPushButton::clicked, this, &RuleEditorRow::_browse_move);
        // Only a rule that names its policy stores one; the default needs no key.
        auto* clash = new QComboBox(details_area_);
        clash->setObjectName(QStringLiteral("nameClashSelector"));
        clash->setToolTip(QStringLiteral("When the destination already has the name"));
        for (const char* policy : automation::RULE_NAME_CLASHES)
            clash->addItem(QStringLiteral("if taken: %1").arg(QString::fromUtf8(policy)), QString::fromUtf8(policy));
        // findData gives -1 when the rule's policy is not in the list, and max turns that into 0,
        // so the first policy is shown without being stored.
        clash->setCurrentIndex(std::max(0, clash->findData(QString::fromStdString(rule_.name_clash()))));
        connect(clash, &QComboBox::activated, this, [this, clash] {
            rule_.set_name_clash(clash->currentData().toString().toStdString());
            Q_EMIT changed();
        });
        details_layout_->addWidget(move_entry_, 1);
        details_layout_->addWidget(browse);
        details_layout_->addWidget(clash);
    } else if (action == QLatin1String("Rename")) {
        auto* button = new QPushButton(QStringLiteral("Template..."), details_area_);
        button->setObjectName(QStringLiteral("templateButton"));
        // Only a template with at least one field has an example name to show.
        if (details.is_array() && !details.empty())
            button->setToolTip(QStringLiteral("Example: %1").arg(RenameTemplateDialog::example_name(details)));
        connect(button, &QPushButton::clicked, this, &RuleEditorRow::_open_template_dialog);
        details_layout_->addWidget(button, 1);
    }
}

void RuleEditorRow::_browse_move() {
    const auto folder = dialogs::choose_folder(this, QStringLiteral("Select Destination Folder"));
    if (!folder) return;
    // setText does not emit textEdited, so the picked folder has to be stored and reported here as
    // well.
    if (move_entry_) move_entry_->setText(*folder);
    rule_.set_destination(folder->toStdString());
    Q_EMIT changed();
}

void RuleEditorRow::_open_template_dialog() {
    RenameTemplateDialog dialog(this, rule_.details(), rule_.record());
    dialog.exec();
    // The dialog's result decides, not the code exec returns; an empty template never replaces the
    // stored one.
    if (dialog.result() && dialog.result()->is_array() && !dialog.result()->empty()) {
        rule_.set_template(*dialog.result());
        // Rebuilding renews the example in the button's tooltip.
        _update_details_widget();
        Q_EMIT changed();
    }
}

// A rule with a tree is tested by the tree alone, so its own criterion is shown but not offered.
void RuleEditorRow::_show_tree_state() {
    const bool tree = !rule_.conditions().is_null();
    for (QWidget* w : {static_cast<QWidget*>(criterion_box_), static_cast<QWidget*>(operation_box_),
                       static_cast<QWidget*>(value_entry_)})
        w->setEnabled(!tree);
    const Json& conditions = rule_.conditions();
    // The button names the tree's first key: {"all": [...]} gives "Conditions (all)...". An empty
    // object still counts as a tree above, but has no name to show.
    const bool named = conditions.is_object() && !conditions.empty();
    conditions_button_->setText(named ? QStringLiteral("Conditions (%1)...")
                                            .arg(QString::fromStdString(conditions.begin().key()))
                                      : QStringLiteral("Conditions..."));
}

void RuleEditorRow::_open_conditions_dialog() {
    // A rule without a tree starts from its own criterion.
    Json start = rule_.conditions();
    if (start.is_null()) {
        Json own = Json::object();
        for (const char* key : {"criteria", "Operation", "Value"})
            own[key] = rule_.text(key);
        // The dialog opens on {"all": [own]}, a group with the row's single test in it. This is a
        // local copy, so cancelling leaves the rule without a tree.
        start = Json{{"all", Json::array({own})}};
    }
    // Only for Move and Copy are the details a folder; other actions pass an empty destination.
    const std::string destination =
        rule_.action() == "Move" || rule_.action() == "Copy" ? rule_.text("Details") : std::string();
    ConditionTreeDialog dialog(this, start, folder_, automation::automation_leaves(), automation::automation_criterion(),
                               destination);
    if (dialog.exec() != QDialog::Accepted || !dialog.result()) return;
    rule_.set_conditions(*dialog.result());
    _show_tree_state();
    Q_EMIT changed();
}

// The row only asks: neither the rule nor the widget is removed here, that is up to the receiver.
void RuleEditorRow::_delete_self() {
    Q_EMIT delete_requested(rule_.record());
}

} // namespace tessaly
