// Builds the window over a folder of made-up files and settings, shows each page as a user
// would see it, and saves a picture of the window per page: tessaly-screenshots OUT_DIR.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "back_function/common/paths.hpp"
#include "back_function/config/json_text.hpp"
#include "back_function/journal/event_buffer.hpp"
#include "back_function/vips/backup.hpp"
#include "main/shell/App.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/sorting/FolderTreeView.hpp"
#include "main/sorting/GroupsManager.hpp"
#include "main/renaming/RenamingMenu.hpp"
#include "main/sorting/SortingPage.hpp"
#include "main/vips/VIPsPage.hpp"
#include "tools/screenshots/dialog_tour.hpp"

namespace fs = std::filesystem;
using tessaly::config::Json;

namespace {

// Creates missing parent folders first, since an output stream creates only the file itself. An
// existing file is replaced, which lets make_demo write one draft over another. The stream is a
// temporary, so it is flushed and closed by the end of the statement and the next step can read
// the whole file.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

void write_json(const fs::path& p, const Json& value, int indent = 1) {
    write(p, tessaly::config::json_text(value, indent));
}

// A home folder with photos, music and documents, and a settings file for every tool.
void make_demo(const fs::path& home) {
    // TESSALY_SOURCE_DIR is fixed when the program is built, so the source tree has to be in the
    // same place when it runs.
    const fs::path fixtures = fs::path(TESSALY_SOURCE_DIR) / "tests" / "fixtures" / "media";
    const std::pair<const char*, const char*> media[] = {
        {"photo_gps.jpg", "Paris evening.jpg"},  {"photo_exif.jpg", "Birthday cake.jpg"},
        {"photo_plain.jpg", "Scan 0042.jpg"},    {"picture.png", "Diagram.png"},
        {"joint_stereo.mp3", "Morning run.mp3"}, {"tone.flac", "Concert A.flac"},
        {"anamorphic.mp4", "Holiday clip.mp4"},  {"clip.mkv", "Drone flight.mkv"},
    };
    fs::create_directories(home / "Pictures" / "Inbox");
    // A fixture that is absent is skipped, leaving the inbox one file shorter. copy_file is called
    // without an overwrite option and throws if the target exists, so this relies on
    // set_up_demo_home clearing the folder first.
    for (const auto& [from, to] : media)
        if (fs::exists(fixtures / from)) fs::copy_file(fixtures / from, home / "Pictures" / "Inbox" / to);
    write(home / "Documents" / "Invoice 2024-05.pdf", "%PDF-1.4 invoice");
    // Four drafts of the thesis, the third the same as the first: real versions for the Versions tab.
    for (int draft = 0; draft < 4; ++draft) {
        // Only odd drafts add to the length: drafts 0 to 3 hold 40000, 41000, 40000 and 43000
        // bytes. Each write replaces the previous draft, so the 43000-byte one is left in place.
        write(home / "Documents" / "Thesis draft.docx",
              std::string(40000 + 1000 * (draft % 2 ? draft : 0), 'd'));
        // The fields count years from 1900 and months from 0, so 126 and 11 mean December 2026.
        // Draft 0 is dated the 18th at 09:00 and draft 3 the 21st at 12:00; minutes and seconds
        // stay zero.
        std::tm when{};
        when.tm_year = 126;
        when.tm_mon = 11;
        when.tm_mday = 18 + draft;
        when.tm_hour = 9 + draft;
        // Runs inside the loop, before the next draft overwrites this one. All four calls share
        // one hash file and one backup folder, the same folder that vips_config.json names as the
        // destination below. The clock is replaced by a copy of `when`, so the dates do not depend
        // on the day of the run.
        tessaly::vips::create_backup_on_change(
            {(home / "Documents" / "Thesis draft.docx").string()}, (home / "Documents" / "Backups").string(),
            (home / "vips_hashes.json").string(),
            tessaly::vips::BackupOptions{.local_now = [when] { return when; }, .stop = {}});
    }
    write(home / "Documents" / "notes.txt", "call the plumber");
    write(home / "Downloads" / "setup.tar.gz", std::string(120000, 'z'));

    const std::string downloads = (home / "Downloads").string();
    const std::string documents = (home / "Documents").string();
    // The file is a list of [folder, {settings, rules}] pairs, not an object keyed by folder.
    // Json::array is spelled out because braces holding nothing but string-and-value pairs would
    // turn into an object.
    write_json(home / "automation_config.json",
               Json::array({Json::array({downloads,
                                         {{"settings", {{"enabled", true}, {"frequency", 10}}},
                                          {"rules", Json::array({
                                                        {{"criteria", "Extension"},
                                                         {"Operation", "equals"},
                                                         {"Value", ".pdf"},
                                                         {"Action", "Move"},
                                                         {"Details", documents}},
                                                        {{"criteria", "Created (Days)"},
                                                         {"Operation", "greater than"},
                                                         {"Value", "30"},
                                                         {"Action", "Delete"},
                                                         {"Details", ""}},
                                                    })}}}),
                            Json::array({documents,
                                         {{"settings", {{"enabled", false}, {"frequency", 1440}}},
                                          {"rules", Json::array()}}}),
                            Json::array({(home / "Pictures" / "Inbox").string(),
                                         {{"settings", {{"enabled", true}, {"frequency", 60}}},
                                          {"rules", Json::array()}}})}));

    Json zones = Json::object();
    // Pixels of the 1920 x 1080 virtual screen the pictures are drawn on.
    zones["Work"] = {{"name", "Work"}, {"color", "#3a7bd5"}, {"coords", {0, 0, 630, 486}}, {"spacing", 100}};
    // The coordinates are left, top, right and bottom, not a width and height: 1290 to 1920 is 630
    // pixels wide, like Work, and ends at the right edge of the screen.
    zones["Media"] = {
        {"name", "Media"}, {"color", "#e67e22"}, {"coords", {1290, 0, 1920, 486}}, {"spacing", 100}};
    // 594 to 1080 gives the same height of 486 as the two upper zones and leaves a gap of 108
    // pixels below Work.
    zones["Inbox"] = {
        {"name", "Inbox"}, {"color", "#27ae60"}, {"coords", {0, 594, 960, 1080}}, {"spacing", 90}};
    // A rule's destination is either a zone's name, which has to match a key in `zones` (Work,
    // Media), or the path of a folder, as in the last rule.
    write_json(home / "desktop_config.json",
               {{"desktop_zones", zones},
                {"desktop_rules", Json::array({
                                      {{"criterion", "Extension"},
                                       {"operator", "equals"},
                                       {"value", ".pdf"},
                                       {"destination", "Work"}},
                                      {{"criterion", "Extension"},
                                       {"operator", "equals"},
                                       {"value", ".mp4"},
                                       {"destination", "Media"}},
                                      {{"criterion", "Name"},
                                       {"operator", "contains"},
                                       {"value", "screenshot"},
                                       {"destination", (home / "Pictures" / "Screenshots").string()}},
                                  })},
                {"desktop_settings", {{"check_frequency", 5}, {"enabled", true}}}},
               4);

    // Files are keyed by full path, so this has to be the same path that was given to
    // create_backup_on_change above.
    const std::string thesis = (home / "Documents" / "Thesis draft.docx").string();
    // The history lines are fixed text, not taken from the backups made above, so a change to the
    // draft dates does not carry over to them.
    write_json(
        home / "vips_config.json",
        {{"files",
          {{thesis,
            {{"enabled", true},
             {"frequency", "Every 1 min"},
             {"backups", true},
             {"destination", documents + "/Backups"},
             {"history",
              Json::array({"20-12-2026 09:12:03 - Initial backup created: Thesis draft_20261220_091203.docx",
                           "20-12-2026 11:40:27 - Change detected, backup created: Thesis "
                           "draft_20261220_114027.docx"})}}},
           {(home / "Documents" / "notes.txt").string(),
            {{"enabled", true},
             {"frequency", "Every 1 hour"},
             {"backups", false},
             {"destination", documents + "/Backups"},
             {"history", Json::array()}}}}},
         {"settings", {{"is_active", false}}}});

    // Folders are nested objects, with an empty object for a folder that has no subfolders. It is
    // the same tree that show_demo_sorting loads into the page.
    write_json(
        home / "sorting_profiles.json",
        {{"Camera roll",
          {{"folder_tree",
            {{"Photos", {{"2026", Json::object()}}}, {"Music", Json::object()}, {"Videos", Json::object()}}},
           {"groups", Json::array()}}}});
}

// Adds five made-up events to the shared event buffer, oldest first. The displayed times are fixed
// text, while the numeric times are counted back from now, from 600 down to 100 seconds ago, so
// the events are recent whenever the program runs.
void fill_journal(const fs::path& home) {
    using tessaly::journal::JournalEvent;
    auto& buffer = tessaly::journal::event_buffer();
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string d = (home / "Documents").string();
    // The second path is the new place of a renamed or moved file, or the trash location of a
    // deleted one; a created file has none.
    const JournalEvent events[] = {
        {"20-12-26 10:02:11", "created", d + "/notes.txt", std::nullopt, now - 600, 101},
        {"20-12-26 10:05:40", "renamed", d + "/Thesis.docx", d + "/Thesis draft.docx", now - 400, 102},
        {"20-12-26 10:07:02", "moved", home.string() + "/Downloads/Invoice 2024-05.pdf",
         d + "/Invoice 2024-05.pdf", now - 300, 103},
        {"20-12-26 10:09:55", "deleted", d + "/old budget.xlsx",
         home.string() + "/.local/share/Trash/files/old budget.xlsx", now - 200, 104},
        {"20-12-26 10:11:30", "created", home.string() + "/Pictures/Inbox/Paris evening.jpg", std::nullopt,
         now - 100, 105},
    };
    for (const auto& e : events)
        buffer.add_event(e, false);
}

// A home folder with the demo's files and settings under `demo`, made the working folder and
// HOME, its journal filled; returns it.
fs::path set_up_demo_home(const fs::path& demo) {
    // The order matters. The files have to exist before the working folder can move there, and
    // main calls this before it builds App, so the window starts with the demo's HOME and resource
    // folder already in place.
    const fs::path home = demo / "home" / "alex";
    // Process numbers are reused, so a run that ended early may have left a folder of the same
    // name, and its files would make copy_file in make_demo throw.
    fs::remove_all(demo);
    make_demo(home);
    fs::current_path(home);
    // The last argument, 1, replaces the user's real HOME, for this process and those it starts.
    setenv("HOME", home.c_str(), 1);
    // The runs the pictures make and undo stay in the demo.
    setenv("XDG_STATE_HOME", (home / ".local" / "state").c_str(), 1);
    // The program's own files, copied so that profiles written beside them stay in the demo.
    fs::create_directories(home / ".tessaly" / "bin");
    // fs::copy does not create missing parent folders, hence the create_directories call before
    // it.
    fs::copy(fs::path(TESSALY_SOURCE_DIR) / "bin", home / ".tessaly" / "bin", fs::copy_options::recursive);
    // This one goes in the folder set as the resource folder below; the settings written by
    // make_demo lie directly in the home folder.
    write_json(home / ".tessaly" / "renaming_config.json",
               {{"Camera shots",
                 {{"source_folder", (home / "Pictures" / "Inbox").string()},
                  {"file_extensions", Json::array()},
                  {"field_config", Json::array({{{"data_type", "Original Name"}, {"separator", "_"}},
                                                {{"data_type", "Date"},
                                                 {"format", "%Y-%m-%d"},
                                                 {"separator", "_"},
                                                 {"if_absent", "Use Fallback"}},
                                                {{"data_type", "Metadata Key"},
                                                 {"format", "Model"},
                                                 {"if_absent", "Empty String"}}})}}}},
               4);
    tessaly::common::set_resource_folder(home / ".tessaly");
    fill_journal(home);
    return home;
}

// The Sorting page over the demo's inbox, with a structure, groups and chosen columns.
void show_demo_sorting(tessaly::App& app, const fs::path& home) {
    auto* sorting = app.page<tessaly::SortingPage>("SortingPage");
    // The folder is read on a worker; the columns are chosen once its records are in.
    QObject::connect(
        sorting, &tessaly::SortingPage::work_finished, sorting,
        [sorting] {
            for (const char* column : {"Size", "Modified", "Resolution", "Length (min)", "Bitrate (kbps)"})
                sorting->toggle_column(QString::fromLatin1(column));
        },
        Qt::SingleShotConnection);
    // Called after the connection is made, so the signal cannot come before there is something to
    // receive it. The connection ends after one signal, so later work on the page does not toggle
    // the columns again.
    sorting->load_folder(QString::fromStdString((home / "Pictures" / "Inbox").string()));
    sorting->folder_tree_view()->load_structure(
        Json{{"Photos", {{"2026", Json::object()}}}, {"Music", Json::object()}, {"Videos", Json::object()}});
    const std::string root = (home / "Pictures" / "Inbox").string();
    // The destinations follow the folder structure loaded above, under the inbox itself. Of the
    // demo's files, the three .jpg pictures meet the Photos criterion and "Morning run.mp3" the
    // Music one, while "Diagram.png" and "Concert A.flac" meet neither.
    sorting->groups_manager()->set_groups(Json::array(
        {{{"name", "Photos"},
          {"destination", root + "/Photos/2026"},
          {"criteria", Json::array({{{"field", "Extension"}, {"operator", "equals"}, {"value", ".jpg"}}})}},
         {{"name", "Music"},
          {"destination", root + "/Music"},
          {"criteria", Json::array({{{"field", "Extension"}, {"operator", "equals"}, {"value", ".mp3"}}})}},
         {{"name", "Videos"},
          {"destination", root + "/Videos"},
          {"criteria",
           Json::array({{{"field", "Length (min)"}, {"operator", "greater than"}, {"value", "0"}}})}}}));
}

} // namespace

