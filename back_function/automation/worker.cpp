#include "back_function/automation/worker.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "back_function/automation/actions.hpp"
#include "back_function/automation/config.hpp"
#include "back_function/automation/criteria.hpp"
#include "back_function/automation/log.hpp"
#include "back_function/automation/pass_rules.hpp"
#include "back_function/common/file_name.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/stop_event.hpp"
#include "back_function/runs/killed_moves.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "platform/file_identity.hpp"
#include "platform/safe_path.hpp"

namespace tessaly::automation {
namespace fs = std::filesystem;
using config::Json;

namespace {

// These stand in for missing or malformed parts, so the pointers in FolderView are never null.
const Json kEmptyObject = Json::object();
const Json kEmptyList = Json::array();

// A folder record as the worker uses it, with the shape faults that were found in it.
struct FolderView {
    // Both pointers lead into the record given to view_of or to the empty constants, so a view
    // must not outlive its configuration.
    const Json* settings = &kEmptyObject;
    const Json* rules = &kEmptyList;
    std::vector<std::string> warnings;
};

// Faults are collected here and not logged, as the caller decides whether they are new.
FolderView view_of(const Json& record, const std::string& folder) {
    FolderView view;
    if (!record.is_object()) {
        view.warnings.push_back("The record of " + folder +
                                " is not an object; the folder counts as switched off.");
        return view;
    }
    if (const auto it = record.find("settings"); it != record.end()) {
        if (it->is_object())
            view.settings = &*it;
        else
            view.warnings.push_back("The settings of " + folder +
                                    " are not an object; the folder counts as switched off.");
    }
    if (const auto it = record.find("rules"); it != record.end()) {
        if (it->is_array())
            view.rules = &*it;
        else
            view.warnings.push_back("The rules of " + folder + " are not a list; no rule is applied.");
    }
    // Counted from 1 over all entries, which matches PassRule::number, so a warning and an
    // activity entry name the same rule alike.
    for (std::size_t i = 0; i < view.rules->size(); ++i)
        if (!(*view.rules)[i].is_object())
            view.warnings.push_back("Rule " + std::to_string(i + 1) + " of " + folder +
                                    " is not an object; it is skipped.");
    return view;
}

// How many of a pass's operations are written to the record of runs in one transaction.
constexpr std::size_t kAnnounceBatch = 1024;

// Whether each Move destination is there, looked at once for a batch of foreseen operations
// rather than once for each of its files.
class DestinationsThere {
public:
    bool operator()(const fs::path& dest) {
        auto it = known_.find(dest.native());
        if (it == known_.end()) {
            std::error_code ec;
            it = known_.emplace(dest.native(), fs::exists(dest, ec)).first;
        }
        return it->second;
    }

private:
    std::unordered_map<fs::path::string_type, bool> known_;
};

// The operation the pass will do to `path` by `rule` when nothing changes in between, for writing
// ahead; none when it cannot be foreseen cheaply (a rename, a name taken at the destination), and
// then it is written as it comes. `stop` is set for a Move into a folder still to be made: its
// folders are written as they are made, so the files after it go in a later batch.
std::optional<runs::RecordedOperation> foreseen(const fs::path& path, const PassRule& rule,
                                                DestinationsThere& there, bool& stop) {
    runs::RecordedOperation op;
    if (rule.action == PassAction::Delete) {
        op.kind = runs::OperationKind::Delete;
    } else if (rule.action == PassAction::Move || rule.action == PassAction::Copy) {
        if (!rule.details->is_string() || rule.details->get_ref<const std::string&>().empty())
            return std::nullopt;
        const fs::path dest = common::to_path(rule.details->get_ref<const std::string&>());
        if (!there(dest)) {
            stop = true;
            return std::nullopt;
        }
        std::error_code ec;
        const fs::path target = dest / path.filename();
        // Not found is no error here; any other doubt leaves the file to be written as it comes.
        const auto status = fs::symlink_status(target, ec);
        if (status.type() != fs::file_type::not_found) return std::nullopt;
        op.kind = rule.action == PassAction::Copy ? runs::OperationKind::Copy : runs::OperationKind::Move;
        op.target = common::to_utf8(target);
    } else {
        return std::nullopt;
    }
    op.identity = platform::read_file_identity(path);
    if (!op.identity) return std::nullopt;
    op.source = common::to_utf8(path);
    return op;
}

// Each file's rule, found a batch ahead, so that the operations the batch will do are written to
// the record in one transaction before any of its files is touched.
class RulesAhead {
public:
    RulesAhead(const std::vector<fs::path>& files, const std::vector<PassRule>& compiled,
               Clock::time_point now, runs::RunRecorder* recorder)
        : files_(files), compiled_(compiled), now_(now), recorder_(recorder), rule_of_(files.size(), nullptr),
          seq_of_(files.size()) {}

