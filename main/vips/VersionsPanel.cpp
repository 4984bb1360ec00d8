/*
 * Lists the stored versions of one file and offers to open, compare, restore, verify and prune
 * them. File work runs on worker_ with values copied beforehand; its result is posted back to the
 * GUI thread, which alone touches the widgets and list_. busy_ joins the actions: it is set before
 * work starts, keeps the buttons disabled and makes refresh() return, and the posted step clears
 * it before it does anything else that depends on it. Actions that change files end in refresh(),
 * and new history events go through _add_history() to the record and by signal to the page.
 */
#include "main/vips/VersionsPanel.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

#include "back_function/common/line_diff.hpp"
#include "platform/recycle_bin.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/runs/plan_executor.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/vips/monitor.hpp"
#include "back_function/vips/restore.hpp"
#include "back_function/vips/retention.hpp"
#include "back_function/vips/verify.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/vips/RetentionDialog.hpp"
#include "main/shell/RunPreview.hpp"
#include "main/shell/Styles.hpp"
#include "main/shell/UndoLastRun.hpp"
#include "main/vips/VersionDiffDialog.hpp"
#include "platform/file_io.hpp"

namespace tessaly {
namespace fs = std::filesystem;

namespace {

// Column 0 carries the version's label under this role; _chosen() uses it to find the entry in
// list_.
constexpr int VERSION_ROLE = Qt::UserRole;
// Compared line by line only up to this size: a larger file is no text to read side by side.
constexpr std::uint64_t MAX_COMPARED_BYTES = 8u << 20;

QString qt_text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Units change at powers of 1024: 1023 gives "1023 B" and 1536 gives "1.5 KiB". Rounding comes
// after the unit is chosen, so one byte less than a MiB reads "1024.0 KiB".
QString size_text(std::uint64_t bytes) {
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024) return QStringLiteral("%1 KiB").arg(bytes / 1024.0, 0, 'f', 1);
    if (bytes < 1024ull * 1024 * 1024) return QStringLiteral("%1 MiB").arg(bytes / 1048576.0, 0, 'f', 1);
    return QStringLiteral("%1 GiB").arg(bytes / 1073741824.0, 0, 'f', 2);
}

// "2025-01-31 23:59:59" for "20250131_235959".
QString date_text(const std::string& stamp) {
    // Cuts by fixed positions and skips the underscore at position 8. The stamp must have its full
    // 15 characters; substr() throws if it has fewer than 13.
    return qt_text(stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
                   stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2));
}

// A file's text for the comparison; absent, with the reason, for what is no text.
std::optional<std::string> text_of(const fs::path& path, std::string& why) {
    const auto read = platform::read_regular_file(path, MAX_COMPARED_BYTES);
    // Tested before the general error, to give the limit in plain words instead of the system's
    // message. "why" is set only when no text is returned.
    if (read.error == std::errc::file_too_large) {
        why = "it is larger than 8 MiB";
        return std::nullopt;
    }
    if (read.error) {
        why = read.error.message();
        return std::nullopt;
    }
    // A zero byte is taken as the sign of binary content. Text in UTF-16 is refused as well,
    // because its plain Latin letters contain zero bytes.
    if (read.bytes.find('\0') != std::string::npos) {
        why = "it is not a text file";
        return std::nullopt;
    }
    return read.bytes;
}

} // namespace

VersionsPanel::VersionsPanel(QWidget* parent, vips::Monitor& monitor, std::shared_ptr<runs::RunStore> store)
    : QWidget(parent), monitor_(monitor), store_(std::move(store)) {
    _build();
    _update_buttons();
}

VersionsPanel::~VersionsPanel() = default;