// Prepares the demo home, builds the window over it and lets timers take the pictures while the
// event loop runs. QApplication comes first because it removes Qt's own options from argc and
// argv, so the checks below count only what is left. Wrong usage returns 2 before any folder is
// made.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Closing a window or dialog does not end the program; the page loop or the dialog tour calls
    // quit() when it is done.
    application.setQuitOnLastWindowClosed(false);
    // The window's size in device-independent pixels; without one it has its first size, which
    // the screen (and QT_SCALE_FACTOR) may bound.
    // --dialogs: the preview dialogs and held rows instead of the pages, pictured from the X screen.
    const bool dialogs = argc > 1 && std::string_view(argv[argc - 1]) == "--dialogs";
    // The flag is recognised only as the last argument. Dropping it from the count lets the checks
    // below treat both modes alike: OUT_DIR 1600x900 --dialogs goes from 4 to 3.
    if (dialogs) --argc;
    QSize size;
    if (argc == 3) {
        const QStringList parts = QString::fromLocal8Bit(argv[2]).split(QLatin1Char('x'));
        // toInt gives 0 for text that is not a number, so "1600xabc" becomes 1600 x 0. "1600" has
        // one part and leaves the size unset. Both count as empty in the check below.
        if (parts.size() == 2) size = QSize(parts[0].toInt(), parts[1].toInt());
    }
    if (argc < 2 || argc > 3 || (argc == 3 && size.isEmpty())) {
        std::fprintf(stderr, "usage: tessaly-screenshots OUT_DIR [WIDTHxHEIGHT] [--dialogs]\n");
        return 2;
    }
    // Made absolute now, because set_up_demo_home changes the working folder; a relative path
    // would then lead into the demo folder, which is deleted at the end.
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);

    // The process number keeps runs at the same time from clearing each other's folder.
    const fs::path demo =
        fs::temp_directory_path() / ("tessaly-demo-" + std::to_string(QCoreApplication::applicationPid()));
    const fs::path home = set_up_demo_home(demo);

    tessaly::App app(tessaly::AppOptions{.start_services = false, .show_tray = false});
    if (!size.isEmpty()) app.resize(size);
    app.show();

    show_demo_sorting(app, home);

    // Page name and picture name. VIPsPage comes twice, and the plain entry has to be first: the
    // second switches the tab and nothing switches it back.
    const std::pair<const char*, const char*> pages[] = {
        {"StartPage", "start"},        {"SortingPage", "sorting"},       {"RenamingMenu", "renaming"},
        {"LogsPage", "logs"},          {"AutomationPage", "automation"}, {"VIPsPage", "vips"},
        {"VIPsPage", "vips-versions"}, {"DesktopPage", "desktop"},       {"SettingsMenu", "settings"},
    };
    int index = 0;
    // Each call shows one page and sets a timer that saves the picture and calls `next` again, so
    // the event loop runs between pages. The call after the ninth page quits. The captures are
    // references to locals of main, which stay alive until exec returns.
    std::function<void()> next = [&] {
        if (index == static_cast<int>(std::size(pages))) {
            QApplication::quit();
            return;
        }
        const auto [name, file] = pages[index++];
        app.show_frame(name);
        // A selected folder and a selected tracked file show their settings; pages reload on show.
        for (const auto& [page, list] :
             {std::pair{"AutomationPage", "folderList"}, std::pair{"VIPsPage", "filesTree"}}) {
            // Both are char pointers, so a plain == would compare addresses; the string_view makes
            // it compare the text.
            if (std::string_view(page) != name) continue;
            if (auto* view = app.frames.value(page)->findChild<QTreeWidget*>(list);
                view && view->topLevelItemCount() > 0)
                view->setCurrentItem(view->topLevelItem(0));
        }
        // Tabs count from 0, so index 1 is the second one.
        if (std::string_view(file) == "vips-versions")
            if (auto* tabs = app.frames.value(name)->findChild<QTabWidget*>(QStringLiteral("detailsTabs")))
                tabs->setCurrentIndex(1);
        // Give the page time to lay out, load and (for the renaming preview) compute.
        QTimer::singleShot(1500, &app, [&, file] {
            // `file` is captured by copy because it is a local of a call to `next` that has
            // returned by the time the timer fires. grab() draws the window itself, so other
            // windows over it do not show, unlike the dialog tour, which pictures the X screen.
            app.grab().save(out + "/" + file + ".png");
            std::printf("%s/%s.png\n", out.toLocal8Bit().constData(), file);
            next();
        });
    };
    // Both delays are fixed waits, not signals that the work is done, so a much slower machine may
    // need longer ones.
    if (dialogs)
        // The folder is read on a worker: the tour starts once the Sorting page has its files.
        QTimer::singleShot(3000, &app,
                           [&] { run_dialog_tour(app, out, home, [] { QApplication::quit(); }); });
    else
        QTimer::singleShot(300, &app, next);
    const int code = QApplication::exec();
    app.stop_services();
    // The working folder is inside the demo folder, so the process moves out before that folder is
    // removed.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(demo);
    return code;
}
