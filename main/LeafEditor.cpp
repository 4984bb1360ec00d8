/*
 * Edits one criterion of a rule, held as a JSON object, through a drop-down of kinds and a stack
 * of input pages. load() carries JSON into the controls and leaf() builds JSON from them; both
 * choose the page with page_of_kind(), so a new kind has to be handled in both. A change by the
 * user reaches _changed(), which emits edited() with the whole leaf rebuilt from the controls.
 * While load() writes to the controls, loading_ keeps those writes from being taken for edits.
 */
#include "main/LeafEditor.hpp"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "back_function/common/text.hpp"
#include "back_function/sorting/file_info.hpp"

namespace tessaly {
using config::Json;

namespace {

// The values are indexes into pages_, so their order has to match the addWidget() calls in the
// constructor.
enum LeafPage { PatternPage, SizePage, DatePage, ContentPage, DuplicatePage, MediaPage, ToolPage };
// The date modes in the order of the drop-down; the first two are the members they write.
const char* const LEAF_DATE_MODES[] = {"within_last", "not_within_last", "between"};
// Shares its indexes with LEAF_DATE_MODES. Index 2 is tested for as "between" and anything below 2
// as a period, so reordering either array breaks load(), leaf() and _show_date_mode().
const char* const LEAF_DATE_MODE_WORDS[] = {"within the last", "not within the last", "between"};

// An unknown or empty key ends at ToolPage, which is how the tool's drop-down entry, whose key is
// empty, gets its page.
LeafPage page_of_kind(const std::string& key) {
    if (key == "name_matches" || key == "path_matches") return PatternPage;
    if (key == "size") return SizePage;
    if (key == "date") return DatePage;
    if (key == "content_type") return ContentPage;
    if (key == "duplicate_in_destination") return DuplicatePage;
    if (key == "media_key") return MediaPage;
    return ToolPage;
}

QComboBox* leaf_word_box(QWidget* parent, const char* name, const std::vector<std::string>& words) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    for (const auto& word : words)
        box->addItem(QString::fromStdString(word));
    return box;
}

QLineEdit* leaf_line_edit(QWidget* parent, const char* name, const QString& placeholder = {}) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(placeholder);
    return edit;
}

// Strings come back without quotes and null as empty text. Anything else becomes its JSON text: 5
// gives "5", and [1,2] gives "[1,2]", which leaf() can parse again as a tool value.
std::string leaf_text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.is_null() ? std::string() : value.dump();
}

// "5 MB" as its number text and its unit word; a number alone has an empty unit.
std::pair<QString, QString> leaf_number_and_word(const Json& value) {
    // The spaces are optional, so "5MB" splits like "5 MB". Text of another shape, such as "five
    // MB", comes back whole as the number part with no unit, so the input still shows what was
    // stored.
    static const QRegularExpression shape(QStringLiteral(R"(^\s*([-+0-9.]+)\s*([A-Za-z]*)\s*$)"));
    const auto match = shape.match(QString::fromStdString(leaf_text_of(value)));
    if (!match.hasMatch()) return {QString::fromStdString(leaf_text_of(value)), {}};
    return {match.captured(1), match.captured(2)};
}

// MatchFixedString ignores letter case here, so "mb" finds "MB". A word that is not in the box
// leaves the current choice as it was.
void leaf_choose_word(QComboBox* box, const QString& word) {
    const int at = box->findText(word, Qt::MatchFixedString);
    if (at >= 0) box->setCurrentIndex(at);
}

} // namespace