void VersionsPanel::_build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_view_ = new QTreeWidget(this);
    list_view_->setObjectName(QStringLiteral("versionsList"));
    list_view_->setColumnCount(5);
    list_view_->setHeaderLabels({QStringLiteral("Date"), QStringLiteral("Size"), QStringLiteral("Digest"),
                                 QStringLiteral("Change"), QStringLiteral("Where")});
    list_view_->setRootIsDecorated(false);
    list_view_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_view_->header()->setStretchLastSection(true);
    list_view_->header()->resizeSection(0, 140);
    list_view_->header()->resizeSection(1, 70);
    list_view_->header()->resizeSection(2, 90);
    list_view_->header()->resizeSection(3, 140);
    styles::use_dark_table(list_view_);
    connect(list_view_, &QTreeWidget::itemSelectionChanged, this, &VersionsPanel::_update_buttons);
    layout->addWidget(list_view_, 1);

    space_label_ = new QLabel(this);
    space_label_->setObjectName(QStringLiteral("versionsSpace"));
    space_label_->setWordWrap(true);
    layout->addWidget(space_label_);

    // The buttons differ in text, object name and slot only, so one local helper makes them; the
    // slot is a pointer to a member of this class.
    const auto button = [this](const char* text, const char* name, void (VersionsPanel::*slot)()) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    open_button_ = button("Open", "openVersionButton", &VersionsPanel::_open_version);
    compare_button_ = button("Compare", "compareVersionButton", &VersionsPanel::_compare_version);
    restore_button_ = button("Restore", "restoreVersionButton", &VersionsPanel::_restore_version);
    verify_button_ = button("Verify backups", "verifyBackupsButton", &VersionsPanel::_verify_backups);
    retention_button_ = button("Retention...", "retentionButton", &VersionsPanel::_edit_retention);
    prune_button_ = button("Prune", "pruneButton", &VersionsPanel::_prune_now);
    // The undo runs outside _run(), so it reports its state here and shares busy_. While it works,
    // the other buttons are disabled and refresh() starts no reading.
    undo_ = new UndoLastRun(this, "vips", store_, [this](bool busy) {
        busy_ = busy;
        _update_buttons();
    });
    undo_button_ = undo_->make_button();
    undo_button_->setParent(this);
    // An undone run may have changed the file's versions, so the list is read again and the page
    // is told to show the history anew.
    connect(undo_, &UndoLastRun::undone, this, [this] {
        refresh();
        if (file_) Q_EMIT history_changed(*file_);
    });
    auto* row1 = new QHBoxLayout();
    for (QPushButton* b : {open_button_, compare_button_, restore_button_, undo_button_})
        row1->addWidget(b);
    row1->addStretch(1);
    auto* row2 = new QHBoxLayout();
    for (QPushButton* b : {verify_button_, retention_button_, prune_button_})
        row2->addWidget(b);
    row2->addStretch(1);
    layout->addLayout(row1);
    layout->addLayout(row2);
}

void VersionsPanel::show_file(const std::optional<QString>& path) {
    // Choosing the same file again neither reads the disk nor loses the chosen version; refresh()
    // is the way to force a new reading.
    if (path == file_) return;
    file_ = path;
    // The old list goes at once, before the new one is read. Otherwise a button could act on a
    // version of the previous file while file_ already names the new one.
    list_ = {};
    list_view_->clear();
    space_label_->clear();
    refresh();
}

// Returns a copy, which a worker can use without holding up the monitor. No file, or a file no
// longer tracked, gives an empty object.
vips::Json VersionsPanel::_record() const {
    if (!file_) return vips::Json::object();
    const std::string key = file_->toStdString();
    return monitor_.with_files([&](vips::Json& files) {
        const auto it = files.find(key);
        return it != files.end() ? *it : vips::Json::object();
    });
}

// Call it on the GUI thread and only while busy_ is false. The work must end by posting a step
// that clears busy_ and updates the buttons or calls refresh(); without it the panel's buttons
// would stay disabled.
void VersionsPanel::_run(PageWorker::Work work) {
    busy_ = true;
    _update_buttons();
    worker_.start_quietly(std::move(work));
}

void VersionsPanel::refresh() {
    if (!file_) {
        _update_buttons();
        return;
    }
    // One reading at a time. This also absorbs the second call that arrives when the page answers
    // history_changed with refresh() while a reading is already under way.
    if (busy_) return;
    const std::string file = file_->toStdString();
    const vips::Json record = _record();
    const std::string hash_store = monitor_.options().hash_store;
    const QString shown = *file_;
    // All inputs are captured by value, since the user may choose another file and the loop may
    // change the record while the disk is read.
    _run([this, file, record, hash_store, shown](PageWorker::Job& job) {
        vips::VersionIndex index(vips::index_beside(hash_store));
        auto list = vips::list_versions(file, record, index,
                                        vips::ListOptions{.read_unknown = true, .stop = job.stop_token()});
        index.save();
        job.post([this, list = std::move(list), shown]() mutable {
            busy_ = false;
            // The user may have moved on to another file during the reading; a list that belongs
            // to the earlier one is dropped. busy_ is cleared first because _update_buttons()
            // reads it.
            if (file_ == shown) _show_list(std::move(list));
            _update_buttons();
            Q_EMIT work_done();
        });
    });
}

