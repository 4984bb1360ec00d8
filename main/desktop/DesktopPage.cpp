/*
 * Lets the user edit the desktop zones, the rules that name them as destinations and the sorting
 * settings. layout_ holds the zones as fractions of the screen while config_ holds them in pixels,
 * so loading, saving and previewing convert between the two with the detected screen size. Canvas,
 * zone list and editor fields are views of one selection, selected_zone_. An edit changes the
 * model first, then refreshes the views and schedules a delayed save. The constructor has to
 * detect the screen size and build the widgets before load_config() fills them.
 */
#include "main/desktop/DesktopPage.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>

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
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/desktop/rule_match.hpp"
#include "main/desktop/DesktopPreview.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/shell/ElidedLabel.hpp"
#include "main/automation/RuleEditorDialog.hpp"
#include "main/shell/Styles.hpp"
#include "main/shell/UndoLastRun.hpp"
#include "main/shell/settings_notice.hpp"
#include "main/desktop/ZoneCanvas.hpp"
#include "platform/desktop_list_view.hpp"
#include "platform/display_mode.hpp"

namespace tessaly {

using config::Json;

namespace {

// std::string texts are UTF-8 here, and both conversions keep to that, so a name that went through
// a list or an edit field still compares equal to the one in the layout.
QString desk_text(const std::string& text) {
    return QString::fromStdString(text);
}
std::string s(const QString& text) {
    return text.toStdString();
}

// A fraction as the editor fields show it: a percentage with two decimals.
QString percent(double fraction) {
    // 0.25 becomes "25.00". _apply_editor_changes() compares the typed text with this exact form
    // to find untouched fields, so both must keep using the same format.
    return QString::number(fraction * 100, 'f', 2);
}

// Tolerates hand-edited records: a rule that is no object, or a missing or null key, gives an
// empty cell, and a value that is no string is shown as its JSON text, so the number 10 appears as
// 10.
QString rule_text(const Json& rule, const char* key) {
    if (!rule.is_object()) return {};
    const auto it = rule.find(key);
    if (it == rule.end() || it->is_null()) return {};
    return it->is_string() ? desk_text(it->get<std::string>()) : desk_text(it->dump());
}

// The comparison is exact and case-sensitive. A destination is a plain string that may name a zone
// or a folder, so equality with the zone's name is the only sign that a rule belongs to it.
bool rule_targets(const Json& rule, const std::string& zone_name) {
    if (!rule.is_object()) return false;
    const auto it = rule.find("destination");
    return it != rule.end() && it->is_string() && it->get<std::string>() == zone_name;
}

// The overload with an error code does not throw on a failing lookup; a path that cannot be
// examined counts as no folder.
bool fs_is_folder(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// With chars at 0 the layout decides the width. Otherwise the field is as wide as that many zeros
// plus 14 pixels: 8 characters of 7 pixels give 70.
QLineEdit* field(const QString& name, int chars, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    if (chars > 0) edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 14);
    return edit;
}

QPushButton* button(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

// Without a display_mode the system's own is created just for the detection, and without a config
// the page makes one for itself. A config passed in is shared with whoever else holds it, so its
// contents can change outside this page.
DesktopPage::DesktopPage(QWidget* parent, App* controller, const platform::DisplayMode* display_mode,
                         std::shared_ptr<desktop::DesktopConfig> config)
    : Page(parent, controller),
      config_(config ? std::move(config) : std::make_shared<desktop::DesktopConfig>()) {
    if (display_mode) {
        _detect_screen_size(*display_mode);
    } else {
        const auto system_mode = platform::make_display_mode();
        _detect_screen_size(*system_mode);
    }

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 6, 10, 10);
    root->setSpacing(6);
    auto* top = new QHBoxLayout();
    // Which folder the rules act on: the XDG desktop folder, which a localized system names its own way.
    // Beside "Return" a long path has the width of the page.
    desktop_folder_label_ = new ElidedLabel(QString(), this);
    desktop_folder_label_->setObjectName(QStringLiteral("desktopFolderLabel"));
    top->addWidget(desktop_folder_label_, 1);
    // The organizer runs on its own schedule; its newest run that moved files can be taken back.
    // What a run of the rules as the page shows them would do, before the organizer does it.
    preview_ = new DesktopPreview(this, [this] { return current_config(); });
    top->addWidget(preview_->make_button());
    auto* undo = new UndoLastRun(this, "desktop", run_store());
    top->addWidget(undo->make_button());
    top->addWidget(make_return_button());
    root->addLayout(top);
    root->addWidget(undo->make_status_line());

    auto* body = new QHBoxLayout();
    body->setSpacing(10);
    root->addLayout(body, 1);

    // The editors keep their height and scroll when the window is lower than they are.
    auto* left_scroll = new QScrollArea(this);
    left_scroll->setObjectName(QStringLiteral("editorsArea"));
    left_scroll->setFrameShape(QFrame::NoFrame);
    left_scroll->setWidgetResizable(true);
    left_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    left_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* left = new QWidget(left_scroll);
    left->setObjectName(QStringLiteral("editors"));
    left->setFixedWidth(350);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->addWidget(_build_group_menu());
    left_layout->addWidget(_build_rules_editor());
    left_layout->addStretch(1);
    left_scroll->setWidget(left);
    // The horizontal bar is off and the content is 350 pixels wide, so the area adds the width of
    // a vertical bar; without it that bar would cover the right edge of the editors.
    left_scroll->setFixedWidth(350 + left_scroll->verticalScrollBar()->sizeHint().width());
    body->addWidget(left_scroll);

    auto* right = new QVBoxLayout();
    body->addLayout(right, 1);
    canvas_area_ = new QWidget(this);
    canvas_area_->setObjectName(QStringLiteral("canvasArea"));
    canvas_area_->setAttribute(Qt::WA_StyledBackground, true);
    canvas_area_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    canvas_area_->setMinimumSize(200, 120);
    canvas_ = new ZoneCanvas(canvas_area_);
    // The canvas is in no layout. _on_canvas_resize() places it by hand, and this filter is how
    // the page learns that the area around it changed.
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

    // Comes last because it writes to the zone list, the fields, the rules table, the switch and
    // the frequency box, and needs the screen size to convert the zones.
    load_config();
}

DesktopPage::~DesktopPage() {
    // A change made just before the program ends is still written, unless it could not be saved anyway.
    closing_ = true;
    auto_save_.flush();
}

// Sets screen_width_, screen_height_ and aspect_ratio_ from the first source that works: the real
// pixels of the display mode, then Qt's logical size, then a fixed size. With 2560 real and 1280
// logical pixels across, the printed scale is 2.00; it is only reported and enters no calculation.
void DesktopPage::_detect_screen_size(const platform::DisplayMode& display_mode) {
    int logical_width = 0;
    int logical_height = 0;
    // Screens exist only under a QGuiApplication. With a plain QCoreApplication, or no application
    // object, the cast gives null and the logical size stays 0.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            logical_width = screen->size().width();
            logical_height = screen->size().height();
        }
    }
    const platform::DisplayModeSize real = display_mode.current();
    if (!real.error.empty() || real.width == 0 || real.height == 0) {
        const std::string reason = !real.error.empty()
                                       ? real.error
                                       : "the display mode reports a size of " + std::to_string(real.width) +
                                             "x" + std::to_string(real.height);
        common::print_line("DPI Detection failed: " + reason);
        screen_width_ = logical_width;
        screen_height_ = logical_height;
    } else {
        // The reported sizes are limited before the cast, because an unsigned value above INT_MAX
        // does not fit an int.
        screen_width_ = static_cast<int>(std::min<unsigned>(real.width, INT_MAX));
        screen_height_ = static_cast<int>(std::min<unsigned>(real.height, INT_MAX));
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
    // Height divided by width: 1080 / 1920 = 0.5625. The fallback above guarantees that both are
    // positive, which matters here and in _on_canvas_resize(), where the ratio is a divisor.
    aspect_ratio_ = static_cast<double>(screen_height_) / screen_width_;
}

// The four number fields hold percentages of the screen, not pixels. Typing in them changes
// nothing until "Apply Changes" runs _apply_editor_changes().
QWidget* DesktopPage::_build_group_menu() {
    auto* group = new QGroupBox(QStringLiteral("Group menu"), this);
    group->setObjectName(QStringLiteral("groupMenu"));
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(8, 8, 8, 8);

    zone_list_ = new QListWidget(group);
    zone_list_->setObjectName(QStringLiteral("zoneList"));
    zone_list_->setSelectionMode(QAbstractItemView::SingleSelection);
    zone_list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tall enough for five rows of font height plus 4 pixels, and the frame: a font 16 pixels high
    // and a frame of 1 give 5 * 20 + 2 = 102.
    zone_list_->setFixedHeight(5 * (zone_list_->fontMetrics().height() + 4) + 2 * zone_list_->frameWidth());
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
    grid->addWidget(new QLabel(QStringLiteral("Name:"), group), 2, 0);
    grid->addWidget(name_edit_, 2, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("X1:"), group), 3, 0);
    grid->addWidget(x1_edit_, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Y1:"), group), 3, 2);
    grid->addWidget(y1_edit_, 3, 3);
    grid->addWidget(new QLabel(QStringLiteral("Width:"), group), 4, 0);
    grid->addWidget(width_edit_, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Height:"), group), 4, 2);
    grid->addWidget(height_edit_, 4, 3);

    auto* apply = button(QStringLiteral("Apply Changes"), QStringLiteral("applyButton"), group);
    connect(apply, &QPushButton::clicked, this, &DesktopPage::_apply_editor_changes);
    grid->addWidget(apply, 5, 0, 1, 4);
    return group;
}

// The table only displays config_->rules(). Sorting has to stay off, because
// _delete_selected_rule() takes the position of a row as the index of its rule.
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
    // Header, five rows counted at 25 pixels each, the frame on both sides and 2 pixels to spare.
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

QWidget* DesktopPage::_build_settings_panel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("settingsPanel"));
    // Two rows, so that the smallest window has room for the switch and the frequency.
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(0, 4, 0, 0);
    rows->setSpacing(4);
    auto* layout = new QHBoxLayout();
    rows->addLayout(layout);

