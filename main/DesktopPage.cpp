/*
 * Lets the user lay out named zones on a scaled model of the screen and keep the list of rules
 * that send files to them. In memory a zone's corners are fractions of the screen; load_config
 * divides the stored pixels by the detected screen size and save_config multiplies back, so the
 * size must be known before the first load. Canvas, list and editor fields all follow one selected
 * zone. Edits change the JSON held in memory, refresh the views, then schedule a delayed save,
 * which is refused while zones overlap.
 */
#include "main/DesktopPage.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "back_function/common/console.hpp"
#include "back_function/config/front_config.hpp"
#include "back_function/config/profiles.hpp"
#include "main/Dialogs.hpp"
#include "main/RuleEditorDialog.hpp"
#include "main/Styles.hpp"
#include "main/ZoneCanvas.hpp"
#include "platform/display_mode.hpp"

namespace tessaly {

using config::Json;

namespace {

// Must match one of the texts in frequency_map exactly, since the combo box is set and read back
// by text.
const char* const default_frequency = "Every 1 min";

// Shorthand for the two directions between UTF-8 strings, as used in the JSON, and Qt's text, as
// used in the widgets.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}
std::string s(const QString& text) {
    return text.toStdString();
}

// Whole minutes are written as integers, the rest as fractions.
Json minutes_json(double minutes) {
    // The choices 1 to 720 are stored as integers, while 0.1 and 0.5 stay fractions. The cast is
    // meant for small values such as these.
    if (minutes == std::floor(minutes)) return Json(static_cast<std::int64_t>(minutes));
    return Json(minutes);
}

// Fraction of the screen to whole pixels, dropping the fraction. A product that lies a rounding
// error below a whole pixel counts as that pixel, so loading and saving never shifts a zone.
std::int64_t to_pixels(double fraction, int size) {
    // With fraction 0.29 and size 100 the product is 28.999999999999996. It lies within 1e-6 of
    // 29, so 29 is kept, where plain truncation would give 28. A product of 100.7 is not near a
    // whole number and becomes 100.
    const double value = fraction * size;
    // Infinity and NaN have no integer value, so they end as pixel 0.
    if (!std::isfinite(value)) return 0;
    const double nearest = std::round(value);
    const double kept = std::fabs(value - nearest) < 1e-6 ? nearest : std::trunc(value);
    // Converting a double outside the integer's range is undefined in C++, so huge values are
    // limited before the cast.
    return static_cast<std::int64_t>(std::clamp(kept, -1e15, 1e15));
}

// Reads the switch leniently: a boolean counts as it stands and a number counts as on unless it is
// 0. A missing member, a string such as "true", or settings that are no object count as off.
bool enabled_flag(const Json& settings) {
    if (!settings.is_object()) return false;
    const auto it = settings.find("enabled");
    if (it == settings.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    return false;
}

// Text for one table cell. Strings appear without quotes, other values as their JSON text, so the
// number 10 shows as 10 and a nested object as its braces and members. A missing or null member
// gives an empty cell.
QString rule_text(const Json& rule, const char* key) {
    if (!rule.is_object()) return {};
    const auto it = rule.find(key);
    if (it == rule.end() || it->is_null()) return {};
    return it->is_string() ? q(it->get<std::string>()) : q(it->dump());
}

// The destination must be a string equal to the zone's name, case included. A malformed rule
// targets no zone, so renaming or deleting a zone leaves it alone.
bool rule_targets(const Json& rule, const std::string& zone_name) {
    if (!rule.is_object()) return false;
    const auto it = rule.find("destination");
    return it != rule.end() && it->is_string() && it->get<std::string>() == zone_name;
}

// Sets its own colour and a transparent background, so the text stays readable on the dark page.
QLabel* white_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("QLabel { color: white; background: transparent; }"));
    return label;
}

// A positive `chars` fixes the width at that many digits plus 14 pixels: 8 digits of 7 pixels give
// 70. Zero leaves the width to the layout, as for the name field.
QLineEdit* field(const QString& name, int chars, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    if (chars > 0) edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 14);
    return edit;
}