    // Finds the rules of the next batch when file `index` is the first not yet looked at.
    void prepare(std::size_t index) {
        if (index == found_through_) find_from(index);
    }
    const PassRule* rule_of(std::size_t index) const { return rule_of_[index]; }
    // Where the record holds the file's foreseen operation, if it does.
    std::optional<std::size_t> seq_of(std::size_t index) const { return seq_of_[index]; }

private:
    void find_from(std::size_t from) {
        std::vector<runs::RecordedOperation> ahead;
        std::vector<std::size_t> index_of;
        std::size_t i = from;
        DestinationsThere there; // as the folders are now: asked afresh for each batch
        for (; i < files_.size() && ahead.size() < kAnnounceBatch; ++i) {
            FileFacts facts(files_[i], common::to_utf8(files_[i].filename()));
            rule_of_[i] = acting_rule(compiled_, facts, now_);
            if (!rule_of_[i] || !recorder_) continue;
            bool stop = false;
            if (auto op = foreseen(files_[i], *rule_of_[i], there, stop)) {
                ahead.push_back(std::move(*op));
                index_of.push_back(i);
            }
            if (stop) {
                ++i;
                break;
            }
        }
        if (!ahead.empty()) {
            const std::size_t first = recorder_->expect(ahead);
            for (std::size_t k = 0; k < index_of.size(); ++k)
                seq_of_[index_of[k]] = first + k;
        }
        found_through_ = i;
    }

    const std::vector<fs::path>& files_;
    const std::vector<PassRule>& compiled_;
    const Clock::time_point now_;
    runs::RunRecorder* recorder_;
    std::vector<const PassRule*> rule_of_;
    std::vector<std::optional<std::size_t>> seq_of_;
    std::size_t found_through_ = 0;
};

// Deletes one file of the pass, written to the record before and after; a failure is written
// there and thrown on.
void delete_pass_file(const fs::path& path, const WorkerOptions& options, runs::RunRecorder* recorder) {
    const std::size_t seq = recorder ? recorder->before(runs::OperationKind::Delete, common::to_utf8(path),
                                                        {}, platform::read_file_identity(path))
                                     : 0;
    try {
        // Through the folder just checked, so that a swap for a link since changes nothing.
        platform::HeldPath held;
        if (const auto why = platform::hold_for_acting(path, held)) throw std::runtime_error(*why);
        if (options.remove_file)
            options.remove_file(path);
        else
            fs::remove(held.path());
    } catch (const std::exception& e) {
        if (recorder) recorder->failed(seq, e.what());
        throw;
    }
    if (recorder) recorder->done(seq);
}

} // namespace

void run_pass(const std::string& target_folder, const Json& rules, const WorkerOptions& options,
              std::stop_token shutdown, std::chrono::duration<double> unchanged) {
    const fs::path folder = common::to_path(target_folder);
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        log_warning("Folder not found: " + target_folder);
        return;
    }
    if (const auto why = platform::acting_path_refusal(folder)) {
        log_warning(target_folder + ": " + *why);
        return;
    }
    runs::tidy_after_killed_moves(options.runs.get(), "automation",
                                  [](const std::string& line) { log_warning(line); });
    const std::vector<fs::path> files = pass_files(folder);
    // Each rule is read once per pass; the file is re-read before the next pass anyway.
    const std::vector<PassRule> compiled = compile_rules(rules);
    const auto record = [&](const PassRule& rule, std::string_view action, const std::string& file,
                            const ActionOutcome& outcome) {
        if (!options.activity || outcome.kind == ActionOutcome::Kind::Unchanged) return;
        options.activity->record({Clock::now(), target_folder, rule.number, rule.text, std::string(action),
                                  file, outcome.detail, outcome.kind == ActionOutcome::Kind::Failed});
    };
    // A pass that changes nothing leaves no run in the record.
    std::optional<runs::RunRecorder> run;
    if (options.runs) {
        run.emplace(options.runs.get(), "automation", Json{{"folder", target_folder}, {"rules", rules}});
        run->forget_if_unchanged();
    }
    runs::RunRecorder* recorder = run ? &*run : nullptr;
    const auto end_run = [&](runs::RunState state) {
        if (!run) return;
        run->finish(state);
        // Told once in the log: the pass goes on all the same.
        if (const auto problem = options.runs->take_problem()) log_warning(*problem);
    };
    const auto now = Clock::now();
    // One search for the whole pass, so that many files given one name cost one look each.
    renaming::FreeNameSearch rename_names = rename_name_search(folder);
    RulesAhead ahead(files, compiled, now, recorder);
    for (std::size_t index = 0; index < files.size(); ++index) {
        const fs::path& path = files[index];
        if (shutdown.stop_requested()) {
            end_run(runs::RunState::Stopped);
            return;
        }
        ahead.prepare(index);
        // Written ahead and not asked for by the action: closed as not done once the file is left.
        struct Release {
            runs::RunRecorder* recorder;
            std::optional<std::size_t> seq;
            ~Release() {
                if (recorder && seq) recorder->release(*seq, "not done as foreseen");
            }
        } release{recorder, ahead.seq_of(index)};
        FileFacts facts(path, common::to_utf8(path.filename()));
        if (const PassRule* found = ahead.rule_of(index)) {
            const PassRule& rule = *found;
            if (const auto why = platform::acting_path_refusal(path)) {
                record(rule, action_name(rule.action), facts.name(), {ActionOutcome::Kind::Failed, *why});
                continue;
            }
            if (common::seems_still_written(path, Clock::now(), unchanged)) {
                // Taken at a later pass, once the download or the program writing it is done.
                if (options.activity)
                    options.activity->record({Clock::now(), target_folder, rule.number, rule.text,
                                              std::string(action_name(rule.action)), facts.name(),
                                              common::STILL_BEING_WRITTEN, false, true});
                if (log_enabled(Level::Info))
                    log_info("[Wait] " + facts.name() + ": " + common::STILL_BEING_WRITTEN);
                continue;
            }
            if (rule.action == PassAction::Delete) {
                try {
                    delete_pass_file(path, options, recorder);
                } catch (const std::exception& e) {
                    record(rule, "Delete", facts.name(), {ActionOutcome::Kind::Failed, e.what()});
                    end_run(runs::RunState::Stopped);
                    throw;
                }
                rename_names.freed(facts.name());
                if (log_enabled(Level::Info)) log_info("[Delete] " + facts.name());
                record(rule, "Delete", facts.name(), {ActionOutcome::Kind::Done, "deleted"});
            } else if (rule.action == PassAction::Move || rule.action == PassAction::Copy) {
                const bool copy = rule.action == PassAction::Copy;
                const auto placed = move_to_folder(common::to_utf8(path), *rule.details, recorder,
                                                   {copy, rule.clash, options.recycle_bin});
                if (!copy && placed.kind == ActionOutcome::Kind::Done) rename_names.freed(facts.name());
                record(rule, action_name(rule.action), facts.name(), placed);
            } else if (rule.action == PassAction::Trash) {
                const auto trashed = move_to_trash(common::to_utf8(path), recorder, options.recycle_bin);
                if (trashed.kind == ActionOutcome::Kind::Done) rename_names.freed(facts.name());
                record(rule, action_name(rule.action), facts.name(), trashed);
            } else {
                record(rule, "Rename", facts.name(),
                       rename_by_template(common::to_utf8(path), *rule.details, recorder, &rename_names));
            }
        }
    }
    end_run(runs::RunState::Finished);
}