    enable_sorting_box_ = new QCheckBox(QStringLiteral("Enable desktop sorting"), panel);
    enable_sorting_box_->setObjectName(QStringLiteral("enableSortingCheck"));
    // clicked comes only from the user, never from loading the file.
    connect(enable_sorting_box_, &QCheckBox::clicked, this, &DesktopPage::_on_toggle_sorting);
    layout->addWidget(enable_sorting_box_);
    layout->addStretch(1);

    layout = new QHBoxLayout();
    rows->addLayout(layout);
    layout->addWidget(new QLabel(QStringLiteral("Check frequency:"), panel));
    frequency_combo_ = new QComboBox(panel);
    frequency_combo_->setObjectName(QStringLiteral("frequencyCombo"));
    // The labels are also the key by which current_frequency_minutes() finds the minutes again, so
    // both must read the same table.
    for (const auto& choice : desktop::FREQUENCY_CHOICES)
        frequency_combo_->addItem(QString::fromUtf8(choice.label));
    frequency_combo_->setCurrentText(QString::fromUtf8(desktop::DEFAULT_FREQUENCY_LABEL));
    // activated comes only from a choice by the user, not from setCurrentText(), so load_config()
    // can set the box without scheduling a save.
    connect(frequency_combo_, &QComboBox::activated, this, &DesktopPage::_on_freq_change);
    layout->addWidget(frequency_combo_);
    layout->addStretch(1);
    return panel;
}