// The object name identifies the button in style sheets and in findChild lookups; the parent owns
// the button.
QPushButton* button(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

// Pairs each combo text with its interval in minutes, so 0.1 stands for 6 seconds. The list is
// built on the first call and shared afterwards. The combo is filled from it, the chosen text is
// looked up in it, and load_config searches it by value, so a new interval needs only a new pair
// here.
const QList<QPair<QString, double>>& DesktopPage::frequency_map() {
    static const QList<QPair<QString, double>> map{
        {QStringLiteral("Every 6 seconds"), 0.1}, {QStringLiteral("Every 30 seconds"), 0.5},
        {QStringLiteral("Every 1 min"), 1},       {QStringLiteral("Every 5 mins"), 5},
        {QStringLiteral("Every 15 mins"), 15},    {QStringLiteral("Every 1 hour"), 60},
        {QStringLiteral("Every 6 hours"), 360},   {QStringLiteral("Every 12 hours"), 720},
    };
    return map;
}

// Order matters here: the screen size comes first because loading divides by it, then the widgets
// are built, and the file is loaded last because load_config writes into the combo, the checkbox,
// the list, the table and the canvas.
DesktopPage::DesktopPage(QWidget* parent, App* controller, const platform::DisplayMode* display_mode)
    : Page(parent, controller) {
    // These defaults hold until a file supplies its own settings object; sorting starts switched
    // off.
    settings_ = Json::object();
    settings_["check_frequency"] = 1;
    settings_["enabled"] = false;

    // A display mode passed in is used for this one measurement and not kept by this constructor.
    // Without one, the platform's own is made and lives until its branch ends.
    if (display_mode) {
        _detect_screen_size(*display_mode);
    } else {
        const auto system_mode = platform::make_display_mode();
        _detect_screen_size(*system_mode);
    }

    // Qt style sheets write the namespace separator as two dashes, so the first selector means
    // tessaly::DesktopPage. The selectors with # depend on the object names set while the widgets
    // are built.
    setStyleSheet(QStringLiteral(R"(
tessaly--DesktopPage { background-color: #2B2B2B; }
QGroupBox { color: white; }
QListWidget#zoneList {
    background-color: #3C3F41; color: white; selection-background-color: #1E5F8A; selection-color: white;
}
QListWidget#zoneList::item:selected { background-color: #1E5F8A; color: white; }
QWidget#canvasArea { background-color: #2B2B2B; }
QCheckBox { color: white; }
)"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 6, 10, 10);
    root->setSpacing(6);
    auto* top = new QHBoxLayout();
    top->addStretch(1);
    top->addWidget(make_return_button());
    root->addLayout(top);

    auto* body = new QHBoxLayout();
    body->setSpacing(10);
    root->addLayout(body, 1);

    auto* left = new QWidget(this);
    left->setFixedWidth(350);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->addWidget(_build_group_menu());
    left_layout->addWidget(_build_rules_editor());
    left_layout->addStretch(1);
    body->addWidget(left);

    auto* right = new QVBoxLayout();
    body->addLayout(right, 1);
    canvas_area_ = new QWidget(this);
    canvas_area_->setObjectName(QStringLiteral("canvasArea"));
    canvas_area_->setAttribute(Qt::WA_StyledBackground, true);
    canvas_area_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    canvas_area_->setMinimumSize(200, 120);
    // The canvas sits in no layout. _on_canvas_resize places it by hand inside the area, because
    // it has to keep the screen's proportions, and the event filter tells the page when the area
    // changes size.
    canvas_ = new ZoneCanvas(canvas_area_);
    canvas_area_->installEventFilter(this);
    connect(canvas_, &ZoneCanvas::pressed, this, &DesktopPage::_on_canvas_press);
    connect(canvas_, &ZoneCanvas::dragged, this, &DesktopPage::_on_canvas_drag);
    connect(canvas_, &ZoneCanvas::released, this, &DesktopPage::_on_canvas_release);
    right->addWidget(canvas_area_, 1);

    auto* canvas_buttons = new QHBoxLayout();
    auto* add_zone = button(QStringLiteral("Add New Zone"), QStringLiteral("addZoneButton"), this);
    auto* delete_zone =
        button(QStringLiteral("Delete Selected Zone"), QStringLiteral("deleteZoneButton"), this);
    connect(add_zone, &QPushButton::clicked, this, &DesktopPage::add_new_zone);
    connect(delete_zone, &QPushButton::clicked, this, &DesktopPage::_delete_selected_zone);
    canvas_buttons->addWidget(add_zone);
    canvas_buttons->addWidget(delete_zone);
    canvas_buttons->addStretch(1);
    right->addLayout(canvas_buttons);
    right->addWidget(_build_settings_panel());
    right->addStretch(0); // takes what the canvas area, capped at its height, leaves

    // Needs every widget built above, and fills them from the file.
    load_config();
}

DesktopPage::~DesktopPage() {
    // A change made just before the program ends is still written, unless it could not be saved anyway.
    closing_ = true;
    // Must follow the flag: with `closing_` set, _validate_and_save prints an overlap to the
    // console instead of opening a dialog while the page is being destroyed.
    auto_save_.flush();
}

// Fixes the pixel size that turns fractions into stored coordinates and back. The real display
// mode is preferred, since Qt reports a size already divided by the desktop scaling; Qt's logical
// size is the fallback, and 1920x1080 the last resort. On return both sizes are positive.
void DesktopPage::_detect_screen_size(const platform::DisplayMode& display_mode) {
    int logical_width = 0;
    int logical_height = 0;
    // Qt can name a primary screen only when a GUI application exists. Otherwise the logical size
    // stays 0x0.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            logical_width = screen->size().width();
            logical_height = screen->size().height();
        }
    }
    const platform::DisplayModeSize real = display_mode.current();
    // A zero width or height counts as a failure even without an error text, because later code
    // divides by both.
    if (!real.error.empty() || real.width == 0 || real.height == 0) {
        const std::string reason = !real.error.empty()
                                       ? real.error
                                       : "the display mode reports a size of " + std::to_string(real.width) +
                                             "x" + std::to_string(real.height);
        common::print_line("DPI Detection failed: " + reason);
        screen_width_ = logical_width;
        screen_height_ = logical_height;
    } else {
        // The mode reports unsigned sizes, so they are limited to the largest int before the
        // conversion.
        screen_width_ = static_cast<int>(std::min<unsigned>(real.width, INT_MAX));
        screen_height_ = static_cast<int>(std::min<unsigned>(real.height, INT_MAX));
        // Used only in the message below: 1920 real pixels over 1536 logical ones print as a scale
        // of 1.25. An unknown logical width prints 1.00 rather than dividing by zero.
        const double scale = logical_width > 0 ? static_cast<double>(screen_width_) / logical_width : 1.0;
        common::print_line("DPI Corrected: Logical " + std::to_string(logical_width) + "x" +
                           std::to_string(logical_height) + " -> Real " + std::to_string(screen_width_) +
                           "x" + std::to_string(screen_height_) +
                           " (Scale: " + s(QString::number(scale, 'f', 2)) + ")");
    }
    if (screen_width_ <= 0 || screen_height_ <= 0) {
        // Without any screen the zones still need proportions and a pixel scale.
        common::print_line("No screen size is known; zones are laid out for 1920x1080.");
        screen_width_ = 1920;
        screen_height_ = 1080;
    }
    // Height over width, so 1920x1080 gives 0.5625. Multiplying by it turns a width into a height,
    // and dividing does the reverse, as _on_canvas_resize does.
    aspect_ratio_ = static_cast<double>(screen_height_) / screen_width_;
}

