/*
 * Edits one field of a renaming template in a framed panel and turns the inputs back into a JSON
 * record. A stored record passes through values_of into Values, the constructor fills the widgets
 * from those, and record reads the widgets again. Edits leave the panel through changed, while the
 * X button only emits remove_requested with the panel itself and leaves the removal to the
 * receiver. The chosen data type decides whether the counter inputs are visible and whether their
 * numbers enter the record.
 */
#include "main/renaming/RenamingFieldPanel.hpp"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "back_function/renaming/field_values.hpp"
#include "back_function/renaming/renaming_profiles.hpp"

namespace tessaly {

namespace {

// Holds true on an entry that set_choice appended. Regular entries have no value under this role,
// and toBool reads that as false.
constexpr int EXTRA_ROLE = Qt::UserRole + 1;

// A read-only selector that also shows a value it does not offer ("Skip", "Timestamp"): the value
// sits in an extra entry that goes away once the user picks another, so it cannot be picked again.
void set_choice(QComboBox* box, const QString& value) {
    // Stays -1 when no regular entry has this text. Entries marked as extra do not count as a
    // match.
    int index = -1;
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i) == value && !box->itemData(i, EXTRA_ROLE).toBool()) index = i;
    // With "Skip" and the choices "Skip File", "Use Fallback" and "Empty String" nothing matches,
    // so "Skip" is appended at index 3, marked and selected.
    if (index < 0) {
        box->addItem(value);
        index = box->count() - 1;
        box->setItemData(index, true, EXTRA_ROLE);
    }
    box->setCurrentIndex(index);
}

// Counts down because removeItem moves the later entries up by one. The extra entry stands after
// the regular ones, so removing it leaves the current index as it is and sends no second
// currentIndexChanged.
void drop_extra_unless_current(QComboBox* box) {
    for (int i = box->count() - 1; i >= 0; --i)
        if (box->itemData(i, EXTRA_ROLE).toBool() && i != box->currentIndex()) box->removeItem(i);
}

QLabel* input_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(9);
    label->setFont(font);
    label->setObjectName(QStringLiteral("inputLabel"));
    return label;
}

} // namespace

QStringList RenamingFieldPanel::data_types() {
    // "Original Name" is offered too: without it a template of the file's own name could only come from a
    // profile.
    QStringList kinds;
    for (const auto& kind : renaming::field_kinds())
        kinds << QString::fromStdString(kind);
    return kinds;
}

QStringList RenamingFieldPanel::if_absent_choices() {
    return {QStringLiteral("Skip File"), QStringLiteral("Use Fallback"), QStringLiteral("Empty String")};
}

RenamingFieldPanel::RenamingFieldPanel(const QString& title, const Values& values, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("fieldPanel"));
    setFrameShape(QFrame::StyledPanel);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setSpacing(2);

    auto* header = new QHBoxLayout();
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("titleLabel"));
    QFont bold = title_->font();
    bold.setPointSize(12);
    bold.setBold(true);
    title_->setFont(bold);
    header->addWidget(title_, 1);
    remove_ = new QPushButton(QStringLiteral("X"), this);
    remove_->setObjectName(QStringLiteral("removeButton"));
    // Measured in the button's own font, two digits plus 16 pixels, so the button stays small but
    // fits its letter.
    remove_->setFixedWidth(QFontMetrics(remove_->font()).horizontalAdvance(QStringLiteral("00")) + 16);
    header->addWidget(remove_, 0, Qt::AlignRight);
    layout->addLayout(header);
    layout->addSpacing(4);

    // The text is set before the connect, so filling the panel does not emit changed.
    const auto add_line = [&](const QString& label, const QString& name, const QString& value) {
        layout->addWidget(input_label(label, this));
        auto* edit = new QLineEdit(value, this);
        edit->setObjectName(name);
        layout->addWidget(edit);
        layout->addSpacing(2);
        connect(edit, &QLineEdit::textChanged, this, &RenamingFieldPanel::changed);
        return edit;
    };
    // As in add_line, the first choice is made before the connect and therefore counts as no edit.
    const auto add_choice = [&](const QString& label, const QString& name, const QStringList& items,
                                const QString& value) {
        layout->addWidget(input_label(label, this));
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        box->addItems(items);
        set_choice(box, value);
        layout->addWidget(box);
        layout->addSpacing(2);
        // The extra entry goes before changed is emitted, so a receiver already finds the list in
        // its final state.
        connect(box, &QComboBox::currentIndexChanged, this, [this, box] {
            drop_extra_unless_current(box);
            Q_EMIT changed();
        });
        return box;
    };

    display_text_ =
        add_line(QStringLiteral("Display Text:"), QStringLiteral("displayTextEdit"), values.display_text);
    data_type_ = add_choice(QStringLiteral("Data Type:"), QStringLiteral("dataTypeChoice"), data_types(),
                            values.data_type);
    format_ =
        add_line(QStringLiteral("Format (e.g., %Y-%m-%d):"), QStringLiteral("formatEdit"), values.format);
    separator_ = add_line(QStringLiteral("Separator:"), QStringLiteral("separatorEdit"), values.separator);
    if_absent_ = add_choice(QStringLiteral("If Absent:"), QStringLiteral("ifAbsentChoice"),
                            if_absent_choices(), values.if_absent);
    fallback_ = add_line(QStringLiteral("Fallback text:"), QStringLiteral("fallbackEdit"), values.fallback);
    fallback_->setPlaceholderText(QStringLiteral("used when the file has no value"));
    add_counter_row(layout, values);
    layout->addStretch(1);
    setFixedWidth(190);

    connect(remove_, &QPushButton::clicked, this, [this] { Q_EMIT remove_requested(this); });
    connect(data_type_, &QComboBox::currentTextChanged, this, &RenamingFieldPanel::show_kind_inputs);
    // The connection above reports later changes only, so the starting kind is applied by hand. It
    // needs data_type_ and the counter row, which is why it comes last.
    show_kind_inputs();
}