// Looks the folder up again on each call, so load_config() also refreshes this line. A folder that
// does not exist is still named, with a note, so the user sees where the rules would look.
void DesktopPage::show_desktop_folder() {
    const std::filesystem::path folder = platform::desktop_folder();
    const QString path = QString::fromStdString(common::to_utf8(folder));
    desktop_folder_label_->set_full_text(fs_is_folder(folder)
                                             ? QStringLiteral("Desktop folder: %1").arg(path)
                                             : QStringLiteral("Desktop folder: %1 (not found)").arg(path));
}

void DesktopPage::on_show() {
    // A change still waiting for its delayed save is written before the file is read back.
    auto_save_.flush();
    load_config();
}

// The event is passed on to the base class in either case, so the area still handles its own
// resize.
bool DesktopPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas_area_ && event->type() == QEvent::Resize) _on_canvas_resize();
    return Page::eventFilter(watched, event);
}

QStringList DesktopPage::zone_names() const {
    QStringList names;
    for (const auto& name : layout_.names())
        names.append(desk_text(name));
    return names;
}

// Fits a canvas with the screen's proportions into the area and centres it horizontally. With a
// ratio of 0.5625, an area 800 wide needs a height of 450. If only 300 are available, the width
// becomes 300 / 0.5625 = 533, the height 299, and the canvas starts at x = 133.
void DesktopPage::_on_canvas_resize() {
    const int area_width = canvas_area_->width();
    // The area grows no higher than the canvas needs, so the buttons stay right below it.
    canvas_area_->setMaximumHeight(
        std::max(canvas_area_->minimumHeight(), static_cast<int>(area_width * aspect_ratio_)));
    // Read after the cap above, because setMaximumHeight() shrinks a taller area at once.
    const int area_height = canvas_area_->height();
    int width = area_width;
    int height = static_cast<int>(width * aspect_ratio_);
    if (height > area_height) { // keep the whole screen model visible in a low area
        width = static_cast<int>(area_height / aspect_ratio_);
        height = static_cast<int>(width * aspect_ratio_);
    }
    canvas_->setGeometry((area_width - width) / 2, 0, std::max(width, 0), std::max(height, 0));
    // _on_canvas_press() later asks the layout about the resize handle in canvas pixels, so the
    // layout has to know the new size.
    layout_.set_canvas_size(canvas_->width(), canvas_->height());
    _redraw_canvas();
}