LeafEditor::LeafEditor(QWidget* parent, rules::ToolCriterion tool) : QWidget(parent), tool_(std::move(tool)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("leafKind"));
    for (const auto& kind : rules::common_leaf_kinds())
        kind_->addItem(QString::fromStdString(kind.label), QString::fromStdString(kind.key));
    // Added last and with an empty key: load() falls back to the last entry, and _on_kind() finds
    // no common kind for an empty key and builds a tool leaf instead.
    if (!tool_.fields.empty()) kind_->addItem(QString::fromStdString(tool_.label), QString());
    layout->addWidget(kind_);

    pages_ = new QStackedWidget(this);
    pages_->addWidget(build_pattern_page());
    pages_->addWidget(build_size_page());
    pages_->addWidget(build_date_page());
    pages_->addWidget(build_content_page());
    pages_->addWidget(build_duplicate_page());
    pages_->addWidget(build_media_page());
    pages_->addWidget(build_tool_page());
    layout->addWidget(pages_);

    reason_ = new QLabel(this);
    reason_->setObjectName(QStringLiteral("leafReasonLabel"));
    reason_->setWordWrap(true);
    reason_->setStyleSheet(QStringLiteral("color: #b00020;"));
    layout->addWidget(reason_);

    // `activated` fires for the user's choice but not for setCurrentIndex(), so load() can move
    // the drop-down without starting _on_kind(), which itself calls load().
    connect(kind_, &QComboBox::activated, this, &LeafEditor::_on_kind);
    // No signal has run these two yet: the field box was filled before it was connected, and the
    // date mode reports only the user's choices. Without them the operator box would start empty
    // and both date rows would show.
    _fill_tool_operators();
    _show_date_mode();
}

// Serves both name_matches and path_matches; leaf() takes the key to write from the drop-down, not
// from the page.
QWidget* LeafEditor::build_pattern_page() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    pattern_ = leaf_line_edit(page, "patternEdit", QStringLiteral("a regular expression: ^draft, \\.docx$"));
    ignore_case_ = new QCheckBox(QStringLiteral("Ignore letter case"), page);
    ignore_case_->setObjectName(QStringLiteral("ignoreCaseBox"));
    form->addRow(QStringLiteral("Pattern:"), pattern_);
    form->addRow(QString(), ignore_case_);
    connect(pattern_, &QLineEdit::textEdited, this, &LeafEditor::_changed);
    connect(ignore_case_, &QCheckBox::toggled, this, &LeafEditor::_changed);
    return page;
}

QWidget* LeafEditor::build_size_page() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    // Builds one end of the range and hands its two controls back through the reference
    // parameters, so one lambda sets the members for both the lower and the upper end.
    const auto end_row = [&](const char* edit_name, const char* unit_name, QLineEdit*& edit,
                             QComboBox*& unit) {
        auto* row = new QHBoxLayout();
        edit = leaf_line_edit(page, edit_name, QStringLiteral("no limit"));
        unit = leaf_word_box(page, unit_name, rules::range_size_units());
        unit->setCurrentIndex(2);
        row->addWidget(edit, 1);
        row->addWidget(unit);
        connect(edit, &QLineEdit::textEdited, this, &LeafEditor::_changed);
        connect(unit, &QComboBox::activated, this, &LeafEditor::_changed);
        return row;
    };
    form->addRow(QStringLiteral("At least:"), end_row("sizeMinEdit", "sizeMinUnit", size_min_, min_unit_));
    form->addRow(QStringLiteral("At most:"), end_row("sizeMaxEdit", "sizeMaxUnit", size_max_, max_unit_));
    return page;
}