void RenamingFieldPanel::add_counter_row(QVBoxLayout* layout, const Values& values) {
    counter_row_ = new QWidget(this);
    auto* row = new QHBoxLayout(counter_row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    const auto box = [&](const QString& name, const QString& tip, int low, int high, int value) {
        auto* b = new QSpinBox(counter_row_);
        b->setObjectName(name);
        b->setToolTip(tip);
        // The range goes first: a new spin box allows 0 to 99 and would cut a start of 500 down to
        // 99. Stored numbers outside the range are clamped, so a padding of 0 becomes 1.
        b->setRange(low, high);
        b->setValue(value);
        row->addWidget(b);
        connect(b, &QSpinBox::valueChanged, this, &RenamingFieldPanel::changed);
        return b;
    };
    counter_start_ = box(QStringLiteral("counterStartBox"), QStringLiteral("First number"), -999999, 999999,
                         values.counter_start);
    counter_step_ =
        box(QStringLiteral("counterStepBox"), QStringLiteral("Step"), -9999, 9999, values.counter_step);
    counter_padding_ = box(QStringLiteral("counterPaddingBox"), QStringLiteral("Digits (zeros in front)"), 1,
                           32, values.counter_padding);
    // The layout belongs to the panel and makes this label the panel's child, whatever parent it
    // was created with. Hiding counter_row_ therefore does not hide the label.
    layout->addWidget(input_label(QStringLiteral("Counter: start, step, digits"), counter_row_));
    // The label just added is the layout's last item. It gets its own name in place of the common
    // "inputLabel", so that show_kind_inputs can find it.
    layout->itemAt(layout->count() - 1)->widget()->setObjectName(QStringLiteral("counterLabel"));
    layout->addWidget(counter_row_);
}

void RenamingFieldPanel::show_kind_inputs() {
    const bool counter = data_type_->currentText() == QStringLiteral("Counter");
    counter_row_->setVisible(counter);
    if (auto* label = findChild<QLabel*>(QStringLiteral("counterLabel"))) label->setVisible(counter);
}

// Accepts any JSON: a record that is not an object gives the defaults for its texts.
RenamingFieldPanel::Values RenamingFieldPanel::values_of(const config::Json& record) {
    const auto text = [&record](const char* key, const char* fallback) {
        if (!record.is_object() || !record.contains(key) || record.at(key).is_null())
            return QString::fromUtf8(fallback);
        // A value that is not a string is shown as its JSON text, so the number 5 becomes "5", and
        // record later writes it back as a string.
        const auto& v = record.at(key);
        return QString::fromStdString(v.is_string() ? v.get<std::string>() : v.dump());
    };
    Values v;
    v.display_text = text("display_text", "");
    v.data_type = text("data_type", "Text");
    v.format = text("format", "");
    v.separator = text("separator", "_");
    // A stored record without this key gets "Skip File", while a panel built from default Values
    // starts with "Skip", which set_choice shows as an extra entry.
    v.if_absent = text("if_absent", "Skip File");
    v.fallback = text("fallback", "");
    const auto number = [&record](const char* key, int fallback) {
        const auto n = renaming::counter_member(record, key, fallback);
        return static_cast<int>(n.value_or(fallback));
    };
    v.counter_start = number("start", 1);
    v.counter_step = number("step", 1);
    v.counter_padding = number("padding", 1);
    return v;
}

QString RenamingFieldPanel::title() const {
    return title_->text();
}

// Reads the widgets and not the Values given at the start, so counter numbers come back as the
// spin boxes clamped them, and an extra choice such as "Skip" is kept until the user picks
// another.
config::Json RenamingFieldPanel::record() const {
    config::Json r = config::Json::object();
    r["display_text"] = display_text_->text().toStdString();
    r["data_type"] = data_type_->currentText().toStdString();
    r["format"] = format_->text().toStdString();
    r["separator"] = separator_->text().toStdString();
    r["if_absent"] = if_absent_->currentText().toStdString();
    if (!fallback_->text().isEmpty()) r["fallback"] = fallback_->text().toStdString();
    // The spin boxes keep their numbers while another kind is chosen, so switching back to
    // "Counter" brings them into the record again.
    if (data_type_->currentText() == QStringLiteral("Counter")) {
        r["start"] = counter_start_->value();
        r["step"] = counter_step_->value();
        r["padding"] = counter_padding_->value();
    }
    return r;
}

} // namespace tessaly
