/*
 * Edits a file-name template as a row of field columns and shows live what it does to a sample
 * file. Stored records become columns through field_values() and _add_field(), and collect() turns
 * the columns back into records. Each edit reaches update_example(), which runs the template on a
 * sample suited to the rule, runs it again on the result, and decides whether the warning is
 * shown. Done stores the collected records in result_ before closing; Cancel leaves result_ alone.
 */
#include "main/renaming/RenameTemplateDialog.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

#include "back_function/automation/actions.hpp"
#include "back_function/automation/criteria.hpp"
#include "back_function/automation/name_template.hpp"
#include "back_function/common/file_name.hpp"
#include "back_function/common/date_format.hpp"
#include "main/shell/Styles.hpp"

namespace tessaly {
using config::Json;
namespace automation_ns = tessaly::automation;

namespace {

// Tolerates hand-edited JSON: a number is shown as its text, so 2024 becomes "2024", while a
// missing key, null, boolean, array or object gives the fallback.
QString member(const Json& record, const char* key, const QString& fallback) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return fallback;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    if (it->is_number()) return QString::fromStdString(it->dump());
    return fallback;
}

// A field as the dialog shows it. Rename parts written by hand ("type", "value") are shown as the
// field that gives the same text, so opening and closing the dialog keeps the name unchanged.
struct FieldValues {
    QString data, format, separator, if_absent;
};

// Reads two record shapes, and "type" decides which. {"type": "text", "value": "IMG"} becomes a
// Text field with "IMG" in Format and an empty separator, whereas a "data" record without a
// separator gets "-". A type other than original_name or date is treated as text. Since collect()
// writes only the "data" shape, Done converts the old one.
FieldValues field_values(const Json& record) {
    if (record.is_object() && record.contains("type")) {
        const QString type = member(record, "type", QStringLiteral("text"));
        const QString separator = member(record, "separator", QString());
        if (type == QLatin1String("original_name"))
            return {automation_ns::FIELD_ORIGINAL_NAME, QString(), separator, automation_ns::IF_ABSENT_SKIP};
        if (type == QLatin1String("date"))
            return {automation_ns::FIELD_DATE, member(record, "format", QStringLiteral("%Y-%m-%d")),
                    separator, automation_ns::IF_ABSENT_SKIP};
        return {automation_ns::FIELD_TEXT, member(record, "value", QString()), separator,
                automation_ns::IF_ABSENT_SKIP};
    }
    // A record that is not an object is read as an empty one, giving a Date field with an empty
    // format, "-" as separator and the skip choice.
    const Json& r = record.is_object() ? record : Json::object();
    return {member(r, "data", automation_ns::FIELD_DATE), member(r, "format", QString()),
            member(r, "separator", QStringLiteral("-")),
            member(r, "if_absent", automation_ns::IF_ABSENT_SKIP)};
}

QComboBox* choices(const QStringList& items, const QString& current, int width, const QString& name,
                   QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    // A value outside the offered list is added as an extra entry. Otherwise the box would stay on
    // its first item, and Done would silently replace what the template held.
    if (box->findText(current) < 0) box->addItem(current);
    box->setCurrentText(current);
    box->setMinimumContentsLength(width);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

QLineEdit* entry(const QString& text, int width, const QString& name, QWidget* parent) {
    auto* line = new QLineEdit(text, parent);
    line->setObjectName(name);
    // Width is counted in average characters plus 12 pixels: with a 7 pixel average, 14 characters
    // give 110 pixels.
    line->setMinimumWidth(line->fontMetrics().averageCharWidth() * width + 12);
    return line;
}

} // namespace

RenameTemplateDialog::RenameTemplateDialog(QWidget* parent, const Json& details, const Json& rule)
    : QDialog(parent), rule_(rule) {
    setWindowTitle(QStringLiteral("Rename Template Editor"));
    setWindowModality(Qt::ApplicationModal);
    setObjectName(QStringLiteral("RenameTemplateDialog"));
    resize(720, 330);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* strip = new QWidget(scroll);
    strip->setObjectName(QStringLiteral("fieldsStrip"));
    fields_layout_ = new QHBoxLayout(strip);
    fields_layout_->setContentsMargins(0, 0, 0, 0);
    fields_layout_->setSpacing(5);
    // This stretch stays the last item of the strip and pushes the columns to the left;
    // _add_field() inserts in front of it.
    fields_layout_->addStretch(1);
    scroll->setWidget(strip);
    layout->addWidget(scroll, 1);

    example_ = new QLabel(this);
    example_->setObjectName(QStringLiteral("exampleLabel"));
    example_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(example_);
    // Has to exist before the first _add_field() below, because update_example() checks example_
    // for null but not warning_.
    warning_ = new QLabel(
        QStringLiteral("The renamed file still passes this rule's test, so the rule is tried on it at every "
                       "pass. A name this template made is left as it is, so it is renamed only once."),
        this);
    warning_->setObjectName(QStringLiteral("exampleWarning"));
    warning_->setWordWrap(true);
    warning_->setVisible(false);
    layout->addWidget(warning_);
    auto* help = new QLabel(
        QStringLiteral(
            "Date and Time formats: YYYY year, YY short year, MM month, DD day, HH hour, mm minute, SS "
            "second (or strftime codes such as %Y); / and : become -. Text: the Format box holds the "
            "text. If absent: a date that cannot be read, or an empty text, is skipped or written as "
            "[] (the * cannot be in a file name)."),
        this);
    help->setObjectName(QStringLiteral("formatHelp"));
    help->setWordWrap(true);
    layout->addWidget(help);

    auto* buttons = new QHBoxLayout();
    auto* add = new QPushButton(QStringLiteral("New Field +"), this);
    add->setObjectName(QStringLiteral("newFieldButton"));
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    styles::use_red_button(done);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(add);
    buttons->addStretch(1);
    buttons->addWidget(done);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // The lambda drops the checked flag that clicked carries, so _add_field() gets no record and
    // uses its defaults.
    connect(add, &QPushButton::clicked, this, [this] { _add_field(); });
    connect(done, &QPushButton::clicked, this, &RenameTemplateDialog::_on_save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Details that are empty or not an array still give one default field, so the dialog does not
    // open with an empty strip.
    if (details.is_array() && !details.empty()) {
        for (const auto& record : details)
            _add_field(record);
    } else {
        _add_field();
    }
    update_example();
}

// Builds one column and appends it to columns_, whose order is the order of the fields in the
// name. Without a record it starts as a Date field with DD/MM/YYYY. The widgets get their values
// before the signals are connected, so filling them triggers nothing; the example is refreshed
// once, after the column has been added.
void RenameTemplateDialog::_add_field(const std::optional<Json>& record) {
    const FieldValues values = record ? field_values(*record)
                                      : FieldValues{automation_ns::FIELD_DATE, QStringLiteral("DD/MM/YYYY"),
                                                    QStringLiteral("-"), automation_ns::IF_ABSENT_SKIP};
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("fieldColumn"));
    column->setAttribute(Qt::WA_StyledBackground, true);
    auto* form = new QFormLayout(column);
    form->setContentsMargins(8, 8, 8, 8);
    // Counted before the push_back below, so the first column reads "Field 1".
    auto* heading = new QLabel(QStringLiteral("Field %1").arg(columns_.size() + 1), column);
    heading->setObjectName(QStringLiteral("fieldHeading"));
    form->addRow(heading);
    Column c{choices({automation_ns::FIELD_DATE, automation_ns::FIELD_TIME, automation_ns::FIELD_TEXT,
                      automation_ns::FIELD_ORIGINAL_NAME},
                     values.data, 12, QStringLiteral("dataSelector"), column),
             entry(values.format, 14, QStringLiteral("formatEntry"), column),
             entry(values.separator, 14, QStringLiteral("separatorEntry"), column),
             choices({automation_ns::IF_ABSENT_SKIP, automation_ns::IF_ABSENT_FILL}, values.if_absent, 12,
                     QStringLiteral("ifAbsentSelector"), column)};
    form->addRow(QStringLiteral("Data:"), c.data);
    form->addRow(QStringLiteral("Format:"), c.format);
    form->addRow(QStringLiteral("Separator:"), c.separator);
    form->addRow(QStringLiteral("If absent:"), c.if_absent);
    connect(c.data, &QComboBox::currentTextChanged, this, &RenameTemplateDialog::update_example);
    connect(c.format, &QLineEdit::textChanged, this, &RenameTemplateDialog::update_example);
    connect(c.separator, &QLineEdit::textChanged, this, &RenameTemplateDialog::update_example);
    connect(c.if_absent, &QComboBox::currentTextChanged, this, &RenameTemplateDialog::update_example);
    columns_.push_back(c);
    // With two columns and the stretch, count() is 3 and the new column goes in at index 2, just
    // before the stretch.
    fields_layout_->insertWidget(fields_layout_->count() - 1, column);
    update_example();
}

Json RenameTemplateDialog::collect() const {
    Json records = Json::array();
    for (const auto& c : columns_) {
        Json record = Json::object();
        record["data"] = c.data->currentText().toStdString();
        record["format"] = c.format->text().toStdString();
        record["separator"] = c.separator->text().toStdString();
        record["if_absent"] = c.if_absent->currentText().toStdString();
        records.push_back(std::move(record));
    }
    return records;
}

void RenameTemplateDialog::_on_save() {
    // Stored before accept(), because accept() closes the dialog and emits its signals, and a
    // receiver may read the result right then.
    result_ = collect();
    accept();
}

namespace {

// A file the rule would pick, so that the example shows what the rule does: "Report.pdf" unless
// the rule names an extension or a name.
std::string sample_for(const Json& rule) {
    const auto criteria = automation_ns::member_text(rule, "criteria").value_or("");
    const auto operation = automation_ns::member_text(rule, "Operation").value_or("");
    const auto value = automation_ns::member_text(rule, "Value").value_or("");
    const bool names = operation == "equals" || operation == "contains";
    if (names && criteria == "Extension" && !value.empty())
        return "Report" + (value.front() == '.' ? value : "." + value);
    if (names && criteria == "Name" && !value.empty() && !common::is_hidden_name(value))
        return value + ".pdf";
    return "Report.pdf";
}

// The sample's name after one pass of the Rename action, with what stops it from renaming.
struct ExamplePass {
    std::string name;
    QString note;
};

// The current time stands in for both of the file's times. In every case but Rename the sample's
// own name comes back, so callers can tell that nothing was renamed by comparing the two names.
ExamplePass one_pass(const Json& records, const std::string& sample) {
    const auto now = automation_ns::local_time(std::chrono::system_clock::now());
    const auto target = automation_ns::template_target(records, sample, now, now);
    switch (target.kind) {
    case automation_ns::TemplateTarget::Kind::Rename:
        return {target.name, {}};
    case automation_ns::TemplateTarget::Kind::NoName:
        return {sample, QStringLiteral(" (nothing to build a name from: the file keeps its name)")};
    case automation_ns::TemplateTarget::Kind::Hidden:
        return {sample, QStringLiteral(" (the new name %1 would hide the file: it keeps its name)")
                            .arg(QString::fromStdString(target.name))};
    // Gets no note, since keeping a name the template already made is the expected outcome of a
    // second pass.
    case automation_ns::TemplateTarget::Kind::AlreadyNamed:
        break;
    }
    return {sample, {}};
}

} // namespace

// Normalizes the records itself, so a caller can pass them as collected. The text may carry two
// remarks: why the file keeps its name, and which format code is not supported.
QString RenameTemplateDialog::example_name(const Json& records, const std::string& sample) {
    const Json normalized = automation_ns::normalize_template(records);
    const ExamplePass pass = one_pass(normalized, sample);
    QString text = QString::fromStdString(pass.name) + pass.note;
    const std::string refused = automation_ns::unsupported_directive(normalized);
    if (!refused.empty())
        text += QString::fromStdString(" (" + common::unsupported_format_message(refused) +
                                       ": it stays in the name as typed)");
    return text;
}

// Runs one_pass() itself besides calling example_name(), because the second pass needs the bare
// name without remarks. The three-argument arg() fills all places at once, so a "%2" left in a
// file name is not taken for a placeholder.
void RenameTemplateDialog::update_example() {
    if (!example_) return;
    const Json records = automation_ns::normalize_template(collect());
    const std::string sample = sample_for(rule_);
    const ExamplePass first = one_pass(records, sample);
    // The rule is tried again at the next pass: show that the name it made stays.
    const ExamplePass second = one_pass(records, first.name);
    QString text = QStringLiteral("Example for %1: %2\nAfter a second pass: %3")
                       .arg(QString::fromStdString(sample), example_name(records, sample),
                            QString::fromStdString(second.name));
    // Said only when the first pass really renamed the sample and the second kept that name; a
    // file that was not renamed at all gets no such remark.
    if (first.name != sample && second.name == first.name) text += QStringLiteral(" (unchanged)");
    example_->setText(text);

    const automation_ns::Criterion test(rule_);
    auto renamed = automation_ns::FileFacts::fixed(first.name, std::nullopt, std::nullopt);
    // The warning needs a real rename and a rule that can still pick the file. A rule that does
    // not test the name is unaffected by renaming, so it counts as matching. One that does is
    // tried on the new name: for "Name contains invoice", the warning shows if the new name still
    // contains "invoice" and stays hidden if the template replaced it with a date.
    const bool still_matches =
        first.name != sample && !test.never() &&
        (!test.tests_the_name() || test.matches(renamed, std::chrono::system_clock::now()));
    warning_->setVisible(still_matches);
}

} // namespace tessaly