QWidget* LeafEditor::build_date_page() {
    auto* page = new QWidget(this);
    // Kept in a member because _show_date_mode() hides and shows whole rows of this form, labels
    // included.
    auto* form = date_form_ = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    date_field_ = leaf_word_box(page, "dateField", rules::date_fields());
    date_mode_ = new QComboBox(page);
    date_mode_->setObjectName(QStringLiteral("dateMode"));
    for (const char* word : LEAF_DATE_MODE_WORDS)
        date_mode_->addItem(QString::fromLatin1(word));
    form->addRow(QStringLiteral("Date:"), date_field_);
    form->addRow(QStringLiteral("Is:"), date_mode_);

    period_row_ = new QWidget(page);
    auto* period = new QHBoxLayout(period_row_);
    period->setContentsMargins(0, 0, 0, 0);
    period_ = new QSpinBox(period_row_);
    period_->setObjectName(QStringLiteral("periodSpin"));
    period_->setRange(0, 1000000);
    period_->setValue(7);
    period_unit_ = leaf_word_box(period_row_, "periodUnit", rules::period_units());
    period_unit_->setCurrentIndex(2);
    period->addWidget(period_, 1);
    period->addWidget(period_unit_);
    form->addRow(QStringLiteral("Period:"), period_row_);

    between_row_ = new QWidget(page);
    auto* between = new QHBoxLayout(between_row_);
    between->setContentsMargins(0, 0, 0, 0);
    // The first date is given before the signal is connected, so it doesn't count as an edit.
    // dateChanged also fires on setDate(), which is why load() needs loading_ for these pickers.
    const auto picker = [&](const char* name) {
        auto* edit = new QDateEdit(QDate::currentDate(), between_row_);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        connect(edit, &QDateEdit::dateChanged, this, &LeafEditor::_changed);
        return edit;
    };
    from_ = picker("dateFrom");
    until_ = picker("dateUntil");
    between->addWidget(from_, 1);
    between->addWidget(new QLabel(QStringLiteral("and"), between_row_));
    between->addWidget(until_, 1);
    form->addRow(QStringLiteral("Dates:"), between_row_);

    connect(date_field_, &QComboBox::activated, this, &LeafEditor::_changed);
    connect(date_mode_, &QComboBox::activated, this, [this] {
        _show_date_mode();
        _changed();
    });
    connect(period_, &QSpinBox::valueChanged, this, &LeafEditor::_changed);
    connect(period_unit_, &QComboBox::activated, this, &LeafEditor::_changed);
    return page;
}

QWidget* LeafEditor::build_content_page() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    content_type_ = leaf_word_box(page, "contentTypeBox", rules::content_type_examples());
    // The listed types are only suggestions, as any text can be typed. currentTextChanged reports
    // both typing and choosing, where `activated` alone would miss plain typing.
    content_type_->setEditable(true);
    form->addRow(QStringLiteral("Content type:"), content_type_);
    auto* words = new QLabel(QStringLiteral("Read from the file's first bytes, not its name; "
                                            "\"image/*\" takes a whole family."),
                             page);
    words->setWordWrap(true);
    form->addRow(words);
    connect(content_type_, &QComboBox::currentTextChanged, this, &LeafEditor::_changed);
    return page;
}

// Has no inputs to read or fill: leaf() writes the constant true for this kind, and load() has
// nothing to show.
QWidget* LeafEditor::build_duplicate_page() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* words =
        new QLabel(QStringLiteral("Holds when a file directly in the destination has the same size and "
                                  "SHA-256."),
                   page);
    words->setWordWrap(true);
    layout->addWidget(words);
    layout->addStretch(1);
    return page;
}

QWidget* LeafEditor::build_media_page() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    media_key_ = leaf_word_box(page, "mediaKeyBox", sorting::record_keys());
    media_key_->setEditable(true);
    media_as_ = new QComboBox(page);
    media_as_->setObjectName(QStringLiteral("mediaAsBox"));
    // load() and leaf() both take index 1 to mean text, so the order of these two matters.
    media_as_->addItems({QStringLiteral("as a number"), QStringLiteral("as text")});
    media_operator_ = leaf_word_box(page, "mediaOperatorBox", rules::media_key_operators());
    media_value_ = leaf_line_edit(page, "mediaValueEdit");
    form->addRow(QStringLiteral("Key:"), media_key_);
    form->addRow(QStringLiteral("Compare:"), media_as_);
    form->addRow(QStringLiteral("Operator:"), media_operator_);
    form->addRow(QStringLiteral("Value:"), media_value_);
    connect(media_key_, &QComboBox::currentTextChanged, this, &LeafEditor::_changed);
    connect(media_as_, &QComboBox::activated, this, &LeafEditor::_changed);
    connect(media_operator_, &QComboBox::activated, this, &LeafEditor::_changed);
    connect(media_value_, &QLineEdit::textEdited, this, &LeafEditor::_changed);
    return page;
}

