/*
 * Edits a rename template, a JSON array of field records, as a row of columns with four inputs
 * each. The constructor turns each record into a column through field_values and _add_field, and
 * collect turns the columns back into records. Changes in the inputs lead to update_example, which
 * runs the collected records through the automation code's own normalizing and name building, so
 * the example follows its rules. Done stores the collected records in result_ before accepting;
 * Cancel rejects without storing.
 */
#include "main/RenameTemplateDialog.hpp"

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
#include "back_function/automation/name_template.hpp"
#include "back_function/common/date_format.hpp"
#include "main/Styles.hpp"

namespace tessaly {
using config::Json;
namespace automation_ns = tessaly::automation;

namespace {

// Reads one value as text. A missing key, a null, or a value that is neither string nor number
// gives the fallback; a number gives its JSON text, so 5 becomes "5". An empty string counts as
// present and is kept, which lets a record ask for no separator.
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
    // For a text field, format holds the text itself. The braced returns in field_values fill
    // these in the order declared, so a new or moved member must be matched there.
    QString data, format, separator, if_absent;
};

// A record with a "type" key is read by that key even if it has "data" too. For example, type
// "date" with separator "_" and no format gives a date field with "%Y-%m-%d", "_" and skip.
FieldValues field_values(const Json& record) {
    if (record.is_object() && record.contains("type")) {
        const QString type = member(record, "type", QStringLiteral("text"));
        // No separator in this form means none, whereas the dialog's own form below falls back to
        // "-".
        const QString separator = member(record, "separator", QString());
        if (type == QLatin1String("original_name"))
            return {automation_ns::FIELD_ORIGINAL_NAME, QString(), separator, automation_ns::IF_ABSENT_SKIP};
        if (type == QLatin1String("date"))
            return {automation_ns::FIELD_DATE, member(record, "format", QStringLiteral("%Y-%m-%d")),
                    separator, automation_ns::IF_ABSENT_SKIP};
        // Takes type "text" and also types not named above, so a record with an unknown type
        // appears as a text field holding its "value".
        return {automation_ns::FIELD_TEXT, member(record, "value", QString()), separator,
                automation_ns::IF_ABSENT_SKIP};
    }
    // A record that is not an object is read as an empty one and gets the defaults: a date, no
    // format, "-" and skip. The reference may bind to a temporary, whose life it extends to the
    // end of the function.
    const Json& r = record.is_object() ? record : Json::object();
    return {member(r, "data", automation_ns::FIELD_DATE), member(r, "format", QString()),
            member(r, "separator", QStringLiteral("-")),
            member(r, "if_absent", automation_ns::IF_ABSENT_SKIP)};
}

// Builds a drop-down with the current value selected, including a value that is not among the
// items.
QComboBox* choices(const QStringList& items, const QString& current, int width, const QString& name,
                   QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    // A box that is not editable ignores setCurrentText for a text it does not list. Without this
    // line an unknown value would show as the first item, and collect would write that item in its
    // place.
    if (box->findText(current) < 0) box->addItem(current);
    box->setCurrentText(current);
    box->setMinimumContentsLength(width);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

QLineEdit* entry(const QString& text, int width, const QString& name, QWidget* parent) {
    auto* line = new QLineEdit(text, parent);
    line->setObjectName(name);
    // Sizes the box for about `width` average characters: 14 of them at 7 pixels give 7 * 14 + 12
    // = 110. It is a minimum, so the layout may widen it.
    line->setMinimumWidth(line->fontMetrics().averageCharWidth() * width + 12);
    return line;
}

} // namespace

RenameTemplateDialog::RenameTemplateDialog(QWidget* parent, const Json& details) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Rename Template Editor"));
    setWindowModality(Qt::ApplicationModal);
    setObjectName(QStringLiteral("RenameTemplateDialog"));
    // One arg call fills both %1 marks with bg_c, since QString::arg replaces each occurrence of
    // the lowest-numbered mark. Another % followed by a digit in this text would be taken for a
    // mark too.
    setStyleSheet(QStringLiteral(R"(
QDialog#RenameTemplateDialog { background-color: %1; }
QLabel { color: white; background: transparent; }
QLabel#fieldHeading { font-weight: bold; }
QLabel#exampleLabel { color: #E0E0E0; font-size: 11pt; }
QLabel#formatHelp { color: #A0A0A0; }
QLineEdit { background-color: #3C3F41; color: white; border: 1px solid #555555; padding: 3px; }
QComboBox { background-color: #3C3F41; color: white; border: 1px solid #555555; padding: 3px 6px; }
QComboBox QAbstractItemView { background-color: #2B2B2B; color: white; selection-background-color: #1E5F8A; }
QScrollArea, QWidget#fieldsStrip { background-color: %1; border: none; }
QWidget#fieldColumn { background-color: #333638; }
)")
                      .arg(bg_c));
    resize(720, 330);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // The columns grow sideways, so only the horizontal bar may appear; the strip is resized with
    // the area.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* strip = new QWidget(scroll);
    strip->setObjectName(QStringLiteral("fieldsStrip"));
    fields_layout_ = new QHBoxLayout(strip);
    fields_layout_->setContentsMargins(0, 0, 0, 0);
    fields_layout_->setSpacing(5);
    // Must be in place before the first field: _add_field inserts in front of the layout's last
    // item, and this stretch is that item. It also pushes the columns to the left.
    fields_layout_->addStretch(1);
    scroll->setWidget(strip);
    layout->addWidget(scroll, 1);

    example_ = new QLabel(this);
    example_->setObjectName(QStringLiteral("exampleLabel"));
    example_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(example_);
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

    // The lambda drops the bool that clicked carries, so that _add_field gets no record and uses
    // its preset.
    connect(add, &QPushButton::clicked, this, [this] { _add_field(); });
    connect(done, &QPushButton::clicked, this, &RenameTemplateDialog::_on_save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // An empty array, or details that are not an array, opens with one preset column, so there is
    // something to edit from the start.
    if (details.is_array() && !details.empty()) {
        for (const auto& record : details)
            _add_field(record);
    } else {
        _add_field();
    }
    update_example();
}

// Appends a column, either from a record or, without one, from the preset date field. The two
// differ for an incomplete record: a missing format stays empty there, while the preset has
// DD/MM/YYYY.
void RenameTemplateDialog::_add_field(const std::optional<Json>& record) {
    const FieldValues values = record ? field_values(*record)
                                      : FieldValues{automation_ns::FIELD_DATE, QStringLiteral("DD/MM/YYYY"),
                                                    QStringLiteral("-"), automation_ns::IF_ABSENT_SKIP};
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("fieldColumn"));
    column->setAttribute(Qt::WA_StyledBackground, true);
    auto* form = new QFormLayout(column);
    form->setContentsMargins(8, 8, 8, 8);
    // Numbered before the column joins columns_, hence the + 1: the first column finds a size of 0
    // and reads "Field 1".
    auto* heading = new QLabel(QStringLiteral("Field %1").arg(columns_.size() + 1), column);
    heading->setObjectName(QStringLiteral("fieldHeading"));
    form->addRow(heading);
    // The inputs are children of the column widget, which owns them; Column only holds pointers to
    // them. They get their starting values here, before the connections below, so filling them
    // does not trigger the example.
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
    // Has to come before update_example, which reads columns_ through collect and would otherwise
    // leave the new field out.
    columns_.push_back(c);
    // Inserts before the closing stretch: with two columns and the stretch the count is 3, so the
    // new one goes to index 2, right of the others.
    fields_layout_->insertWidget(fields_layout_->count() - 1, column);
    update_example();
}

// Writes the columns in the order they were added, which is their order from left to right. The
// values are the inputs' texts as they stand, unchecked. A record loaded in the "type" form leaves
// in this "data" form.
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

// The result is stored before accept, because accept closes the dialog and tells its listeners. A
// format the example complains about does not keep Done from working.
void RenameTemplateDialog::_on_save() {
    result_ = collect();
    accept();
}

// Builds the name for a sample file called "Report", with the present local time standing in for
// both of its times. The records are normalized first, and both the building and the format check
// use that normalized form.
QString RenameTemplateDialog::example_name(const Json& records) {
    const auto now = automation_ns::local_time(std::chrono::system_clock::now());
    const automation_ns::TemplateInputs inputs{"Report", now, now};
    const Json normalized = automation_ns::normalize_template(records);
    const std::string name = automation_ns::build_template_name(normalized, inputs);
    // Fields that give no text can leave the whole name empty; the example then says that the file
    // keeps its name instead of showing a bare ".pdf".
    if (name.empty())
        return QStringLiteral("Report.pdf (nothing to build a name from: the file keeps its name)");
    // Comes after the name is built, as the finding does not replace the name: the message is
    // added in brackets behind it.
    const std::string refused = automation_ns::unsupported_directive(normalized);
    if (!refused.empty())
        return QString::fromStdString(name + ".pdf (" + common::unsupported_format_message(refused) +
                                      ": it stays in the name as typed)");
    return QString::fromStdString(name + ".pdf");
}

// Works the example out from the full set of columns, as a change in one field can alter the whole
// name. The guard lets it be called while there is no label yet.
void RenameTemplateDialog::update_example() {
    if (example_)
        example_->setText(QStringLiteral("Example for Report.pdf: %1").arg(example_name(collect())));
}

} // namespace tessaly
