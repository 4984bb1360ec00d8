/*
 * Builds the whole page in its constructor: one vertical layout holds the greeting, a centred row
 * of tiles and a corner row with the settings tile. A click on a tile hands the name of its target
 * page to the controller's show_frame, so navigation is left to the controller and the page keeps
 * no state of its own.
 */
#include "main/shell/StartPage.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "back_function/common/paths.hpp"
#include "main/shell/ActionTile.hpp"
#include "main/shell/App.hpp"

namespace tessaly {

namespace {

QLabel* white_label(const QString& text, const QString& family, int size, bool bold, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font(family);
    font.setPointSize(size);
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The label doubles as the file name: "Sort" gives bin/Sort.png. A renamed tile therefore needs an
// image of the new name.
QString image_for(const QString& name) {
    return QString::fromStdString(common::resource_path(("bin/" + name + ".png").toStdString()));
}

// Room that the page gives up before anything else when the window is small.
void add_room(QBoxLayout* layout, int width, int height) {
    // Preferred may shrink below the given size and Minimum may not, so a side that is not zero
    // gives way: (8, 0) yields in width only.
    layout->addSpacerItem(new QSpacerItem(width, height,
                                          width ? QSizePolicy::Preferred : QSizePolicy::Minimum,
                                          height ? QSizePolicy::Preferred : QSizePolicy::Minimum));
}

} // namespace

StartPage::StartPage(QWidget* parent, App* controller) : Page(parent, controller) {

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    add_room(layout, 0, 100);
    auto* hello = white_label(QStringLiteral("Hello!"), QStringLiteral("Serif"), 48, true, this);
    hello->setObjectName(QStringLiteral("helloLabel"));
    layout->addWidget(hello);
    layout->addSpacing(5);
    layout->addWidget(
        white_label(QStringLiteral("Choose an action:"), QStringLiteral("Sans Serif"), 14, false, this));
    add_room(layout, 0, 50);

    // Each row joins the page's layout before its tiles are made: a tile whose image is missing
    // throws, and only what the page owns is freed on the way out.
    auto* row = new QHBoxLayout();
    layout->addLayout(row);
    row->setSpacing(0);
    row->addStretch(1);
    const std::pair<const char*, const char*> tiles[] = {
        {"Sort", "SortingPage"}, {"Rename", "RenamingMenu"},
        {"Logs", "LogsPage"},    {"Automatization", "AutomationPage"},
        {"VIPs", "VIPsPage"},    {"Desktop", "DesktopPage"},
    };
    for (const auto& [label, page_name] : tiles) {
        // The leading stretch already counts as one item, so the first tile gets no gap; the
        // second finds a count of 2 and gets 8 pixels before it.
        if (row->count() > 1) add_room(row, 8, 0);
        auto* tile =
            new ActionTile(QString::fromLatin1(label), image_for(QString::fromLatin1(label)), 2, this);
        const QString target = QString::fromLatin1(page_name);
        // The lambda holds its own copy of the name, as it runs long after the loop has ended.
        connect(tile, &ActionTile::clicked, this, [this, target] { controller_->show_frame(target); });
        row->addWidget(tile);
    }
    row->addStretch(1);
    add_room(layout, 0, 50);
    // Takes the height left over, which keeps the corner row at the bottom edge.
    layout->addStretch(1);

    auto* corner = new QHBoxLayout();
    layout->addLayout(corner);
    corner->setContentsMargins(0, 0, 10, 10);
    corner->addStretch(1);
    auto* settings =
        new ActionTile(QStringLiteral("Settings"), image_for(QStringLiteral("Settings")), 8, this);
    connect(settings, &ActionTile::clicked, this,
            [this] { controller_->show_frame(QStringLiteral("SettingsMenu")); });
    corner->addWidget(settings);
}

} // namespace tessaly