QWidget* LeafEditor::build_tool_page() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    tool_field_ = leaf_word_box(page, "toolFieldBox", tool_.fields);
    tool_field_->setEditable(true);
    tool_operator_ = new QComboBox(page);
    tool_operator_->setObjectName(QStringLiteral("toolOperatorBox"));
    tool_value_ = leaf_line_edit(page, "toolValueEdit");
    form->addRow(QStringLiteral("Field:"), tool_field_);
    form->addRow(QStringLiteral("Operator:"), tool_operator_);
    form->addRow(QStringLiteral("Value:"), tool_value_);
    // The operators depend on the field, so they are refilled before _changed() reads them; the
    // other way round, edited() could carry an operator from the previous field's list.
    connect(tool_field_, &QComboBox::currentTextChanged, this, [this] {
        _fill_tool_operators();
        _changed();
    });
    connect(tool_operator_, &QComboBox::activated, this, &LeafEditor::_changed);
    connect(tool_value_, &QLineEdit::textEdited, this, &LeafEditor::_changed);
    return page;
}

// Refills the operators for the field now in the box and keeps the chosen one if the new list has
// it. Otherwise the first word stays chosen, since adding to an emptied box selects its first
// item. Without operators_for the box is left untouched.
void LeafEditor::_fill_tool_operators() {
    if (!tool_.operators_for) return;
    const QString kept = tool_operator_->currentText();
    tool_operator_->clear();
    for (const auto& word : tool_.operators_for(tool_field_->currentText().toStdString()))
        tool_operator_->addItem(QString::fromStdString(word));
    leaf_choose_word(tool_operator_, kept);
}

void LeafEditor::_show_date_mode() {
    const bool between = date_mode_->currentIndex() == 2;
    date_form_->setRowVisible(period_row_, !between);
    date_form_->setRowVisible(between_row_, between);
}

// Choosing a kind replaces the leaf with a starting one: the kind's example, or for the tool its
// first field with that field's first operator and an empty value. load() emits nothing, so the
// _changed() at the end reports the new leaf once, not control by control.
void LeafEditor::_on_kind(int index) {
    const QString key = kind_->itemData(index).toString();
    const auto& kinds = rules::common_leaf_kinds();
    const auto at =
        std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.key == key.toStdString(); });
    if (at != kinds.end()) {
        load(at->example);
    } else {
        // The kind is offered only when the tool names fields, so the first one exists.
        const std::string field = tool_.fields.front();
        const auto words = tool_.operators_for ? tool_.operators_for(field) : std::vector<std::string>();
        load(Json{{tool_.field_key, field},
                  {tool_.operator_key, words.empty() ? std::string() : words.front()},
                  {tool_.value_key, ""}});
    }
    _changed();
}

// Sends the complete leaf each time, so a listener can replace its copy without merging.
void LeafEditor::_changed() {
    if (!loading_) Q_EMIT edited(leaf());
}

void LeafEditor::set_reason(const QString& reason) {
    reason_->setText(reason);
}