// Rebuilds the whole item list from the layout, so it has to be called after a change of zones,
// selection or canvas size. Fractions become pixels here: x1 = 0.25 on a canvas 800 wide is drawn
// at 200.
void DesktopPage::_redraw_canvas() {
    const double w = canvas_->width();
    const double h = canvas_->height();
    QList<ZoneCanvas::Item> items;
    for (const auto& [name, zone] : layout_.zones().items()) {
        const auto c = layout_.coords(name);
        ZoneCanvas::Item item;
        item.rect = QRectF(QPointF(c.x1 * w, c.y1 * h), QPointF(c.x2 * w, c.y2 * h));
        QColor fill;
        if (zone.is_object() && zone.contains("color") && zone["color"].is_string())
            fill = QColor(desk_text(zone["color"].get<std::string>()));
        // A missing colour, one that is no string, or one that QColor cannot read leaves fill
        // invalid, and the zone is drawn in grey instead.
        item.fill = fill.isValid() ? fill : QColor(QStringLiteral("#CCCCCC"));
        item.label = desk_text(name);
        item.selected = selected_zone_ && *selected_zone_ == name;
        items.append(item);
    }
    canvas_->set_items(std::move(items));
}

// Uses the same conversion from fractions to pixels as _redraw_canvas(), so a press finds the zone
// where it was drawn. Returns nothing for a point on empty canvas.
std::optional<std::string> DesktopPage::_get_zone_at(QPointF point) const {
    const double w = canvas_->width();
    const double h = canvas_->height();
    const QStringList names = zone_names();
    // Topmost first: a later zone lies above an earlier one. The name label counts as its zone.
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        const std::string name = s(names[i]);
        const auto c = layout_.coords(name);
        const QRectF rect(QPointF(c.x1 * w, c.y1 * h), QPointF(c.x2 * w, c.y2 * h));
        const QRectF handle(rect.bottomRight() - QPointF(resize_handle_size, resize_handle_size),
                            rect.bottomRight());
        const bool selected = selected_zone_ && *selected_zone_ == name;
        // For a zone larger than the handle the handle lies inside its rectangle. It makes a
        // difference for a selected zone smaller than that, where the square reaches past the left
        // or top edge and can still be grabbed.
        if ((selected && handle.contains(point)) || canvas_->label_rect(rect, names[i]).contains(point) ||
            rect.contains(point))
            return name;
    }
    return std::nullopt;
}

// Starts a drag: the pressed point becomes the reference for _on_canvas_drag(), and the place hit
// decides between resizing and moving. A press on empty canvas clears the selection and leaves
// drag_mode_ unset, so a drag that follows does nothing.
void DesktopPage::_on_canvas_press(QPointF point) {
    start_x_ = point.x();
    start_y_ = point.y();
    const auto hit = _get_zone_at(point);
    if (hit != selected_zone_) {
        selected_zone_ = hit;
        // selected_zone_ is already set, since the list picks its row from it. The list's signals
        // are blocked meanwhile, so the fields are loaded here and not by _on_listbox_select().
        _sync_listbox_selection();
        if (hit)
            _load_zone_data_to_editor(*hit);
        else
            _clear_editor_fields();
    }
    drag_mode_.reset();
    if (hit) drag_mode_ = layout_.on_resize_handle(*hit, point.x(), point.y()) ? "resize_br" : "move";
    _redraw_canvas();
}