// Builds the zone list and the fields for the selected zone. Typing in the fields changes nothing
// by itself; the values reach the zone only through _apply_editor_changes, which reads the four
// numbers as percentages of the screen.
QWidget* DesktopPage::_build_group_menu() {
    auto* group = new QGroupBox(QStringLiteral("Group menu"), this);
    group->setObjectName(QStringLiteral("groupMenu"));
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(8, 8, 8, 8);

    zone_list_ = new QListWidget(group);
    zone_list_->setObjectName(QStringLiteral("zoneList"));
    zone_list_->setSelectionMode(QAbstractItemView::SingleSelection);
    zone_list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Room for five rows, each taken as the font height plus 4 pixels, and the frame on both
    // sides. A font height of 16 and a frame of 1 give 5 * 20 + 2 = 102.
    zone_list_->setFixedHeight(5 * (zone_list_->fontMetrics().height() + 4) + 2 * zone_list_->frameWidth());
    // Also fires when code changes the selection, so code that refills or synchronises the list
    // blocks the list's signals first.
    connect(zone_list_, &QListWidget::itemSelectionChanged, this, &DesktopPage::_on_listbox_select);
    grid->addWidget(zone_list_, 0, 0, 1, 4);

    auto* add = button(QStringLiteral("Add new group +"), QStringLiteral("addGroupButton"), group);
    connect(add, &QPushButton::clicked, this, &DesktopPage::add_new_zone);
    grid->addWidget(add, 1, 0, 1, 4);

    name_edit_ = field(QStringLiteral("nameEdit"), 0, group);
    x1_edit_ = field(QStringLiteral("x1Edit"), 8, group);
    y1_edit_ = field(QStringLiteral("y1Edit"), 8, group);
    width_edit_ = field(QStringLiteral("widthEdit"), 8, group);
    height_edit_ = field(QStringLiteral("heightEdit"), 8, group);
    grid->addWidget(white_label(QStringLiteral("Name:"), group), 2, 0);
    grid->addWidget(name_edit_, 2, 1, 1, 3);
    grid->addWidget(white_label(QStringLiteral("X1:"), group), 3, 0);
    grid->addWidget(x1_edit_, 3, 1);
    grid->addWidget(white_label(QStringLiteral("Y1:"), group), 3, 2);
    grid->addWidget(y1_edit_, 3, 3);
    grid->addWidget(white_label(QStringLiteral("Width:"), group), 4, 0);
    grid->addWidget(width_edit_, 4, 1);
    grid->addWidget(white_label(QStringLiteral("Height:"), group), 4, 2);
    grid->addWidget(height_edit_, 4, 3);

    auto* apply = button(QStringLiteral("Apply Changes"), QStringLiteral("applyButton"), group);
    connect(apply, &QPushButton::clicked, this, &DesktopPage::_apply_editor_changes);
    grid->addWidget(apply, 5, 0, 1, 4);
    return group;
}

// Builds the table of rules. Its cells are only a view of `rules_`, rebuilt by
// _populate_rules_treeview after each change to the rules.
QWidget* DesktopPage::_build_rules_editor() {
    auto* group = new QGroupBox(QStringLiteral("Move to"), this);
    group->setObjectName(QStringLiteral("moveTo"));
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(8, 8, 8, 8);

    rules_table_ = new QTreeWidget(group);
    rules_table_->setObjectName(QStringLiteral("rulesTable"));
    rules_table_->setColumnCount(4);
    rules_table_->setHeaderLabels({QStringLiteral("Criterion"), QStringLiteral("Operator"),
                                   QStringLiteral("Value"), QStringLiteral("Destination")});
    rules_table_->setRootIsDecorated(false);
    rules_table_->setItemsExpandable(false);
    rules_table_->setSelectionMode(QAbstractItemView::SingleSelection);
    rules_table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    styles::use_dark_table(rules_table_);
    const int widths[] = {80, 70, 60, 100};
    for (int i = 0; i < 4; ++i)
        rules_table_->setColumnWidth(i, widths[i]);
    rules_table_->header()->setStretchLastSection(true);
    // Height of the header plus five rows of 25 pixels, the frame and 2 spare pixels. A longer
    // list scrolls.
    rules_table_->setFixedHeight(rules_table_->header()->sizeHint().height() + 5 * 25 +
                                 2 * rules_table_->frameWidth() + 2);
    layout->addWidget(rules_table_);

    auto* buttons = new QHBoxLayout();
    auto* add = button(QStringLiteral("+ Add New Rule"), QStringLiteral("addRuleButton"), group);
    auto* remove =
        button(QStringLiteral("- Delete Selected Rule"), QStringLiteral("deleteRuleButton"), group);
    connect(add, &QPushButton::clicked, this, &DesktopPage::_add_rule_from_inputs);
    connect(remove, &QPushButton::clicked, this, &DesktopPage::_delete_selected_rule);
    buttons->addWidget(add, 1);
    buttons->addWidget(remove, 1);
    layout->addLayout(buttons);
    return group;
}

// Builds the switch and the interval choice. Both report through signals that only a user's action
// emits, so load_config can set them without scheduling a save.
QWidget* DesktopPage::_build_settings_panel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("settingsPanel"));
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 4, 0, 0);

    enable_sorting_var = new QCheckBox(QStringLiteral("Enable desktop sorting"), panel);
    enable_sorting_var->setObjectName(QStringLiteral("enableSortingCheck"));
    // clicked comes only from the user (or the tray's explicit call), never from loading the file.
    connect(enable_sorting_var, &QCheckBox::clicked, this, &DesktopPage::_on_toggle_sorting);
    layout->addWidget(enable_sorting_var);
    layout->addSpacing(20);

    layout->addWidget(white_label(QStringLiteral("Check frequency:"), panel));
    frequency_combo_ = new QComboBox(panel);
    frequency_combo_->setObjectName(QStringLiteral("frequencyCombo"));
    for (const auto& [choice, minutes] : frequency_map())
        frequency_combo_->addItem(choice);
    // Set before the signal is connected and before any file is read, so the combo shows a valid
    // choice from the start.
    frequency_combo_->setCurrentText(QString::fromLatin1(default_frequency));
    connect(frequency_combo_, &QComboBox::activated, this, &DesktopPage::_on_freq_change);
    layout->addWidget(frequency_combo_);
    layout->addStretch(1);
    return panel;
}

// Reading first would replace the zones and rules in memory with the older ones from the file and
// lose the waiting change.
void DesktopPage::on_show() {
    // A change still waiting for its delayed save is written before the file is read back.
    auto_save_.flush();
    load_config();
}

// Watches the canvas area's size. The event is passed on afterwards, so the area still handles its
// own resize.
bool DesktopPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas_area_ && event->type() == QEvent::Resize) _on_canvas_resize();
    return Page::eventFilter(watched, event);
}

// Names in the order in which `zones_` is walked. Drawing uses the same order, and _get_zone_at
// reads this list backwards to find the topmost zone.
QStringList DesktopPage::zone_names() const {
    QStringList names;
    for (const auto& [name, zone] : zones_.items())
        names.append(q(name));
    return names;
}