void VersionsPanel::_show_list(vips::VersionList list) {
    // The version the user chose stays chosen when the list is read again after a new copy.
    const auto was_chosen = _chosen();
    // The choice had to be read before this line: _chosen() needs both the selected row and the
    // old list_. If the chosen version is gone from the new list, no row is selected.
    list_ = std::move(list);
    list_view_->clear();
    // Newest first: the version a user looks for is most often a recent one.
    for (auto it = list_.versions.rbegin(); it != list_.versions.rend(); ++it) {
        const auto& v = *it;
        QString change = qt_text(vips::cause_text(v.cause));
        if (v.shared) change += QStringLiteral(" (stored once)");
        if (v.damaged) change += QStringLiteral(" DAMAGED");
        auto* item = new QTreeWidgetItem(
            list_view_, {date_text(v.name.timestamp) +
                             (v.name.counter ? QStringLiteral(" (%1)").arg(v.name.counter) : QString()),
                         size_text(v.size), qt_text(v.digest.substr(0, 12)), change, qt_text(v.path)});
        // The label, not the row number, identifies a version, so the choice survives when new
        // versions shift the rows. The digest is cut to 12 characters in the column, and the
        // tooltip holds it in full.
        item->setData(0, VERSION_ROLE, qt_text(v.name.label()));
        item->setToolTip(2, qt_text(v.digest));
        if (was_chosen && was_chosen->name.label() == v.name.label()) item->setSelected(true);
    }
    if (!list_.error.empty())
        space_label_->setText(qt_text(list_.error));
    else
        space_label_->setText(QStringLiteral("%1 versions: %2 of content, %3 stored")
                                  .arg(list_.versions.size())
                                  .arg(size_text(list_.logical_bytes), size_text(list_.stored_bytes)));
}

// Returns a copy of the entry, which stays valid when list_ is replaced during a question or a
// piece of work. The result is absent if no row is selected or its label is not in list_.
std::optional<vips::Version> VersionsPanel::_chosen() const {
    const auto items = list_view_->selectedItems();
    if (items.isEmpty()) return std::nullopt;
    const std::string label = items.first()->data(0, VERSION_ROLE).toString().toStdString();
    for (const auto& v : list_.versions)
        if (v.name.label() == label) return v;
    return std::nullopt;
}

// Open, Compare and Restore need a chosen version, Retention and Prune just a file. Verify needs
// neither, as it covers the tracked files together. Call this after each change of busy_, file_ or
// the selection.
void VersionsPanel::_update_buttons() {
    const bool chosen = _chosen().has_value() && !busy_;
    for (QPushButton* b : {open_button_, compare_button_, restore_button_})
        b->setEnabled(chosen);
    for (QPushButton* b : {retention_button_, prune_button_})
        b->setEnabled(file_.has_value() && !busy_);
    verify_button_->setEnabled(!busy_);
    undo_button_->setEnabled(!busy_);
}

void VersionsPanel::_add_history(const std::string& path, const std::vector<std::string>& events) {
    if (events.empty()) return;
    const bool saved = monitor_.change_and_save([&](vips::Json& files) {
        // The record is looked up again here, because the file may have been removed from the list
        // while the work ran; its events are then dropped instead of creating a new record.
        if (const auto it = files.find(path); it != files.end()) vips::add_history(*it, events);
    });
    if (!saved)
        dialogs::error(this, QStringLiteral("VIPs"),
                       QStringLiteral("Could not write %1; the history lasts only until Tessaly ends.")
                           .arg(QString::fromLatin1(vips::CONFIG_FILE)));
    // The page answers by reading the history and calling refresh(), so callers clear busy_ before
    // they come here; otherwise that refresh() would return without reading.
    Q_EMIT history_changed(qt_text(path));
}

