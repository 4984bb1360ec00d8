/*
 * Chooses where file events come from, runs the monitor on that source and keeps a status line
 * about it for people. When the journal service is in use, run_journal loops: it connects to the
 * service or, failing that, watches the home folder while a second thread keeps trying the
 * service. Either feed goes through run_session, which returns when the feed ends or a stop comes,
 * and the loop then chooses again. Otherwise the monitor runs once in this process. JournalStatus
 * guards the current source with a mutex, so other threads can ask for it meanwhile.
 */
#include "back_function/journal/journal_source.hpp"

#include <cstdlib>
#include <thread>

#include "back_function/common/console.hpp"
#include "back_function/common/stop_event.hpp"
#include "back_function/journal/monitor.hpp"
#include "back_function/journal/path_conventions.hpp"

namespace tessaly::journal {

namespace {

using Outcome = platform::ServiceAttempt::Outcome;

// Folders whose every event the classifier drops (~/.cache) are not worth a watch; the trash is.
platform::FolderFilter system_folders() {
    // Held by a shared pointer because the returned function object may be copied; the copies then
    // share one set of conventions, rebuilt when a call names another volume than the last.
    auto conventions = std::make_shared<std::pair<std::string, PathConventions>>();
    return [conventions](const std::string& volume, std::string_view folder) {
        if (conventions->first != volume)
            *conventions = {volume, PathConventions::for_mount(volume, {}, journal_state_folder())};
        const PathConventions& conv = conventions->second;
        // True means that the folder is left out. The bin is exempt even where it lies under a
        // system path, or deletions into it would go unseen.
        return is_system_path(folder, conv) && !is_in_recycle_bin(folder, conv);
    };
}

std::string why_not_served(const platform::ServiceAttempt& attempt) {
    switch (attempt.outcome) {
    case Outcome::Absent:
        return "the journal service is not running";
    case Outcome::Refused:
        return "the journal service refused this program";
    // The caller asks for a reason only when there is no connection, so Connected is listed just
    // to complete the switch and shares the general text.
    case Outcome::Failed:
    case Outcome::Connected:
        break;
    }
    return "the journal service cannot be reached";
}

std::string with_thousands(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one with 6
        // left and one with 3 left, giving 1,234,567. The test for i > 0 keeps 123456 from
        // starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

// Runs the monitor over one feed until the feed ends, `also` is requested, or the program stops.
void run_session(platform::JournalFeed& feed, std::stop_token stop, std::stop_token also,
                 const JournalOptions& options) {
    // The monitor takes one stop token, so three reasons to end are joined into one source. A
    // callback on a token that is already stopped runs at once, so a feed that has ended before
    // this point ends the session too. The callbacks are declared after the source and so are
    // removed before it is destroyed.
    std::stop_source session;
    const auto end = [&session] { session.request_stop(); };
    std::stop_callback on_stop(stop, end);
    std::stop_callback on_feed_end(feed.ended(), end);
    std::stop_callback on_also(also, end);
    MonitorOptions monitor = options.monitor;
    // Set on a copy of the options, so this pointer does not outlive the session in them. The
    // caller must keep the feed alive until this returns.
    monitor.system = &feed;
    start_monitoring2(options.debug, session.get_token(), monitor);
}

void run_in_process(std::stop_token stop, const JournalOptions& options, JournalStatus& status) {
    MonitorOptions monitor = options.monitor;
    // Wraps the caller's own callback, which is copied into `outer` and still called after the
    // status is set.
    monitor.on_discovered = [&status, outer = options.monitor.on_discovered](std::size_t volumes) {
        if (volumes > 0)
            status.set(JournalSource::InProcess, "Watching all local volumes (in-process journal)");
        else
            status.set(JournalSource::Nothing,
                       "Nothing is watched: no local volume keeps a journal that this "
                       "program may read (see the console)");
        if (outer) outer(volumes);
    };
    start_monitoring2(options.debug, stop, monitor);
    // If no volume was found, the source is already Nothing and its line gives the better reason,
    // so it is kept. After a requested stop the status is left as it was.
    if (!stop.stop_requested() && status.source() == JournalSource::InProcess)
        status.set(JournalSource::Nothing, "Nothing is watched: the journal has stopped (see the console)");
}

} // namespace

void JournalStatus::set(JournalSource source, std::string line, std::string detail,
                        std::shared_ptr<platform::JournalFeed> feed) {
    // All four values change under one lock, so a reader cannot pair the new source with the old
    // line.
    std::lock_guard lock(mutex_);
    source_ = source;
    line_ = std::move(line);
    detail_ = std::move(detail);
    feed_ = std::move(feed);
}

JournalSource JournalStatus::source() const {
    std::lock_guard lock(mutex_);
    return source_;
}

std::string JournalStatus::line() const {
    std::lock_guard lock(mutex_);
    // The counts are added to a copy at each call, so they are current and do not pile up in
    // line_. With 1234 lost records the text gains "; 1,234 records were lost" and so on.
    std::string line = line_;
    if (feed_) {
        const auto state = feed_->state();
        if (state.lost_records > 0)
            line +=
                "; " + with_thousands(state.lost_records) + " records were lost while Tessaly fell behind";
        if (state.unwatched_folders > 0)
            line += "; " + with_thousands(state.unwatched_folders) +
                    " folders are beyond the system's inotify watch limit";
    }
    return line;
}

std::string JournalStatus::detail() const {
    std::lock_guard lock(mutex_);
    return detail_;
}

std::string journal_source_line() {
    return journal_status().line();
}

JournalStatus& journal_status() {
    static JournalStatus status;
    return status;
}

std::string journal_socket_path() {
    const char* chosen = std::getenv("TESSALY_JOURNAL_SOCKET");
    // A variable that is set but empty counts as not set.
    return chosen && *chosen ? std::string(chosen) : platform::default_journal_socket();
}

void run_journal(std::stop_token stop, JournalOptions options) {
    JournalStatus& status = options.status ? *options.status : journal_status();
    if (options.in_process || !platform::journal_service_supported()) {
        run_in_process(stop, options, status);
        return;
    }
    const std::string socket = options.socket_path.empty() ? journal_socket_path() : options.socket_path;
    std::shared_ptr<platform::JournalFeed> handed_over; // a connection made while the home folder was watched
    while (!stop.stop_requested()) {
        // Taken at the start of each round for the check at its end. With a retry of 5 s, a round
        // that ended after 1 s is followed by a 5 s wait and one that lasted 10 s by none, so a
        // source that fails at once does not make the loop spin.
        const auto started = std::chrono::steady_clock::now();
        platform::ServiceAttempt attempt;
        // Moving the pointer out leaves it null, so a handed-over connection serves one round and
        // the next round connects afresh.
        if (handed_over)
            attempt = {Outcome::Connected, std::move(handed_over), {}};
        else
            attempt = platform::connect_journal_service(socket);

        if (attempt.outcome == Outcome::Connected) {
            common::print_line("Journal: watching all local volumes through the journal service at " +
                               socket);
            status.set(JournalSource::Service, "Watching all local volumes (journal service)", {},
                       attempt.feed);
            // The empty token can never be stopped: with the service in use there is nothing
            // better to look for. `attempt` keeps the feed alive meanwhile.
            run_session(*attempt.feed, stop, {}, options);
            if (stop.stop_requested()) break;
            common::print_line("Journal: the journal service at " + socket +
                               " went away; watching the home folder until it is back");
        } else {
            const std::string reason = why_not_served(attempt);
            auto watch = platform::watch_home_folder(options.home, system_folders(), stop);
            // Checked before the result is looked at, so a setup cut short by the stop is not
            // reported as a folder that cannot be watched.
            if (stop.stop_requested()) break;
            if (!watch.feed) {
                common::print_line("Journal: " + attempt.detail + ", and " + watch.error +
                                   "; nothing is watched");
                status.set(JournalSource::Nothing,
                           "Nothing is watched: " + reason + " and your home folder cannot be watched",
                           attempt.detail + "; " + watch.error);
            } else {
                common::print_line("Journal: " + attempt.detail + " (" + socket +
                                   "); watching the home folder only");
                status.set(JournalSource::HomeFolder,
                           "Watching your home folder only: " + reason + " (see README)", attempt.detail,
                           watch.feed);
                // Meanwhile the service is looked for; a connection it makes is taken over as it is.
                std::stop_source found;
                // Captures locals of this round by reference, so it must be joined before the
                // round ends.
                std::jthread lookout([&](std::stop_token lookout_stop) {
                    // The first wait comes before the first attempt, since the service has just
                    // failed to answer.
                    auto pause = options.retry;
                    while (common::sleep_for(lookout_stop, pause)) {
                        auto again = platform::connect_journal_service(socket);
                        if (again.outcome == Outcome::Connected) {
                            // Stored before the session is told to end. The main thread reads it
                            // after the join, so it needs no lock.
                            handed_over = std::move(again.feed);
                            found.request_stop();
                            return;
                        }
                        // A service that refuses is asked again less often.
                        pause = again.outcome == Outcome::Refused ? options.retry * 10 : options.retry;
                    }
                });
                run_session(*watch.feed, stop, found.get_token(), options);
                // Needed when the session ended for another reason than a found service: without
                // the request, the join would wait until the service came back.
                lookout.request_stop();
                // The lookout may still have connected in its last moments; after the join that
                // connection is seen below and used.
                lookout.join();
                if (stop.stop_requested()) break;
                if (handed_over) continue; // straight to the service the lookout found
                common::print_line("Journal: the watch of the home folder ended; starting it again");
            }
        }
        // Whatever ended at once is not tried again at once.
        if (std::chrono::steady_clock::now() - started < options.retry && !handed_over)
            common::sleep_for(stop, options.retry);
    }
}

} // namespace tessaly::journal
