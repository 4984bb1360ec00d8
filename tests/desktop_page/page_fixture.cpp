/*
 * Drives a Desktop page the way a user would and reads back the results. A test writes a config
 * file, builds the page from it, sends mouse events to the canvas or selects in the zone list,
 * then checks the page's zones or the file it saved. write_config comes before build, and the
 * helpers that touch the page or its canvas need build first. Answers replies to the page's
 * dialogs from a prepared queue.
 */
#include "tests/desktop_page/page_fixture.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "back_function/config/profiles.hpp"
#include "main/desktop/ZoneCanvas.hpp"

namespace tessaly::test {

// qWait keeps handling events between checks, so the page's timers and layout go on, which a plain
// sleep would block. A condition that already holds returns at once, without handling any events.
bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms) return false;
        QTest::qWait(10);
    }
    return true;
}

Json zone_record(const std::string& name, int x1, int y1, int x2, int y2, const std::string& color) {
    Json zone = Json::object();
    zone["name"] = name;
    zone["color"] = color;
    zone["coords"] = Json::array({x1, y1, x2, y2});
    // With this spacing a zone from 0, 0 to 200, 100 has room for two icons side by side.
    zone["spacing"] = 100;
    return zone;
}

Json rule_record(const std::string& criterion, const std::string& op, const std::string& value,
                 const std::string& destination) {
    Json rule = Json::object();
    rule["criterion"] = criterion;
    rule["operator"] = op;
    rule["value"] = value;
    rule["destination"] = destination;
    return rule;
}

Json config_file(const Json& zones, const Json& rules, double frequency, bool enabled) {
    Json config = Json::object();
    config["desktop_zones"] = zones;
    config["desktop_rules"] = rules;
    config["desktop_settings"] = Json::object();
    // Whole numbers are stored as integers, so 1 is written as 1 and not 1.0, while 0.5 stays a
    // fraction. The value has to fit an int for the cast.
    if (frequency == static_cast<int>(frequency))
        config["desktop_settings"]["check_frequency"] = static_cast<int>(frequency);
    else
        config["desktop_settings"]["check_frequency"] = frequency;
    config["desktop_settings"]["enabled"] = enabled;
    return config;
}

void DesktopPageTest::write_config(const Json& config) {
    dir.write(DesktopPage::config_file, config::json_text(config, 4));
}

void DesktopPageTest::build(bool shown) {
    // On a second call the new page is built, and reads the file, before the old one is destroyed.
    page = std::make_unique<DesktopPage>(nullptr, nullptr, &display);
    if (!shown) return;
    page->resize(1000, 600);
    page->show();
    // Points from at() are fractions of the canvas size, so they mean nothing until the layout has
    // given the canvas its real size.
    ASSERT_TRUE(wait_until([&] { return canvas()->width() > 100 && canvas()->height() > 50; }));
}

ZoneCanvas* DesktopPageTest::canvas() const {
    return page->canvas();
}

QPointF DesktopPageTest::at(double fx, double fy) const {
    return {fx * canvas()->width(), fy * canvas()->height()};
}

namespace {
// sendEvent delivers directly, so the canvas has handled the event on return. button is the one
// that changed and held those down afterwards: a move has no changed button but the left one held,
// and a release leaves none held.
void send(QWidget* target, QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, p, target->mapToGlobal(p), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}
} // namespace

void DesktopPageTest::press(QPointF p) {
    send(canvas(), QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
}
void DesktopPageTest::move(QPointF p) {
    send(canvas(), QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
}
void DesktopPageTest::release(QPointF p) {
    send(canvas(), QEvent::MouseButtonRelease, p, Qt::LeftButton, {});
}

// The moves are evenly spaced and the last lands on the end point: from x 0 to 100 in 4 steps they
// are at 25, 50, 75 and 100.
void DesktopPageTest::drag(QPointF from, QPointF to, int steps) {
    press(from);
    for (int i = 1; i <= steps; ++i)
        move(from + (to - from) * (static_cast<double>(i) / steps));
    release(to);
}

std::array<double, 4> DesktopPageTest::coords(const std::string& zone) const {
    const Json& c = page->zones().at(zone).at("coords");
    return {c[0].get<double>(), c[1].get<double>(), c[2].get<double>(), c[3].get<double>()};
}

QStringList DesktopPageTest::listed_zones() const {
    QStringList names;
    auto* list = page->findChild<QListWidget*>("zoneList");
    for (int i = 0; i < list->count(); ++i)
        names.append(list->item(i)->text());
    return names;
}

void DesktopPageTest::select_in_list(const std::string& zone) {
    auto* list = page->findChild<QListWidget*>("zoneList");
    const auto rows = list->findItems(QString::fromStdString(zone), Qt::MatchExactly);
    // A missing or duplicated name fails here instead of selecting the wrong row.
    ASSERT_EQ(rows.size(), 1) << zone;
    list->setCurrentItem(rows.first());
}

void DesktopPageTest::run_pending_save() {
    QTimer* timer = page->auto_save_timer();
    ASSERT_TRUE(timer->isActive()) << "no save was requested";
    const int interval = timer->interval();
    // start(0) also overwrites the timer's interval, so the old one is put back below for later
    // saves. Waiting for the timer to go inactive relies on it firing once.
    timer->start(0);
    ASSERT_TRUE(wait_until([&] { return !timer->isActive(); }));
    timer->setInterval(interval);
}

bool DesktopPageTest::config_exists() const {
    return std::filesystem::exists(dir / DesktopPage::config_file);
}

// Reads the file, not the page's memory, so a change still waiting for its delayed save does not
// show here.
Json DesktopPageTest::saved() const {
    return config::parse_json_text(read_file(dir / DesktopPage::config_file));
}

// Only questions use up an answer. With {true, false} the first question gets yes and the second
// no, and later ones get a default Answer. The handler holds this object's address, so yes_ has to
// live as long as the responder.
Answers::Answers(std::deque<bool> yes)
    : yes_(std::move(yes)), responder_([this](const dialogs::Request& request) {
          dialogs::Answer answer;
          if (request.kind == dialogs::Kind::Question && !yes_.empty()) {
              answer.yes = yes_.front();
              yes_.pop_front();
          }
          return answer;
      }) {}

QStringList Answers::titles() const {
    QStringList titles;
    for (const auto& request : requests())
        titles.append(request.title);
    return titles;
}

} // namespace tessaly::test