void DesktopPage::_on_canvas_drag(QPointF point) {
    // The zone may have vanished between press and drag, for example through a reload, so its name
    // is looked up again.
    if (!selected_zone_ || !drag_mode_ || !layout_.contains(*selected_zone_)) return;
    const double w = canvas_->width();
    const double h = canvas_->height();
    // Both sizes are divisors in the step below.
    if (w <= 0 || h <= 0) return;
    const auto mode = *drag_mode_ == "move" ? desktop::ZoneLayout::Drag::Move
                                            : desktop::ZoneLayout::Drag::ResizeBottomRight;
    // Passes the pointer's travel since the last accepted position as a fraction of the canvas: 40
    // pixels on a width of 800 are 0.05. The result says separately for each axis whether the zone
    // followed.
    const auto moved =
        layout_.drag(*selected_zone_, mode, (point.x() - start_x_) / w, (point.y() - start_y_) / h);
    // A blocked axis keeps its reference, so its offset grows with the pointer's travel.
    if (moved.x) start_x_ = point.x();
    if (moved.y) start_y_ = point.y();
    _redraw_canvas();
}

// The fields are refreshed once at the end and not during the drag. A plain click on a zone comes
// through here too, since the press already set drag_mode_; after a press on empty canvas there is
// nothing to do.
void DesktopPage::_on_canvas_release(QPointF) {
    if (drag_mode_) {
        if (selected_zone_) _load_zone_data_to_editor(*selected_zone_);
        _trigger_auto_save();
    }
    drag_mode_.reset();
}

// Serves both the button below the canvas and the one in the group menu. The limit and the free
// space are checked before anything changes, so a refusal leaves the layout as it was. The new
// zone is not selected; the current selection stays.
void DesktopPage::add_new_zone() {
    if (layout_.size() >= static_cast<std::size_t>(max_zones)) {
        dialogs::warning(this, QStringLiteral("Limit Reached"),
                         QStringLiteral("You cannot create more than %1 zones.").arg(max_zones));
        return;
    }
    const std::string name = layout_.next_zone_name();
    const auto spot = layout_.find_empty_spot(default_zone_width, default_zone_height);
    if (!spot) {
        dialogs::warning(this, QStringLiteral("No Space"),
                         QStringLiteral("There is not enough free space to add a new zone."));
        return;
    }
    // The colour is a random number below 0x1000000 written as six hexadecimal digits with leading
    // zeros, so 255 becomes "#0000ff".
    layout_.add_zone(
        name,
        s(QStringLiteral("#%1").arg(QRandomGenerator::global()->bounded(0x1000000), 6, 16, QLatin1Char('0'))),
        *spot);

    update_zone_editor_list();
    _redraw_canvas();
    _trigger_auto_save();
}

// Refills the list from the layout and restores the selected row from selected_zone_. Callers that
// rename or remove a zone therefore update selected_zone_ first.
void DesktopPage::update_zone_editor_list() {
    {
        // Clearing the list changes its selection, and without the blocker that could reach
        // _on_listbox_select() in the middle of the refill.
        const QSignalBlocker block(zone_list_);
        zone_list_->clear();
        zone_list_->addItems(zone_names());
    }
    _sync_listbox_selection();
}

// The way from the list to the page's selection. An empty list selection is ignored, so
// selected_zone_ is cleared only by the canvas, a deletion or a reload.
void DesktopPage::_on_listbox_select() {
    const auto chosen = zone_list_->selectedItems();
    if (chosen.isEmpty()) return;
    const std::string name = s(chosen.first()->text());
    // Choosing the zone that is already selected must not reload the fields, which would discard
    // values typed but not yet applied.
    if (selected_zone_ && *selected_zone_ == name) return;
    selected_zone_ = name;
    _load_zone_data_to_editor(name);
    _redraw_canvas();
}

