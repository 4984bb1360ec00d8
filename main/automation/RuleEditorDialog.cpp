/*
 * Builds the modal form for one desktop rule and hands the result back as a JSON object. ask()
 * runs the form and waits for it to close; the save button leads to _save_rule(), which puts the
 * rule into rule_ before it accepts the dialog, so an accepted dialog holds four non-empty
 * strings. Cancelling gives no rule. Nothing is written to a configuration here, the caller adds
 * the returned rule to its own list.
 */
#include "main/automation/RuleEditorDialog.hpp"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "back_function/desktop/rule_match.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/shell/Styles.hpp"

namespace tessaly {

namespace {

// A box that is not editable can only return one of its items, or an empty text until the user
// chooses; _save_rule() recognises an unfilled field by that empty text. The parent owns the box.
QComboBox* choice_list(const QStringList& items, bool editable, const QString& name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    box->setEditable(editable);
    // A typed text stays in the edit field alone; with the default policy, pressing Enter would
    // also add it to the drop-down list.
    if (editable) box->setInsertPolicy(QComboBox::NoInsert);
    box->setCurrentIndex(-1); // nothing preselected
    if (editable) box->setEditText(QString());
    return box;
}

} // namespace

RuleEditorDialog::RuleEditorDialog(QWidget* parent, const QStringList& destinations,
                                   const QStringList& criteria)
    : QDialog(parent) {
    setObjectName(QStringLiteral("RuleEditorDialog"));
    setWindowTitle(QStringLiteral("Rule Editor"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* grid = new QGridLayout();
    layout->addLayout(grid);

    criterion_ = choice_list(criteria, false, QStringLiteral("criterionCombo"), this);
    QStringList operators;
    // The words of the table are shown and later stored unchanged, so rewording them for display
    // would also change the saved rules.
    for (const char* word : desktop::RULE_OPERATORS)
        operators << QString::fromUtf8(word);
    operator_ = choice_list(operators, false, QStringLiteral("operatorCombo"), this);
    value_ = new QLineEdit(this);
    value_->setObjectName(QStringLiteral("valueEdit"));
    destination_ = choice_list(destinations, true, QStringLiteral("destinationCombo"), this);
    destination_->setMinimumContentsLength(24);

    auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
    browse->setObjectName(QStringLiteral("browseButton"));
    // Room for eight digits in the button's font plus 24 pixels: with zeros 7 pixels wide that is
    // 80.
    browse->setFixedWidth(browse->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8 + 24);
    connect(browse, &QPushButton::clicked, this, &RuleEditorDialog::_browse_folder);

    const auto add_row = [&](int row, const QString& text, QWidget* field) {
        grid->addWidget(new QLabel(text, this), row, 0);
        grid->addWidget(field, row, 1);
    };
    add_row(0, QStringLiteral("Criterion:"), criterion_);
    add_row(1, QStringLiteral("Operator:"), operator_);
    add_row(2, QStringLiteral("Value:"), value_);
    add_row(3, QStringLiteral("Destination:"), destination_);
    grid->addWidget(browse, 3, 2);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* save = new QPushButton(QStringLiteral("Save Rule"), this);
    save->setObjectName(QStringLiteral("saveRuleButton"));
    // With auto-default off, Enter in a field does not trigger "Save Rule" or "Cancel".
    save->setAutoDefault(false);
    cancel->setAutoDefault(false);
    styles::use_red_button(save);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &RuleEditorDialog::_save_rule);
}

// exec() blocks until the dialog closes, and Escape counts as rejection. The dialog lives on the
// stack, so the rule is copied out before it is destroyed.
std::optional<config::Json> RuleEditorDialog::ask(QWidget* parent, const QStringList& destinations,
                                                  const QStringList& criteria) {
    RuleEditorDialog dialog(parent, destinations, criteria);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.rule();
}

// The chosen path replaces whatever the destination field held; when no folder comes back, the
// text stays as it was.
void RuleEditorDialog::_browse_folder() {
    if (auto folder = dialogs::choose_folder(this, QStringLiteral("Choose destination folder")))
        destination_->setEditText(*folder);
}

// An empty field shows the warning and returns without accepting, so the form stays open with the
// entries already made. The value is stored as a string even when it looks like a number: 10
// becomes "10".
void RuleEditorDialog::_save_rule() {
    const QString criterion = criterion_->currentText();
    const QString op = operator_->currentText();
    const QString value = value_->text();
    const QString destination = destination_->currentText();
    if (criterion.isEmpty() || op.isEmpty() || value.isEmpty() || destination.isEmpty()) {
        dialogs::warning(this, QStringLiteral("Incomplete Rule"),
                         QStringLiteral("Please fill in all four fields."));
        return;
    }
    config::Json rule = config::Json::object();
    rule["criterion"] = criterion.toStdString();
    rule["operator"] = op.toStdString();
    rule["value"] = value.toStdString();
    rule["destination"] = destination.toStdString();
    // ask() reads rule_ once exec() reports acceptance, so it has to be filled before accept().
    rule_ = std::move(rule);
    accept();
}

} // namespace tessaly