// The guard is needed because toggled, valueChanged, dateChanged and currentTextChanged also fire
// when code sets a value; without it, edited() would go out with a half-filled leaf. Each return
// has to clear it again, or later edits would go unreported.
void LeafEditor::load(const Json& leaf) {
    loading_ = true;
    const std::string key = rules::common_leaf_kind(leaf);
    const int kind_at = kind_->findData(QString::fromStdString(key));
    // findData() gives -1 for a key without an entry, and the last entry is then chosen.
    kind_->setCurrentIndex(kind_at >= 0 ? kind_at : kind_->count() - 1);
    pages_->setCurrentIndex(page_of_kind(key));
    // The stack takes the height of the page shown, so the reason sits right below its inputs.
    for (int i = 0; i < pages_->count(); ++i)
        pages_->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == pages_->currentIndex()
                                                                     ? QSizePolicy::Preferred
                                                                     : QSizePolicy::Ignored);
    // A stack otherwise asks for the room of its largest page; pages with the Ignored policy count
    // as zero in its size hint.
    pages_->adjustSize();
    // Such a value has no members to read, so the inputs keep what they showed before.
    if (!leaf.is_object()) {
        loading_ = false;
        return;
    }
    switch (page_of_kind(key)) {
    case PatternPage:
        pattern_->setText(QString::fromStdString(leaf_text_of(leaf[key])));
        ignore_case_->setChecked(leaf.value("ignore_case", false) == true);
        break;
    case SizePage: {
        const Json& range = leaf["size"];
        // A missing or null end means no limit and is shown as an empty edit, which leaf() leaves
        // out again. The unit box keeps its word in that case.
        const auto show_end = [&](const char* end, QLineEdit* edit, QComboBox* unit) {
            const auto it = range.is_object() ? range.find(end) : range.end();
            if (!range.is_object() || it == range.end() || it->is_null()) {
                edit->clear();
                return;
            }
            // "5 MB" fills in 5 and MB. A bare 2048 has no unit word and is shown in B, so leaf()
            // would write it back as "2048 B".
            const auto [number, word] = leaf_number_and_word(*it);
            edit->setText(number);
            leaf_choose_word(unit, word.isEmpty() ? QStringLiteral("B") : word);
        };
        show_end("min", size_min_, min_unit_);
        show_end("max", size_max_, max_unit_);
        break;
    }
    case DatePage: {
        leaf_choose_word(date_field_, QString::fromStdString(leaf_text_of(leaf["date"])));
        // If a leaf holds more than one of the mode members, the last in the array's order wins:
        // within_last together with between gives mode 2.
        int mode = 0;
        for (int m = 0; m < 3; ++m)
            if (leaf.contains(LEAF_DATE_MODES[m])) mode = m;
        date_mode_->setCurrentIndex(mode);
        if (mode < 2) {
            const auto [number, word] = leaf_number_and_word(leaf[LEAF_DATE_MODES[mode]]);
            period_->setValue(number.toInt());
            // "1 day" and "1 days" name the same unit.
            leaf_choose_word(period_unit_, word.endsWith(QLatin1Char('s')) ? word : word + QLatin1Char('s'));
        } else if (leaf["between"].is_array() && leaf["between"].size() == 2) {
            // Only the first ten characters count, so "2024-01-31T10:00" is read as 2024-01-31.
            const auto day = [&](int i) {
                return QDate::fromString(QString::fromStdString(leaf_text_of(leaf["between"][i])).left(10),
                                         QStringLiteral("yyyy-MM-dd"));
            };
            // Text that is no date leaves its picker at the date it had.
            if (day(0).isValid()) from_->setDate(day(0));
            if (day(1).isValid()) until_->setDate(day(1));
        }
        // setCurrentIndex() above doesn't fire `activated`, so the rows have to be switched here.
        _show_date_mode();
        break;
    }
    case ContentPage:
        content_type_->setCurrentText(QString::fromStdString(leaf_text_of(leaf["content_type"])));
        break;
    case DuplicatePage:
        break;
    case MediaPage:
        media_key_->setCurrentText(QString::fromStdString(leaf_text_of(leaf["media_key"])));
        media_as_->setCurrentIndex(leaf.value("as", std::string()) == "text" ? 1 : 0);
        leaf_choose_word(media_operator_,
                         QString::fromStdString(leaf_text_of(leaf.value("operator", Json()))));
        media_value_->setText(QString::fromStdString(leaf_text_of(leaf.value("value", Json()))));
        break;
    case ToolPage:
        tool_field_->setCurrentText(
            QString::fromStdString(leaf_text_of(leaf.value(tool_.field_key, Json()))));
        // The field's signal refills the list only when its text changed, so it is filled here in
        // any case before the stored operator is looked up in it.
        _fill_tool_operators();
        leaf_choose_word(tool_operator_,
                         QString::fromStdString(leaf_text_of(leaf.value(tool_.operator_key, Json()))));
        tool_value_->setText(QString::fromStdString(leaf_text_of(leaf.value(tool_.value_key, Json()))));
        break;
    }
    loading_ = false;
}