// Returns left, top, right and bottom as fractions of the screen. It never fails: an unknown zone
// or one without a coords array gives four zeros, and an entry that is missing or not a number
// gives 0 in its place, so [0.1, "x", 0.5] reads as 0.1, 0, 0.5, 0.
std::array<double, 4> DesktopPage::coords_of(const std::string& zone_name) const {
    std::array<double, 4> c{0, 0, 0, 0};
    const auto zone = zones_.find(zone_name);
    if (zone == zones_.end() || !zone->is_object()) return c;
    const auto coords = zone->find("coords");
    if (coords == zone->end() || !coords->is_array()) return c;
    for (std::size_t i = 0; i < 4 && i < coords->size(); ++i)
        if ((*coords)[i].is_number()) c[i] = (*coords)[i].get<double>();
    return c;
}

// Indexing creates a zone that does not exist, so the caller makes sure of the name first, as
// _on_canvas_drag does.
void DesktopPage::set_coords(const std::string& zone_name, const std::array<double, 4>& coords) {
    zones_[zone_name]["coords"] = Json::array({coords[0], coords[1], coords[2], coords[3]});
}

// Fits the largest model of the screen into the area. With an aspect ratio of 0.5625, an area 1000
// wide wants a height of 562. If only 400 are available, the width becomes 711 and the height 399,
// and the canvas is centred at x = 144.
void DesktopPage::_on_canvas_resize() {
    const int area_width = canvas_area_->width();
    // The area grows no higher than the canvas needs, so the buttons stay right below it.
    canvas_area_->setMaximumHeight(
        std::max(canvas_area_->minimumHeight(), static_cast<int>(area_width * aspect_ratio_)));
    // Read after the cap is set, because a maximum below the current height shrinks the widget at
    // once.
    const int area_height = canvas_area_->height();
    int width = area_width;
    int height = static_cast<int>(width * aspect_ratio_);
    if (height > area_height) { // keep the whole screen model visible in a low area
        width = static_cast<int>(area_height / aspect_ratio_);
        height = static_cast<int>(width * aspect_ratio_);
    }
    canvas_->setGeometry((area_width - width) / 2, 0, std::max(width, 0), std::max(height, 0));
    _redraw_canvas();
}

// Rebuilds every canvas item from `zones_` and the current canvas size, so it must run after each
// change to zones, selection or size. The canvas gets finished pixel rectangles and keeps no link
// to the JSON.
void DesktopPage::_redraw_canvas() {
    const double w = canvas_->width();
    const double h = canvas_->height();
    QList<ZoneCanvas::Item> items;
    for (const auto& [name, zone] : zones_.items()) {
        const auto c = coords_of(name);
        ZoneCanvas::Item item;
        item.rect = QRectF(QPointF(c[0] * w, c[1] * h), QPointF(c[2] * w, c[3] * h));
        // A default QColor is invalid, and so is one made from text Qt cannot read. Both cases,
        // like a missing colour, end as light grey below.
        QColor fill;
        if (zone.is_object() && zone.contains("color") && zone["color"].is_string())
            fill = QColor(q(zone["color"].get<std::string>()));
        item.fill = fill.isValid() ? fill : QColor(QStringLiteral("#CCCCCC"));
        item.label = q(name);
        item.selected = selected_zone_ && *selected_zone_ == name;
        items.append(item);
    }
    canvas_->set_items(std::move(items));
}

// Finds the zone under a point in canvas pixels, or nothing when the point is on free ground. It
// builds the same rectangles as _redraw_canvas, so what is hit agrees with what is drawn.
std::optional<std::string> DesktopPage::_get_zone_at(QPointF point) const {
    const double w = canvas_->width();
    const double h = canvas_->height();
    const QStringList names = zone_names();
    // Topmost first: a later zone lies above an earlier one. The name label counts as its zone.
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        const std::string name = s(names[i]);
        const auto c = coords_of(name);
        const QRectF rect(QPointF(c[0] * w, c[1] * h), QPointF(c[2] * w, c[3] * h));
        // A square at the bottom right corner. On a zone smaller than the handle it reaches beyond
        // the zone's own rectangle, which is why it is tested separately, and only for the
        // selected zone.
        const QRectF handle(rect.bottomRight() - QPointF(resize_handle_size, resize_handle_size),
                            rect.bottomRight());
        const bool selected = selected_zone_ && *selected_zone_ == name;
        if ((selected && handle.contains(point)) || canvas_->label_rect(rect, names[i]).contains(point) ||
            rect.contains(point))
            return name;
    }
    return std::nullopt;
}

// Begins a gesture: it remembers the point, moves the selection to the zone that was hit or clears
// it, and chooses between moving and resizing. The drag and release handlers depend on this state.
void DesktopPage::_on_canvas_press(QPointF point) {
    start_x_ = point.x();
    start_y_ = point.y();
    const auto hit = _get_zone_at(point);
    if (hit != selected_zone_) {
        selected_zone_ = hit;
        // Runs after `selected_zone_` has changed, because the list copies its selection from
        // there. The list's signals are blocked meanwhile, so _on_listbox_select does not run in
        // response.
        _sync_listbox_selection();
        if (hit)
            _load_zone_data_to_editor(*hit);
        else
            _clear_editor_fields();
    }
    // Stays empty after a press on free ground, which makes the following drag and release do
    // nothing.
    drag_mode_.reset();
    if (hit) {
        const auto c = coords_of(*hit);
        const double right = c[2] * canvas_->width();
        const double bottom = c[3] * canvas_->height();
        // Tested after the selection changed, so a press in the corner of a zone not selected
        // before starts a resize at once.
        const bool on_handle = right - resize_handle_size < point.x() && point.x() < right &&
                               bottom - resize_handle_size < point.y() && point.y() < bottom;
        drag_mode_ = on_handle ? "resize_br" : "move";
    }
    _redraw_canvas();
}

