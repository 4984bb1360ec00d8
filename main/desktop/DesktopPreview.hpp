#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "back_function/config/json_text.hpp"
#include "main/shell/PageWorker.hpp"
#include "platform/desktop_list_view.hpp"

class QPushButton;
class QWidget;

namespace tessaly {

// "Preview" of the Desktop page: works out on a worker what one run of the organizer would do
// with the rules and zones as the page holds them (progress and Cancel when it takes a while),
// and shows it in the preview dialog, with only Close: the organizer runs on its own schedule.
class DesktopPreview : public QObject {
    Q_OBJECT
public:
    using ListViewFactory = std::function<std::unique_ptr<platform::DesktopListView>()>;

    // `current_config` gives the page's rules and zones as desktop_config.json would hold them.
    DesktopPreview(QWidget* page, std::function<config::Json()> current_config);
    ~DesktopPreview() override;

    // The page's button, named "previewRunButton".
    QPushButton* make_button();
    void start();
    bool busy() const { return busy_; }

    // Which desktop icons it reads; the running system's when not set.
    void set_list_view_factory(ListViewFactory factory) { list_view_factory_ = std::move(factory); }
    void set_progress_delay(int ms) { worker_.set_progress_delay(ms); }

private:
    void set_busy(bool busy);

    QWidget* page_;
    std::function<config::Json()> current_config_;
    ListViewFactory list_view_factory_;
    QPushButton* button_ = nullptr;
    bool busy_ = false;
    PageWorker worker_{this, page_}; // stopped and joined by the destructor
};

} // namespace tessaly