void VersionsPanel::_open_version() {
    const auto v = _chosen();
    if (!v) return;
    // Made at the first opening and shared by the later ones. QTemporaryDir deletes the folder
    // with its copies when the panel is destroyed, so an opened copy does not outlast the panel.
    if (!open_copies_)
        open_copies_ =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tessaly-versions-XXXXXX"));
    if (!open_copies_->isValid()) {
        dialogs::error(
            this, QStringLiteral("Open"),
            QStringLiteral("No temporary folder for the copy: %1").arg(open_copies_->errorString()));
        return;
    }
    // A copy of its own, read-only, in a folder named after the version: the viewer can neither
    // change the backup nor be confused by two versions of one name.
    const fs::path folder = common::to_path(open_copies_->path().toStdString()) / v->name.label();
    const fs::path target = folder / common::to_path(file_->toStdString()).filename();
    const std::string source = v->path;
    _run([this, source, folder, target](PageWorker::Job& job) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        // A version opened before is not copied again; its read-only copy is reused. Each step
        // runs only if the one before it left no error, so the message names the first failure.
        if (!ec && !fs::exists(target, ec)) fs::copy_file(common::to_path(source), target, ec);
        if (!ec)
            fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                            ec);
        // The viewer is started from the GUI thread, after the copy is complete and read-only.
        job.post([this, ec, target] {
            busy_ = false;
            _update_buttons();
            if (ec)
                dialogs::error(this, QStringLiteral("Open"),
                               QStringLiteral("Could not copy the version: %1").arg(qt_text(ec.message())));
            else
                QDesktopServices::openUrl(QUrl::fromLocalFile(qt_text(common::to_utf8(target))));
            Q_EMIT work_done();
        });
    });
}

void VersionsPanel::_compare_version() {
    const auto v = _chosen();
    if (!v || !file_) return;
    const std::string file = file_->toStdString();
    const vips::Version version = *v;
    _run([this, file, version](PageWorker::Job& job) {
        std::string why;
        std::vector<std::string> hunks;
        QString problem;
        const auto old_text = text_of(common::to_path(version.path), why);
        if (!old_text) problem = QStringLiteral("The version cannot be compared: %1.").arg(qt_text(why));
        std::optional<std::string> new_text;
        // The current file is read only if the version gave a text, so the message names the first
        // side that failed.
        if (problem.isEmpty()) {
            new_text = text_of(common::to_path(file), why);
            if (!new_text)
                problem = QStringLiteral("The current file cannot be compared: %1.").arg(qt_text(why));
        }
        if (problem.isEmpty()) {
            // No result means that the texts differ too much to be compared line by line, which is
            // not the same as an empty set of hunks.
            const auto diff = common::diff_lines(*old_text, *new_text);
            if (!diff)
                problem = QStringLiteral("The texts differ in too many lines to show side by side.");
            else
                hunks = common::unified_hunks(*diff);
        }
        // The problem is tested before the hunks, because hunks is empty in both cases: after a
        // problem and when the texts are equal. The comparison window deletes itself on closing,
        // so no pointer to it is kept.
        job.post([this, problem, hunks = std::move(hunks), version, file] {
            busy_ = false;
            _update_buttons();
            if (!problem.isEmpty())
                dialogs::information(this, QStringLiteral("Compare"), problem);
            else if (hunks.empty())
                dialogs::information(this, QStringLiteral("Compare"),
                                     QStringLiteral("The version and the current file hold the same text."));
            else
                (new VersionDiffDialog(
                     this, QStringLiteral("Compare with the current file"),
                     QStringLiteral("--- %1\n+++ %2").arg(qt_text(version.path), qt_text(file)), hunks))
                    ->show();
            Q_EMIT work_done();
        });
    });
}