// Applies the movement since the last accepted point, not since the press. On a canvas 1000 wide,
// 100 pixels to the right give dx = 0.1, and a zone from 0.2 to 0.5 moves to 0.3 to 0.6. A move
// that would overlap another zone is dropped for its axis.
void DesktopPage::_on_canvas_drag(QPointF point) {
    if (!selected_zone_ || !drag_mode_ || !zones_.contains(*selected_zone_)) return;
    const double w = canvas_->width();
    const double h = canvas_->height();
    // Guards the divisions by the canvas size below.
    if (w <= 0 || h <= 0) return;
    const std::string& name = *selected_zone_;
    auto [x1, y1, x2, y2] = coords_of(name);
    const double dx = (point.x() - start_x_) / w;
    const double dy = (point.y() - start_y_) / h;

    // Each axis is tried on its own, so a zone blocked on one axis still slides along the other.
    if (*drag_mode_ == "move") {
        const double zone_w = x2 - x1;
        const double zone_h = y2 - y1;
        // Keeps the zone on the screen: with a width of 0.3 the left edge goes no further than
        // 0.7. The lower limit is applied last, so a zone wider than the screen rests at 0.
        const double new_x1 = std::max(std::min(x1 + dx, 1 - zone_w), 0.0);
        if (!_check_overlap(name, new_x1, y1, new_x1 + zone_w, y2)) {
            x1 = new_x1;
            x2 = new_x1 + zone_w;
            // Advances only when the step was accepted. While an axis is blocked, its distance
            // keeps adding up from the last accepted point, so the zone can follow once the
            // pointer reaches a free position.
            start_x_ = point.x();
        }
        const double new_y1 = std::max(std::min(y1 + dy, 1 - zone_h), 0.0);
        // Uses the x values as they stand after the first step, so the rectangle tested is exactly
        // the one that would be stored.
        if (!_check_overlap(name, x1, new_y1, x2, new_y1 + zone_h)) {
            y1 = new_y1;
            y2 = new_y1 + zone_h;
            start_y_ = point.y();
        }
    } else if (*drag_mode_ == "resize_br") {
        // The right edge stops at the screen's edge, but the minimum width is applied last and
        // wins over it. Dragging left past the zone's own left edge therefore leaves the minimum
        // width rather than a negative one.
        const double new_x2 = std::max(std::min(x2 + dx, 1.0), x1 + min_zone_size_percent);
        if (!_check_overlap(name, x1, y1, new_x2, y2)) {
            x2 = new_x2;
            start_x_ = point.x();
        }
        const double new_y2 = std::max(std::min(y2 + dy, 1.0), y1 + min_zone_size_percent);
        if (!_check_overlap(name, x1, y1, x2, new_y2)) {
            y2 = new_y2;
            start_y_ = point.y();
        }
    }
    set_coords(name, {x1, y1, x2, y2});
    _redraw_canvas();
}

// Ends the gesture. The fields are refreshed here and not during the drag, so they show the final
// position. Saving also waits for this point, so a drag schedules one save instead of one for each
// movement.
void DesktopPage::_on_canvas_release(QPointF) {
    if (drag_mode_) {
        if (selected_zone_) _load_zone_data_to_editor(*selected_zone_);
        _trigger_auto_save();
    }
    drag_mode_.reset();
}

// Tells whether a rectangle given in fractions would cover part of another zone. The named zone is
// skipped so that it does not collide with its own old position; without a name, as for a new
// zone, all zones are compared.
bool DesktopPage::_check_overlap(const std::optional<std::string>& check_zone_name, double x1, double y1,
                                 double x2, double y2) const {
    const double w = canvas_->width();
    const double h = canvas_->height();
    // Without a usable canvas size there is no scale to compare in, so no overlap is reported and
    // callers go on.
    if (w < 2 || h < 2) return false;
    const double left = x1 * w, top = y1 * h, right = x2 * w, bottom = y2 * h;
    for (const auto& [name, zone] : zones_.items()) {
        if (check_zone_name && name == *check_zone_name) continue;
        const auto c = coords_of(name);
        const double other_left = c[0] * w, other_top = c[1] * h, other_right = c[2] * w,
                     other_bottom = c[3] * h;
        // Edges that meet only up to a rounding error still count as touching, not overlapping.
        constexpr double tolerance = 1e-6;
        // Two rectangles are apart as soon as one lies wholly to one side of the other. On a
        // canvas 1000 wide, a right edge of 0.1 + 0.2 comes out slightly above 300, and the
        // tolerance lets it still touch a zone that starts at 300.
        const bool apart = right <= other_left + tolerance || left >= other_right - tolerance ||
                           bottom <= other_top + tolerance || top >= other_bottom - tolerance;
        if (!apart) return true;
    }
    return false;
}

// Tries a grid in steps of 5 percent, row by row from the top left, and returns the first free
// rectangle. A free gap that only fits between grid points is not found.
std::optional<std::array<double, 4>> DesktopPage::_find_empty_spot(double width, double height) const {
    for (int i = 0; i < 20; ++i) {
        const double y = i * 0.05;
        for (int j = 0; j < 20; ++j) {
            const double x = j * 0.05;
            // The limit of 1.01 keeps a rounding error from refusing a rectangle that ends at the
            // screen's edge. A width of 0.25 fits at 0.75, but at 0.8 it would reach 1.05 and is
            // skipped.
            if (x + width > 1.01 || y + height > 1.01) continue;
            if (!_check_overlap(std::nullopt, x, y, x + width, y + height))
                return std::array<double, 4>{x, y, x + width, y + height};
        }
    }
    return std::nullopt;
}

// Adds a zone at the first free spot, or explains why it cannot. Both refusals come before
// `zones_` is touched. The new zone is not selected; the current selection stays.
void DesktopPage::add_new_zone() {
    if (zones_.size() >= static_cast<std::size_t>(max_zones)) {
        dialogs::warning(this, QStringLiteral("Limit Reached"),
                         QStringLiteral("You cannot create more than %1 zones.").arg(max_zones));
        return;
    }
    std::string name = "Group " + std::to_string(zones_.size() + 1);
    // The count plus one may be taken after deletions. With "Group 2" and "Group 3" left, the
    // first guess is "Group 3", then 2 and 3 are tried in turn, and "Group 4" is free.
    for (int i = 2; zones_.contains(name); ++i)
        name = "Group " + std::to_string(i);

    const auto spot = _find_empty_spot(default_zone_width, default_zone_height);
    if (!spot) {
        dialogs::warning(this, QStringLiteral("No Space"),
                         QStringLiteral("There is not enough free space to add a new zone."));
        return;
    }
    Json zone = Json::object();
    zone["name"] = name;
    // A random value up to ffffff, padded to six digits. Without the zeros a value such as abc
    // would become #abc, which Qt reads as the short form of #aabbcc.
    zone["color"] =
        s(QStringLiteral("#%1").arg(QRandomGenerator::global()->bounded(0x1000000), 6, 16, QLatin1Char('0')));
    zone["coords"] = Json::array({(*spot)[0], (*spot)[1], (*spot)[2], (*spot)[3]});
    zone["spacing"] = default_spacing;
    // The name is both the key and the "name" member, and the two must stay equal;
    // _apply_editor_changes updates them together.
    zones_[name] = std::move(zone);

    update_zone_editor_list();
    _redraw_canvas();
    _trigger_auto_save();
}