// Builds the leaf from the drop-down's key and the inputs of that key's page alone; what was typed
// on other pages is not written.
Json LeafEditor::leaf() const {
    const std::string key = kind_->currentData().toString().toStdString();
    switch (page_of_kind(key)) {
    case PatternPage: {
        Json leaf{{key, pattern_->text().toStdString()}};
        // Written only when ticked; load() reads a missing member as false.
        if (ignore_case_->isChecked()) leaf["ignore_case"] = true;
        return leaf;
    }
    case SizePage: {
        // An end left blank is omitted, so two blank edits give an empty range object. With 10
        // typed and MB chosen, the end becomes "10 MB".
        Json range = Json::object();
        if (!size_min_->text().trimmed().isEmpty())
            range["min"] =
                (size_min_->text().trimmed() + QLatin1Char(' ') + min_unit_->currentText()).toStdString();
        if (!size_max_->text().trimmed().isEmpty())
            range["max"] =
                (size_max_->text().trimmed() + QLatin1Char(' ') + max_unit_->currentText()).toStdString();
        return Json{{"size", range}};
    }
    case DatePage: {
        // Next to the date field goes exactly one mode member: a period as text, such as "7 days",
        // or for between an array of two yyyy-MM-dd days, the form load() reads.
        Json leaf{{"date", date_field_->currentText().toStdString()}};
        const int mode = date_mode_->currentIndex();
        if (mode < 2)
            leaf[LEAF_DATE_MODES[mode]] =
                (QString::number(period_->value()) + QLatin1Char(' ') + period_unit_->currentText())
                    .toStdString();
        else
            leaf["between"] =
                Json::array({from_->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString(),
                             until_->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString()});
        return leaf;
    }
    case ContentPage:
        return Json{{"content_type", content_type_->currentText().trimmed().toStdString()}};
    case DuplicatePage:
        return Json{{"duplicate_in_destination", true}};
    case MediaPage: {
        const bool as_text = media_as_->currentIndex() == 1;
        const std::string typed = media_value_->text().trimmed().toStdString();
        // In number mode "5" and "5.0" both become the integer 5, and "2.5" stays a fraction; text
        // that is no number stays a string, as does everything in text mode. Below 1e15 a double
        // holds whole numbers exactly, and the cast to long long can't overflow.
        Json value = typed;
        // A number compared as a number is written as one, as the file form shows it.
        if (const auto number = common::parse_decimal(typed); number && !as_text)
            value = std::floor(*number) == *number && std::abs(*number) < 1e15
                        ? Json(static_cast<long long>(*number))
                        : Json(*number);
        Json leaf{{"media_key", media_key_->currentText().trimmed().toStdString()},
                  {"operator", media_operator_->currentText().toStdString()},
                  {"value", value}};
        // Left out for numbers, since load() takes anything but "text" as a number comparison.
        if (as_text) leaf["as"] = "text";
        return leaf;
    }
    case ToolPage: {
        const std::string typed = tool_value_->text().toStdString();
        // A value the criterion writes as a list (a sorting size or date) keeps its form.
        Json value = typed;
        // Parsing without exceptions gives a discarded value on bad input, so "[1, 2]" becomes a
        // list while an unfinished "[1," stays plain text as the user types. The text isn't
        // trimmed, so a leading space also keeps it a string.
        if (typed.starts_with('[')) {
            Json list = Json::parse(typed, nullptr, false);
            if (!list.is_discarded()) value = std::move(list);
        }
        return Json{{tool_.field_key, tool_field_->currentText().toStdString()},
                    {tool_.operator_key, tool_operator_->currentText().toStdString()},
                    {tool_.value_key, value}};
    }
    }
    // Each case above returns, so this would be reached only with a value outside LeafPage, which
    // page_of_kind() doesn't give.
    return Json::object();
}

} // namespace tessaly