void VersionsPanel::_restore_version() {
    const auto v = _chosen();
    if (!v || !file_) return;
    const QString name = qt_text(common::to_utf8(common::to_path(file_->toStdString()).filename()));
    if (!dialogs::ask_yes_no(
            this, QStringLiteral("Restore"),
            QStringLiteral("Restore the version of %1 of '%2'? The current file is kept first; "
                           "\"Undo last run\" takes the restore back.")
                .arg(date_text(v->name.timestamp), name)))
        return;
    const std::string file = file_->toStdString();
    const std::string label = v->name.label();
    // Read after the question is answered, so that a change made to the record while the question
    // was open is included.
    const vips::Json record = _record();
    const std::string hash_store = monitor_.options().hash_store;
    // The store is captured as a shared pointer, which keeps it alive until the work ends, even
    // though the restore itself receives a plain pointer.
    _run([this, file, label, record, hash_store, store = store_](PageWorker::Job& job) {
        auto result = vips::restore_version(file, record, label,
                                            vips::RestoreOptions{.hash_store = hash_store,
                                                                 .runs = store.get(),
                                                                 .dry_run = false,
                                                                 .local_now = {},
                                                                 .recycle_bin = nullptr});
        // There are three outcomes: a failure warns, a real change is entered in the history, and
        // a restore with nothing to change only informs. The refresh() at the end serves the two
        // cases without an event; after an event the page has usually started one already.
        job.post([this, result = std::move(result), file] {
            busy_ = false;
            if (!result.ok)
                dialogs::warning(this, QStringLiteral("Restore"), qt_text(result.message));
            else if (result.changed)
                _add_history(file, {result.history_event});
            else
                dialogs::information(this, QStringLiteral("Restore"), qt_text(result.message));
            refresh();
        });
    });
}

void VersionsPanel::_verify_backups() {
    // The names and records are copied in one go, so the loop is not held up while the copies are
    // read, which can take long.
    const auto files = monitor_.with_files([](vips::Json& all) {
        std::vector<std::pair<std::string, vips::Json>> out;
        for (const auto& [key, record] : all.items())
            out.emplace_back(key, record);
        return out;
    });
    const std::string hash_store = monitor_.options().hash_store;
    // Sets busy_ itself instead of using _run(), because this work goes through worker_.start()
    // with a title and a progress text.
    busy_ = true;
    _update_buttons();
    worker_.start(QStringLiteral("Verify backups"), QStringLiteral("Reading the copies again..."),
                  [this, files, hash_store](PageWorker::Job& job) {
                      vips::VerifyOptions options;
                      options.hash_store = hash_store;
                      options.stop = job.stop_token();
                      // Holding job by reference works because the callback is used inside
                      // verify_versions(), which returns before the work and its job end.
                      options.progress = [&job](std::size_t done, std::size_t total) {
                          job.report_paced(done, total, [&] {
                              return QStringLiteral("Verified %1 of %2 copies").arg(done).arg(total);
                          });
                      };
                      auto report = vips::verify_versions(files, options);
                      job.post([this, report = std::move(report)] {
                          // The progress window is closed before a message can open, so that the
                          // two do not lie over each other.
                          worker_.close_progress();
                          busy_ = false;
                          for (const auto& [file, events] : report.history_events)
                              _add_history(file, events);
                          // With 12 copies and 3145728 bytes this reads "12 copies read again (3.0
                          // MiB): every copy matches its digest." After a stop, the count and the
                          // verdict cover just the copies read until then, and the text says so.
                          QString text = QStringLiteral("%1 copies read again (%2)%3: ")
                                             .arg(report.checked)
                                             .arg(size_text(report.bytes),
                                                  report.stopped ? QStringLiteral(", stopped before the end")
                                                                 : QString());
                          if (report.findings.empty()) {
                              text += QStringLiteral("every copy matches its digest.");
                              dialogs::information(this, QStringLiteral("Verify backups"), text);
                          } else {
                              text += QStringLiteral("%1 damaged:").arg(report.findings.size());
                              for (const auto& f : report.findings)
                                  text +=
                                      QStringLiteral("\n%1: %2").arg(qt_text(f.version), qt_text(f.problem));
                              dialogs::warning(this, QStringLiteral("Verify backups"), text);
                          }
                          refresh();
                      });
                  });
}

