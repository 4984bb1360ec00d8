#pragma once

#include <QPointF>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "back_function/config/json_text.hpp"
#include "main/desktop/DesktopPage.hpp"
#include "main/shell/Dialogs.hpp"
#include "platform/fake/fake_display_mode.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::test {

using config::Json;

// Polls the event loop until `done` holds or `timeout_ms` pass.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000);

// A zone record as the file holds it: pixels of the 1920x1080 test screen.
Json zone_record(const std::string& name, int x1, int y1, int x2, int y2,
                 const std::string& color = "#336699");
Json rule_record(const std::string& criterion, const std::string& op, const std::string& value,
                 const std::string& destination);
Json config_file(const Json& zones, const Json& rules = Json::array(), double frequency = 1,
                 bool enabled = false);

// A Desktop page on a fixed 1920x1080 screen, built in a fresh working directory.
class DesktopPageTest : public ::testing::Test {
protected:
    static constexpr int screen_w = 1920;
    static constexpr int screen_h = 1080;

    void write_config(const Json& config);
    // Builds the page, which reads the file; `shown` lays it out at the window's size.
    void build(bool shown = true);

    ZoneCanvas* canvas() const;
    QPointF at(double fx, double fy) const; // a point of the canvas given as fractions
    void press(QPointF p);
    void move(QPointF p);
    void release(QPointF p);
    void drag(QPointF from, QPointF to, int steps = 1);

    std::array<double, 4> coords(const std::string& zone) const;
    QStringList listed_zones() const;
    void select_in_list(const std::string& zone);

    // Runs the pending delayed save now instead of 1.5 s later.
    void run_pending_save();
    bool config_exists() const;
    Json saved() const;

    // A dialog that a test did not answer would wait for a user; it fails the test instead.
    dialogs::ScopedResponder unexpected_dialogs{[](const dialogs::Request& request) {
        ADD_FAILURE() << "unexpected dialog: " << request.title.toStdString() << ": "
                      << request.text.toStdString();
        return dialogs::Answer{};
    }};
    TempDir dir;
    ScopedCwd cwd{dir.path()};
    platform::FakeDisplayMode display{screen_w, screen_h};
    std::unique_ptr<DesktopPage> page;
};

// Answers the page's questions in turn (true for yes) and records every request.
class Answers {
public:
    explicit Answers(std::deque<bool> yes = {});
    const QList<dialogs::Request>& requests() const { return responder_.requests(); }
    QStringList titles() const;

private:
    std::deque<bool> yes_;
    dialogs::ScopedResponder responder_;
};

} // namespace tessaly::test
