/*
 * Builds one panel of inputs from a set of starting values and hands their current texts back as a
 * JSON record. Once built, the panel emits changed() on each edited text and each new choice, so
 * that its owner can react without knowing the inputs. It does not take itself away: the X only
 * emits remove_requested with the panel's own pointer, and the receiver decides what becomes of
 * it.
 */
#include "main/RenamingFieldPanel.hpp"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// Flags the entry that set_choice adds behind the offered ones. Both helpers below tell extras
// from regular entries by this flag, since the text alone would not show the difference.
constexpr int EXTRA_ROLE = Qt::UserRole + 1;

// A read-only selector that also shows a value it does not offer ("Skip", "Timestamp"): the value
// sits in an extra entry that goes away once the user picks another, so it cannot be picked again.
void set_choice(QComboBox* box, const QString& value) {
    int index = -1;
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i) == value && !box->itemData(i, EXTRA_ROLE).toBool()) index = i;
    // For "Skip" and the three if-absent choices nothing matches, so index stays -1 and "Skip" is
    // appended as entry 3, behind entries 0 to 2.
    if (index < 0) {
        box->addItem(value);
        index = box->count() - 1;
        box->setItemData(index, true, EXTRA_ROLE);
    }
    box->setCurrentIndex(index);
}

void drop_extra_unless_current(QComboBox* box) {
    // Runs from the last entry down, so a removal does not shift the entries still to be checked.
    // Extras stand behind the regular entries, so removing one leaves a regular current index as
    // it is.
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
    return {QStringLiteral("Text"), QStringLiteral("Original Name"), QStringLiteral("Date"),
            QStringLiteral("Size"), QStringLiteral("Metadata Key")};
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
    remove_->setFixedWidth(QFontMetrics(remove_->font()).horizontalAdvance(QStringLiteral("00")) + 16);
    header->addWidget(remove_, 0, Qt::AlignRight);
    layout->addLayout(header);
    layout->addSpacing(4);

    const auto add_line = [&](const QString& label, const QString& name, const QString& value) {
        layout->addWidget(input_label(label, this));
        auto* edit = new QLineEdit(value, this);
        edit->setObjectName(name);
        layout->addWidget(edit);
        layout->addSpacing(2);
        connect(edit, &QLineEdit::textChanged, this, &RenamingFieldPanel::changed);
        return edit;
    };
    const auto add_choice = [&](const QString& label, const QString& name, const QStringList& items,
                                const QString& value) {
        layout->addWidget(input_label(label, this));
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        box->addItems(items);
        // Has to come before the connect below, or setting the first index would emit changed()
        // while the panel is still being built.
        set_choice(box, value);
        layout->addWidget(box);
        layout->addSpacing(2);
        // The box already holds the new index here, so an extra the user has just left is no
        // longer current and is dropped before listeners hear of the change.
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
    layout->addStretch(1);
    setFixedWidth(190);

    // This is emitted from inside the button's own click, so a receiver must not delete the panel
    // on the spot; RenamingMenu uses deleteLater for that reason.
    connect(remove_, &QPushButton::clicked, this, [this] { Q_EMIT remove_requested(this); });
}

QString RenamingFieldPanel::title() const {
    return title_->text();
}

// Takes the choices as shown, so an extra entry that is still current, such as "Timestamp", is
// written back under its own text and not swapped for an offered one.
config::Json RenamingFieldPanel::record() const {
    config::Json r = config::Json::object();
    r["display_text"] = display_text_->text().toStdString();
    r["data_type"] = data_type_->currentText().toStdString();
    r["format"] = format_->text().toStdString();
    r["separator"] = separator_->text().toStdString();
    r["if_absent"] = if_absent_->currentText().toStdString();
    return r;
}

} // namespace tessaly