void process_folder_logic(const std::string& target_folder, std::stop_token stop_event,
                          const WorkerOptions& options, std::stop_token shutdown) {
    try {
        log_info("[*] Thread started for: " + target_folder);
        std::string last_warnings;
        while (!stop_event.stop_requested()) {
            const auto config = load_config_safe(config_path());
            if (!config) {
                common::sleep_for(stop_event, options.retry_wait);
                continue;
            }
            const Json* record = find_folder_record(*config, target_folder);
            if (!record) {
                log_info("[-] Config missing for " + target_folder + ". Stopping thread.");
                return;
            }
            const FolderView view = view_of(*record, target_folder);
            // A malformed record is reported once, not on every read.
            std::string warnings;
            for (const auto& w : view.warnings)
                warnings += w + '\n';
            if (warnings != last_warnings)
                for (const auto& w : view.warnings)
                    log_warning(w);
            last_warnings = warnings;

            if (!folder_enabled(*view.settings)) {
                common::sleep_for(stop_event, options.idle_wait);
                continue;
            }
            const double minutes = frequency_minutes(*view.settings);
            try {
                run_pass(target_folder, *view.rules, options, shutdown,
                         common::unchanged_time(*view.settings));
            } catch (const std::exception& e) {
                log_error("Error in thread " + target_folder + ": " + e.what());
            }
            // A pause longer than a year is taken as a year, so the deadline never overflows.
            const auto pause =
                std::min(options.minute * minutes, std::chrono::duration<double>(366.0 * 86400.0));
            common::sleep_for(stop_event, pause);
        }
    } catch (const std::exception& e) {
        log_error("Error in thread " + target_folder + ": " + e.what());
    } catch (...) {
        log_error("Error in thread " + target_folder + ": unknown failure");
    }
}

} // namespace tessaly::automation