// The opposite way, from selected_zone_ to the list. Signals are blocked, so setting the row does
// not come back through _on_listbox_select(). Without a selection, or with a name the list lacks,
// no row stays selected.
void DesktopPage::_sync_listbox_selection() {
    const QSignalBlocker block(zone_list_);
    zone_list_->clearSelection();
    if (!selected_zone_) return;
    const auto rows =
        zone_list_->findItems(desk_text(*selected_zone_), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (rows.isEmpty()) return;
    zone_list_->setCurrentItem(rows.first());
    rows.first()->setSelected(true);
    zone_list_->scrollToItem(rows.first());
}

void DesktopPage::_clear_editor_fields() {
    for (QLineEdit* edit : {name_edit_, x1_edit_, y1_edit_, width_edit_, height_edit_})
        edit->clear();
}

// The fields are cleared first, so after a failure they do not show the numbers of another zone
// under the current selection.
void DesktopPage::_load_zone_data_to_editor(const std::string& zone_name) {
    _clear_editor_fields();
    if (!layout_.contains(zone_name)) {
        dialogs::error(this, QStringLiteral("Error"),
                       QStringLiteral("Could not find data for zone '%1'.").arg(desk_text(zone_name)));
        return;
    }
    // coords() is called before the first field is filled, so if it throws, the message is printed
    // and the fields stay empty.
    try {
        const auto c = layout_.coords(zone_name);
        name_edit_->setText(desk_text(zone_name));
        x1_edit_->setText(percent(c.x1));
        y1_edit_->setText(percent(c.y1));
        width_edit_->setText(percent(c.width()));
        height_edit_->setText(percent(c.height()));
    } catch (const std::exception& e) {
        common::print_line(std::string("Error loading zone data: ") + e.what());
    }
}

// Applies the fields as a whole or not at all: the checks run in order, the first failure is kept
// and the later checks are skipped, and the rules and the layout are touched only after all have
// passed.
void DesktopPage::_apply_editor_changes() {
    if (!selected_zone_ || !layout_.contains(*selected_zone_)) {
        dialogs::warning(this, QStringLiteral("No Zone Selected"),
                         QStringLiteral("Please select a zone to apply changes."));
        return;
    }
    const std::string old_name = *selected_zone_;
    const QString new_name = name_edit_->text().trimmed();
    const auto current = layout_.coords(old_name);
    // In the same order as fields below; the loop uses one index for both.
    const double shown[4] = {current.x1, current.y1, current.width(), current.height()};

    QString failure;
    // A slot left empty tells edited_rect() that the user did not change that field.
    std::array<std::optional<double>, 4> typed;
    const std::pair<const char*, QLineEdit*> fields[] = {
        {"X1", x1_edit_}, {"Y1", y1_edit_}, {"Width", width_edit_}, {"Height", height_edit_}};
    for (int i = 0; i < 4 && failure.isEmpty(); ++i) {
        // An x1 of one third shows as "33.33". Left alone, it stays one third and does not become
        // 0.3333, so applying a new name does not shift the zone.
        const QString text = fields[i].second->text().trimmed();
        // A field that still shows the zone's own value keeps it exactly, not rounded to the shown decimals.
        if (text == percent(shown[i])) continue;
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            failure = QStringLiteral("%1 is not a number: '%2'")
                          .arg(QLatin1String(fields[i].first), fields[i].second->text());
        typed[i] = number / 100;
    }
    // Also computed after a failed entry, but the checks below look at it only while failure is
    // empty.
    const auto wanted = desktop::edited_rect(current, typed);
    if (failure.isEmpty() && new_name.isEmpty()) failure = QStringLiteral("Name cannot be empty.");
    if (failure.isEmpty() && (wanted.width() <= 0 || wanted.height() <= 0))
        failure = QStringLiteral("Width and Height must be positive.");
    // Nothing has been renamed yet, so the layout still knows the edited zone by its old name.
    if (failure.isEmpty() && layout_.overlaps(old_name, wanted))
        failure = QStringLiteral("New position overlaps with another zone.");
    if (failure.isEmpty() && s(new_name) != old_name && layout_.contains(s(new_name)))
        failure = QStringLiteral("Zone name '%1' already exists.").arg(new_name);
    if (!failure.isEmpty()) {
        dialogs::error(this, QStringLiteral("Invalid Input"),
                       QStringLiteral("Could not apply changes: %1").arg(failure));
        return;
    }

    const std::string name = s(new_name);
    // Rules refer to a zone by its name alone. Without this step they would go on pointing to a
    // name that the layout no longer has.
    if (name != old_name) _rename_zone_in_rules(old_name, name);
    layout_.replace_zone(old_name, name, wanted);

    // Set before the list is refilled, which looks for the row under the new name.
    selected_zone_ = name;
    update_zone_editor_list();
    _load_zone_data_to_editor(name);
    _redraw_canvas();
    _trigger_auto_save();
}

// Asks up to two questions, first about the rules that name the zone, then about the zone itself.
// Nothing is changed until both are agreed to.
void DesktopPage::_delete_selected_zone() {
    if (!selected_zone_) {
        dialogs::warning(this, QStringLiteral("No Zone Selected"),
                         QStringLiteral("Please select a zone to delete."));
        return;
    }
    const std::string name = *selected_zone_;
    const Json& rules = config_->rules();
    const bool used =
        std::any_of(rules.begin(), rules.end(), [&](const Json& r) { return rule_targets(r, name); });
    if (used && !dialogs::ask_yes_no(this, QStringLiteral("Zone used in rules"),
                                     QStringLiteral("Zone '%1' is referenced in one or more rules.\n"
                                                    "Delete the zone and **remove** all such rules?")
                                         .arg(desk_text(name))))
        return;
    if (!dialogs::ask_yes_no(this, QStringLiteral("Confirm Delete"),
                             QStringLiteral("Are you sure you want to delete '%1'?").arg(desk_text(name))))
        return;

    // rules refers to the array inside config_, so the remaining rules are collected in a new
    // array that replaces it afterwards; erasing during the loop would invalidate the iteration.
    Json kept = Json::array();
    for (const Json& rule : rules)
        if (!rule_targets(rule, name)) kept.push_back(rule);
    config_->rules() = std::move(kept);
    _populate_rules_treeview();

    layout_.remove_zone(name);
    // The selection and a drag under way refer to the removed zone, so both are dropped before the
    // list and the canvas are rebuilt.
    selected_zone_.reset();
    drag_mode_.reset();
    _clear_editor_fields();
    update_zone_editor_list();
    _redraw_canvas();
    _trigger_auto_save();
}

// Adds one row for each record in the order of the array, even for a record that is no object,
// whose cells stay empty. Skipping such a record would shift the rows against the indexes that
// _delete_selected_rule() uses.
void DesktopPage::_populate_rules_treeview() {
    rules_table_->clear();
    for (const Json& rule : config_->rules()) {
        auto* row = new QTreeWidgetItem(rules_table_);
        row->setText(0, rule_text(rule, "criterion"));
        row->setText(1, rule_text(rule, "operator"));
        row->setText(2, rule_text(rule, "value"));
        row->setText(3, rule_text(rule, "destination"));
    }
}

// The zone names are offered as destinations, but the dialog also accepts a typed or browsed
// folder. The new rule goes to the end of the list; a cancelled dialog changes nothing and
// schedules no save.
void DesktopPage::_add_rule_from_inputs() {
    QStringList criteria;
    for (const char* word : desktop::RULE_CRITERIA)
        criteria << QString::fromUtf8(word);
    const auto rule = RuleEditorDialog::ask(this, zone_names(), criteria);
    if (!rule) return;
    config_->rules().push_back(*rule);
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
    Json& rules = config_->rules();
    // config_ can be shared, so its rules may have changed since the table was filled. An index
    // outside the present array is ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= rules.size()) return;
    rules.erase(rules.begin() + index);
    _populate_rules_treeview();
    _trigger_auto_save();
}

// Touches only rules whose destination equals the old name exactly; rules for folders or other
// zones stay as they are. The table is refilled and a save scheduled only if a rule changed.
void DesktopPage::_rename_zone_in_rules(const std::string& old_name, const std::string& new_name) {
    bool changed = false;
    for (Json& rule : config_->rules()) {
        if (!rule_targets(rule, old_name)) continue;
        rule["destination"] = new_name;
        changed = true;
    }
    if (!changed) return;
    _populate_rules_treeview();
    _trigger_auto_save();
}

// Turns the label in the box back into minutes by comparing texts. A text that matches no choice
// gives the default, so callers get a usable number in any case.
double DesktopPage::current_frequency_minutes() const {
    const QString choice = frequency_combo_->currentText();
    for (const auto& known : desktop::FREQUENCY_CHOICES)
        if (choice == QString::fromUtf8(known.label)) return known.minutes;
    return desktop::DEFAULT_FREQUENCY_MINUTES;
}

// The index is not needed, because the minutes are looked up from the current text.
void DesktopPage::_on_freq_change(int) {
    config_->set_check_frequency(current_frequency_minutes());
    _trigger_auto_save();
}

// setChecked() does not emit clicked, so the handler is called by hand. Switching on this way asks
// the same question as a click by the user.
void DesktopPage::request_sorting(bool on) {
    enable_sorting_box_->setChecked(on);
    _on_toggle_sorting();
}

// Runs after the box has changed, so it reads the new state. Switching on needs a confirmation,
// switching off does not. config_ changes only when the user agrees or switches off.
void DesktopPage::_on_toggle_sorting() {
    if (enable_sorting_box_->isChecked()) {
        const bool agreed = dialogs::ask_yes_no(
            this, QStringLiteral("Enable Desktop Sorting?"),
            QStringLiteral(
                "Warning: This feature will actively monitor and move files on your desktop based on your "
                "rules.\n\nFor correct work your desktop should not use grid or autosort functions.\n\n"
                "Are you sure you want to enable it?"));
        if (agreed) {
            config_->set_enabled(true);
            common::print_line("Desktop sorting ENABLED.");
        } else {
            // Puts the box back in line with config_, which was not changed. setChecked() emits no
            // clicked, so this does not call the handler again.
            enable_sorting_box_->setChecked(false);
        }
    } else {
        config_->set_enabled(false);
        common::print_line("Desktop sorting DISABLED.");
    }
    _trigger_auto_save();
}

void DesktopPage::_trigger_auto_save() {
    auto_save_.schedule();
}

// The check that stands before save_config(): as long as one zone overlaps another, none of the
// pending changes reach the file. The zones, rules and frequency on the page stay as they are, so
// the user can move the zone and save again.
void DesktopPage::_validate_and_save() {
    common::print_line("Validating config...");
    if (const auto overlapping = layout_.first_overlapping()) {
        const QString text = QStringLiteral("Cannot save: Zone '%1' is overlapping with another zone.")
                                 .arg(desk_text(*overlapping));
        // Nothing is written, so the switch goes back to what the file holds, which the supervisor follows.
        config_->set_enabled(config_->stored_enabled());
        enable_sorting_box_->setChecked(config_->stored_enabled());
        // The destructor sets closing_ before its last flush, so during shutdown the reason is
        // printed and no message box waits for an answer.
        if (closing_)
            common::print_line(s(text));
        else
            dialogs::error(this, QStringLiteral("Save Error"), text);
        return;
    }
    save_config();
}

// Writes without checking for overlaps; that is the part of _validate_and_save(). Rules and the
// switch are already in config_ from the moment they were edited, while the zones are copied into
// it only here. A failed write is printed and the page keeps its state.
void DesktopPage::save_config() {
    common::print_line("Saving configuration...");
    // Converts with the size that _detect_screen_size() found, the same one load_config() uses for
    // the way back: a left edge of 0.25 on a width of 1920 stands for pixel 480.
    config_->set_zones(layout_.to_pixels(screen_width_, screen_height_));
    config_->set_check_frequency(current_frequency_minutes());
    if (config_->save())
        common::print_line("Config saved.");
    else
        common::print_line("Error saving config to " + config_->path());
    if (const auto kept = config_->take_kept_aside()) tell_kept_aside(this, config_->path(), *kept);
}

// Puts together a configuration from what the page holds now, including zone changes not yet
// saved, without changing config_ or the file. DesktopPreview calls it for its preview, and it
// gets copies of the rules and settings.
Json DesktopPage::current_config() const {
    Json config = Json::object();
    config["desktop_zones"] = layout_.to_pixels(screen_width_, screen_height_);
    config["desktop_rules"] = config_->rules();
    config["desktop_settings"] = config_->settings();
    return config;
}

// Used for the first fill and for each later reread from on_show(). The model is loaded first,
// then the selection is settled, and only then are the list, the canvas and the table rebuilt from
// both.
void DesktopPage::load_config() {
    common::print_line("Loading configuration...");
    show_desktop_folder();
    if (config_->load()) {
        for (const auto& skipped : layout_.load_pixels(config_->zones(), screen_width_, screen_height_))
            common::print_line("Skipping zone '" + skipped + "': its record is not an object.");
        // The box can only show one of its choices. If the file gives no frequency, or minutes
        // that equal none of the choices, it shows the default label.
        const auto minutes = config_->check_frequency();
        QString choice = QString::fromUtf8(desktop::DEFAULT_FREQUENCY_LABEL);
        if (minutes)
            for (const auto& known : desktop::FREQUENCY_CHOICES)
                if (known.minutes == *minutes) choice = QString::fromUtf8(known.label);
        frequency_combo_->setCurrentText(choice);
    } else {
        frequency_combo_->setCurrentText(QString::fromUtf8(desktop::DEFAULT_FREQUENCY_LABEL));
    }
    // The switch shows what will be saved.
    enable_sorting_box_->setChecked(config_->enabled());

    // A drag started before the reload refers to zone positions that may no longer hold.
    drag_mode_.reset();
    // The selection is kept by name across a reload, and the fields then take the values just
    // read. A zone that is gone is deselected first, because _load_zone_data_to_editor() would
    // open an error box for an unknown name.
    if (selected_zone_ && !layout_.contains(*selected_zone_)) {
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