void VersionsPanel::_edit_retention() {
    if (!file_) return;
    const vips::Json record = _record();
    const vips::Json settings = monitor_.with_settings([](vips::Json& s) { return s; });
    // A plan in the record itself means that the file has its own; the dialog then opens with that
    // choice, otherwise with the plan for all files.
    const bool own = record.is_object() && record.contains("retention");
    auto* dialog = new RetentionDialog(this, vips::policy_for(record, settings), own, list_.versions);
    const std::string file = file_->toStdString();
    // The file's name is captured, because file_ may name another file by the time the dialog is
    // accepted. Nothing is stored when it is cancelled.
    connect(dialog, &QDialog::accepted, this, [this, dialog, file] {
        const vips::Json policy = vips::policy_json(dialog->policy());
        bool saved = false;
        if (dialog->file_only()) {
            saved = monitor_.change_and_save([&](vips::Json& files) {
                if (const auto it = files.find(file); it != files.end() && it->is_object())
                    (*it)["retention"] = policy;
            });
        } else {
            // The plan becomes the one for all files, and this file's own entry is erased; left in
            // place, it would go on taking the place of the shared plan. Other files keep theirs.
            monitor_.with_settings([&](vips::Json& s) { s["retention"] = policy; });
            monitor_.change_and_save([&](vips::Json& files) {
                if (const auto it = files.find(file); it != files.end() && it->is_object())
                    it->erase("retention");
            });
            saved = monitor_.save();
        }
        if (!saved)
            dialogs::error(this, QStringLiteral("VIPs"),
                           QStringLiteral("Could not write %1.").arg(QString::fromLatin1(vips::CONFIG_FILE)));
    });
    // open() returns at once instead of waiting for an answer, which is why the result is handled
    // in the accepted handler above.
    dialog->open();
}

void VersionsPanel::_prune_now() {
    if (!file_) return;
    const vips::Json record = _record();
    const vips::Json settings = monitor_.with_settings([](vips::Json& s) { return s; });
    const auto policy = vips::policy_for(record, settings);
    // Works on the list as shown and does not read the disk again, so the plan matches the rows
    // the user sees. Ages are measured from the present moment.
    const auto removals = vips::plan_retention(list_.versions, policy, vips::wall_now());
    const std::string file = file_->toStdString();
    const auto plan = vips::prune_plan({{file, removals}});
    // With nothing to remove, the window still opens and says that every version is kept, so the
    // button does not seem dead.
    if (plan.operations.empty()) {
        show_plan(this, QStringLiteral("Prune"), plan, QString(),
                  QStringLiteral("The retention plan keeps every version."));
        return;
    }
    // Nothing is moved without consent in this window. A plan that is switched off can still be
    // carried out by hand, and the note then says that it happens once.
    if (!show_plan(
            this, QStringLiteral("Prune"), plan,
            QStringLiteral("Move to %1")
                .arg(QString::fromUtf8(platform::recycle_bin_words().in_text.data(),
                                       static_cast<qsizetype>(platform::recycle_bin_words().in_text.size()))),
            policy.enabled ? QString() : QStringLiteral("The retention plan is off; this prunes once.")))
        return;
    // The plan is captured as it was confirmed. A version added while the window was open is not
    // in it and stays untouched.
    _run([this, plan, store = store_](PageWorker::Job& job) {
        // The recorder lives for the length of the work and writes the moves to the store, the
        // same one that the undo button was given.
        runs::RunRecorder recorder(store.get(), plan.tool, plan.settings);
        runs::ExecutionOptions options;
        options.recorder = &recorder;
        options.stop = job.stop_token();
        const auto result = runs::execute_plan(plan, options);
        job.post([this, done = result.done, failed = result.failed] {
            busy_ = false;
            // Only failures bring up a message; after full success the shorter list is the answer.
            // The numbers fill the markers by rank, not by place: 3 done and 1 failed put 3 first,
            // the destination next and 1 last.
            if (failed)
                dialogs::warning(
                    this, QStringLiteral("Prune"),
                    QStringLiteral("%1 versions moved to %3, %2 could not be moved.")
                        .arg(done)
                        .arg(failed)
                        .arg(QString::fromUtf8(
                            platform::recycle_bin_words().in_text.data(),
                            static_cast<qsizetype>(platform::recycle_bin_words().in_text.size()))));
            refresh();
        });
    });
}

} // namespace tessaly