// Refills the list from `zones_` and restores the selection from `selected_zone_`, so callers set
// or clear that member first.
void DesktopPage::update_zone_editor_list() {
    {
        // Clearing a list with a selected row would otherwise emit a selection change halfway
        // through the refill.
        const QSignalBlocker block(zone_list_);
        zone_list_->clear();
        zone_list_->addItems(zone_names());
    }
    _sync_listbox_selection();
}

// Carries a choice in the list over to the editor and the canvas. An empty selection is ignored
// and leaves `selected_zone_` as it is, and choosing the current zone again does not reload the
// fields.
void DesktopPage::_on_listbox_select() {
    const auto chosen = zone_list_->selectedItems();
    if (chosen.isEmpty()) return;
    const std::string name = s(chosen.first()->text());
    if (selected_zone_ && *selected_zone_ == name) return;
    selected_zone_ = name;
    _load_zone_data_to_editor(name);
    _redraw_canvas();
}

// Makes the list show `selected_zone_`, the opposite direction to _on_listbox_select; blocking the
// signals keeps the two from calling each other. With no selection, or a name not in the list, no
// row stays selected.
void DesktopPage::_sync_listbox_selection() {
    const QSignalBlocker block(zone_list_);
    zone_list_->clearSelection();
    if (!selected_zone_) return;
    // Names that differ only in case are different keys in `zones_`, so the search must respect
    // case. Keys are unique, so the first row found is the right one.
    const auto rows = zone_list_->findItems(q(*selected_zone_), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (rows.isEmpty()) return;
    zone_list_->setCurrentItem(rows.first());
    rows.first()->setSelected(true);
    zone_list_->scrollToItem(rows.first());
}

void DesktopPage::_clear_editor_fields() {
    for (QLineEdit* edit : {name_edit_, x1_edit_, y1_edit_, width_edit_, height_edit_})
        edit->clear();
}

// Shows a zone as position and size in percent, although it is stored as two corners: corners at
// 0.25 and 0.75 appear as X1 25.00 and Width 50.00. The figures are rounded to two decimals, and
// applying them stores the rounded values.
void DesktopPage::_load_zone_data_to_editor(const std::string& zone_name) {
    _clear_editor_fields();
    if (!zones_.contains(zone_name)) {
        dialogs::error(this, QStringLiteral("Error"),
                       QStringLiteral("Could not find data for zone '%1'.").arg(q(zone_name)));
        return;
    }
    try {
        const auto [x1, y1, x2, y2] = coords_of(zone_name);
        const auto percent = [](double v) { return QString::number(v * 100, 'f', 2); };
        name_edit_->setText(q(zone_name));
        x1_edit_->setText(percent(x1));
        y1_edit_->setText(percent(y1));
        width_edit_->setText(percent(x2 - x1));
        height_edit_->setText(percent(y2 - y1));
    } catch (const std::exception& e) {
        common::print_line(std::string("Error loading zone data: ") + e.what());
    }
}

// Checks all fields before anything is changed, so a refused edit leaves zones and rules as they
// were. The first failure is the one reported, because each later test runs only while `failure`
// is empty.
void DesktopPage::_apply_editor_changes() {
    if (!selected_zone_ || !zones_.contains(*selected_zone_)) {
        dialogs::warning(this, QStringLiteral("No Zone Selected"),
                         QStringLiteral("Please select a zone to apply changes."));
        return;
    }
    // A copy, because `selected_zone_` is reassigned below while the old name is still needed.
    const std::string old_name = *selected_zone_;
    const QString new_name = name_edit_->text().trimmed();

    QString failure;
    double values[4] = {0, 0, 0, 0};
    const std::pair<const char*, QLineEdit*> fields[] = {
        {"X1", x1_edit_}, {"Y1", y1_edit_}, {"Width", width_edit_}, {"Height", height_edit_}};
    for (int i = 0; i < 4 && failure.isEmpty(); ++i) {
        bool ok = false;
        const QString text = fields[i].second->text().trimmed();
        const double number = text.toDouble(&ok);
        // Infinity and NaN parse as numbers in Qt, so they are refused separately; the comparisons
        // below would give no sensible answer for them.
        if (!ok || !std::isfinite(number))
            failure = QStringLiteral("%1 is not a number: '%2'")
                          .arg(QLatin1String(fields[i].first), fields[i].second->text());
        values[i] = number / 100;
    }
    const double x1 = values[0], y1 = values[1], width = values[2], height = values[3];
    if (failure.isEmpty() && new_name.isEmpty()) failure = QStringLiteral("Name cannot be empty.");
    if (failure.isEmpty() && (width <= 0 || height <= 0))
        failure = QStringLiteral("Width and Height must be positive.");
    // The zone's own old rectangle is left out, so moving it by less than its own size is allowed.
    if (failure.isEmpty() && _check_overlap(old_name, x1, y1, x1 + width, y1 + height))
        failure = QStringLiteral("New position overlaps with another zone.");
    // Storing under a name that another zone holds would overwrite that zone. Keeping the old name
    // is no conflict.
    if (failure.isEmpty() && s(new_name) != old_name && zones_.contains(s(new_name)))
        failure = QStringLiteral("Zone name '%1' already exists.").arg(new_name);
    if (!failure.isEmpty()) {
        dialogs::error(this, QStringLiteral("Invalid Input"),
                       QStringLiteral("Could not apply changes: %1").arg(failure));
        return;
    }

    const std::string name = s(new_name);
    if (name != old_name) _rename_zone_in_rules(old_name, name);
    // The record is copied before its key is erased, so its colour, spacing and any other members
    // survive the rename. With an unchanged name it is simply stored again under the same key.
    Json zone = zones_[old_name];
    zones_.erase(old_name);
    zone["name"] = name;
    zone["coords"] = Json::array({x1, y1, x1 + width, y1 + height});
    zones_[name] = std::move(zone);

    // Set before the list is refreshed, since the old name may no longer exist there.
    selected_zone_ = name;
    update_zone_editor_list();
    _load_zone_data_to_editor(name);
    _redraw_canvas();
    _trigger_auto_save();
}

// Deletes the selected zone and the rules that point to it. A zone used in rules needs two
// confirmations, and a "no" to either leaves everything unchanged.
void DesktopPage::_delete_selected_zone() {
    if (!selected_zone_) {
        dialogs::warning(this, QStringLiteral("No Zone Selected"),
                         QStringLiteral("Please select a zone to delete."));
        return;
    }
    // Copied because the selection is cleared before this function ends.
    const std::string name = *selected_zone_;
    const bool used =
        std::any_of(rules_.begin(), rules_.end(), [&](const Json& r) { return rule_targets(r, name); });
    if (used && !dialogs::ask_yes_no(this, QStringLiteral("Zone used in rules"),
                                     QStringLiteral("Zone '%1' is referenced in one or more rules.\n"
                                                    "Delete the zone and **remove** all such rules?")
                                         .arg(q(name))))
        return;
    if (!dialogs::ask_yes_no(this, QStringLiteral("Confirm Delete"),
                             QStringLiteral("Are you sure you want to delete '%1'?").arg(q(name))))
        return;

    // Builds a new array with the rules that stay, in their old order, instead of erasing from an
    // array while walking through it.
    Json kept = Json::array();
    for (const Json& rule : rules_)
        if (!rule_targets(rule, name)) kept.push_back(rule);
    rules_ = std::move(kept);
    _populate_rules_treeview();

    zones_.erase(name);
    // The selection and any drag still refer to the zone just erased, so both end before the list
    // and the canvas are refreshed.
    selected_zone_.reset();
    drag_mode_.reset();
    _clear_editor_fields();
    update_zone_editor_list();
    _redraw_canvas();
    _trigger_auto_save();
}

// Rebuilds the table with one row for each rule, malformed ones included, in the order of
// `rules_`. _delete_selected_rule depends on this, because it uses the row's position as the
// rule's index. Rebuilding also drops the row selection.
void DesktopPage::_populate_rules_treeview() {
    rules_table_->clear();
    for (const Json& rule : rules_) {
        // Created with the table as parent, the row is appended to it and owned by it.
        auto* row = new QTreeWidgetItem(rules_table_);
        row->setText(0, rule_text(rule, "criterion"));
        row->setText(1, rule_text(rule, "operator"));
        row->setText(2, rule_text(rule, "value"));
        row->setText(3, rule_text(rule, "destination"));
    }
}

// The dialog offers the current zone names as destinations. When it returns no rule, nothing
// changes and no save is scheduled.
void DesktopPage::_add_rule_from_inputs() {
    const auto rule = RuleEditorDialog::ask(this, zone_names(),
                                            {QStringLiteral("Name"), QStringLiteral("Extension"),
                                             QStringLiteral("Size"), QStringLiteral("Date Created")});
    if (!rule) return;
    rules_.push_back(*rule);
    _populate_rules_treeview();
    _trigger_auto_save();
}

void DesktopPage::_delete_selected_rule() {
    const auto chosen = rules_table_->selectedItems();
    if (chosen.isEmpty()) {
        dialogs::warning(this, QStringLiteral("No Selection"),
                         QStringLiteral("Please select a rule from the list to delete."));
        return;
    }
    const int index = rules_table_->indexOfTopLevelItem(chosen.first());
    // Erasing at an index outside the array would be undefined, so a row without a matching rule
    // is ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= rules_.size()) return;
    rules_.erase(rules_.begin() + index);
    _populate_rules_treeview();
    _trigger_auto_save();
}

// Points rules at the zone's new name, so they keep their destination after a rename. Table and
// save are touched only if some rule named the old zone.
void DesktopPage::_rename_zone_in_rules(const std::string& old_name, const std::string& new_name) {
    bool changed = false;
    for (Json& rule : rules_) {
        if (!rule_targets(rule, old_name)) continue;
        rule["destination"] = new_name;
        changed = true;
    }
    if (!changed) return;
    _populate_rules_treeview();
    _trigger_auto_save();
}

// Looks up the minutes for the text the combo shows; a text not in the table counts as 1 minute.
// save_config takes the interval from here and not from `settings_`.
double DesktopPage::current_frequency_minutes() const {
    const QString choice = frequency_combo_->currentText();
    for (const auto& [text, minutes] : frequency_map())
        if (text == choice) return minutes;
    return 1;
}

// The index from the signal is not needed, as the choice is read back by its text.
void DesktopPage::_on_freq_change(int) {
    settings_["check_frequency"] = minutes_json(current_frequency_minutes());
    _trigger_auto_save();
}

// By the time this runs, the click has already changed the box. Switching on asks for confirmation
// first, since files will then be moved; switching off takes effect without a question.
void DesktopPage::_on_toggle_sorting() {
    if (enable_sorting_var->isChecked()) {
        const bool agreed = dialogs::ask_yes_no(
            this, QStringLiteral("Enable Desktop Sorting?"),
            QStringLiteral(
                "Warning: This feature will actively monitor and move files on your desktop based on your "
                "rules.\n\nFor correct work your desktop should not use grid or autosort functions.\n\n"
                "Are you sure you want to enable it?"));
        if (agreed) {
            settings_["enabled"] = true;
            common::print_line("Desktop sorting ENABLED.");
        } else {
            // A refusal puts the box back. setChecked does not emit `clicked`, so this handler is
            // not entered again.
            enable_sorting_var->setChecked(false);
        }
    } else {
        settings_["enabled"] = false;
        common::print_line("Desktop sorting DISABLED.");
    }
    _trigger_auto_save();
}

// Edits go through this delayed save rather than calling save_config, which would skip the overlap
// check. What is still waiting is written early by on_show and the destructor.
void DesktopPage::_trigger_auto_save() {
    auto_save_.schedule();
}

// Compares each zone with all the others and writes nothing if two overlap, so the file keeps its
// last saved state while the changes stay in memory. The first zone found is the one named.
void DesktopPage::_validate_and_save() {
    common::print_line("Validating config...");
    for (const auto& [name, zone] : zones_.items()) {
        const auto c = coords_of(name);
        if (_check_overlap(name, c[0], c[1], c[2], c[3])) {
            if (closing_) {
                common::print_line("Cannot save: Zone '" + name + "' is overlapping with another zone.");
                return;
            }
            dialogs::error(
                this, QStringLiteral("Save Error"),
                QStringLiteral("Cannot save: Zone '%1' is overlapping with another zone.").arg(q(name)));
            return;
        }
    }
    save_config();
}

// Builds the whole document afresh from memory and writes it, without checking for overlaps.
// Members the page does not use are carried along in the zone records, the settings and
// `other_members_`, so saving does not strip them.
void DesktopPage::save_config() {
    common::print_line("Saving configuration...");
    Json desktop_zones = Json::object();
    for (const auto& [name, zone] : zones_.items()) {
        Json record = zone;
        const auto c = coords_of(name);
        // Each edge is converted on its own, not as position plus size. Two zones that share an
        // edge at 0.25 therefore both get pixel 480 on a screen 1920 wide, with no gap between
        // them. The screen size must be the one used for loading.
        record["coords"] = Json::array({to_pixels(c[0], screen_width_), to_pixels(c[1], screen_height_),
                                        to_pixels(c[2], screen_width_), to_pixels(c[3], screen_height_)});
        desktop_zones[name] = std::move(record);
    }
    Json desktop_settings = settings_.is_object() ? settings_ : Json::object();
    desktop_settings["check_frequency"] = minutes_json(current_frequency_minutes());
    // Written as a plain boolean, even if the file held a number such as 1.
    desktop_settings["enabled"] = enabled_flag(settings_);

    Json data = Json::object();
    data["desktop_zones"] = std::move(desktop_zones);
    data["desktop_rules"] = rules_;
    data["desktop_settings"] = std::move(desktop_settings);
    // load_config keeps the three names used above out of `other_members_`, so this loop cannot
    // overwrite them.
    for (const auto& [key, value] : other_members_.items())
        data[key] = value;

    if (front::writing_profs(data, false, std::string(config_file)))
        common::print_line("Config saved.");
    else
        common::print_line(std::string("Error saving config to ") + config_file);
}

// Replaces the state in memory with the file's and refreshes all views, converting stored pixels
// to fractions. It discards changes not yet saved, so on_show flushes them first. If the file
// gives no object or an empty one, the settings return to their defaults while zones and rules in
// memory stay as they are.
void DesktopPage::load_config() {
    common::print_line("Loading configuration...");
    const Json config = config::reading_profs(false, std::string(config_file));
    if (config.is_object() && !config.empty()) {
        // Starts empty, so zones no longer in the file disappear from memory.
        zones_ = Json::object();
        const auto stored_zones = config.find("desktop_zones");
        if (stored_zones != config.end() && stored_zones->is_object()) {
            for (const auto& [name, stored] : stored_zones->items()) {
                if (!stored.is_object()) {
                    common::print_line("Skipping zone '" + name + "': its record is not an object.");
                    continue;
                }
                // A full copy, so members other than the coordinates stay in the record and return
                // to the file on the next save.
                Json zone = stored;
                std::array<double, 4> fractions{0, 0, 0, 0};
                const auto coords = stored.find("coords");
                if (coords != stored.end() && coords->is_array()) {
                    for (std::size_t i = 0; i < 4 && i < coords->size(); ++i) {
                        if (!(*coords)[i].is_number()) continue;
                        // Entries 0 and 2 are horizontal and are divided by the width, 1 and 3 by
                        // the height. A stored 480 on a screen 1920 wide becomes 0.25, and
                        // save_config turns it back into 480.
                        const int size = i % 2 == 0 ? screen_width_ : screen_height_;
                        fractions[i] = (*coords)[i].get<double>() / size;
                    }
                }
                zone["coords"] = Json::array({fractions[0], fractions[1], fractions[2], fractions[3]});
                zones_[name] = std::move(zone);
            }
        }
        const auto stored_rules = config.find("desktop_rules");
        rules_ = stored_rules != config.end() && stored_rules->is_array() ? *stored_rules : Json::array();
        const auto stored_settings = config.find("desktop_settings");
        // Without a settings object in the file, the settings already in memory stay in force.
        if (stored_settings != config.end() && stored_settings->is_object()) settings_ = *stored_settings;

        double minutes = 1;
        bool numeric = true;
        if (settings_.contains("check_frequency")) {
            numeric = settings_["check_frequency"].is_number();
            if (numeric) minutes = settings_["check_frequency"].get<double>();
        }
        // An interval that is not a number, or one that matches no choice, such as 2, shows as
        // "Every 1 min", and the next save stores the choice shown. The comparison is exact, which
        // works because the table's values are what gets written.
        QString choice = QString::fromLatin1(default_frequency);
        if (numeric)
            for (const auto& [text, value] : frequency_map())
                if (value == minutes) choice = text;
        // Neither this call nor setChecked emits the signal the handlers listen to, so loading
        // asks no question and schedules no save.
        frequency_combo_->setCurrentText(choice);
        enable_sorting_var->setChecked(enabled_flag(settings_));

        // Sets aside each top-level member that this page does not handle, so that save_config can
        // write it back.
        other_members_ = Json::object();
        for (const auto& [key, value] : config.items())
            if (key != "desktop_zones" && key != "desktop_rules" && key != "desktop_settings")
                other_members_[key] = value;
    } else {
        settings_ = Json::object();
        settings_["check_frequency"] = 1;
        settings_["enabled"] = false;
        frequency_combo_->setCurrentText(QString::fromLatin1(default_frequency));
        // The switch shows what will be saved.
        enable_sorting_var->setChecked(false);
    }

    // A drag begun before the load would go on with coordinates that may have been replaced.
    drag_mode_.reset();
    // The selection survives a reload by name. If the zone is gone, the selection and the fields
    // are cleared; otherwise the fields are filled with the loaded values. This comes before the
    // list and canvas updates, which both read `selected_zone_`.
    if (selected_zone_ && !zones_.contains(*selected_zone_)) {
        selected_zone_.reset();
        _clear_editor_fields();
    } else if (selected_zone_) {
        _load_zone_data_to_editor(*selected_zone_);
    }
    update_zone_editor_list();
    _redraw_canvas();
    _populate_rules_treeview();
}

} // namespace tessaly
