#include "back_function/sorting/sorting_plan.hpp"

#include <filesystem>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/runs/plan_executor.hpp"
#include "back_function/sorting/group_condition.hpp"
#include "platform/file_identity.hpp"

namespace tessaly::sorting {
namespace fs = std::filesystem;
using config::Json;
using runs::OperationKind;
using runs::PlannedOperation;

namespace {

// Both a text for the user and a marker: run_sorting_plan recognises files kept for this reason by
// comparing the text.
const std::string NAME_TAKEN(runs::NAME_TAKEN_AT_DESTINATION);
const std::string NO_MATCH = "no group matches";
const std::string IN_PLACE = "already in its destination";
const std::string TAKES_ALL = "no criteria: takes every remaining file";

std::string group_name(const Json& group) {
    const auto it = group.find("name");
    return it != group.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string file_name_of(const std::string& path) {
    return common::to_utf8(common::to_path(path).filename());
}

// Puts a criterion's value into words. An array of three is taken for a date and joined with
// dashes, so ["5", "3", "2024"] reads "5-3-2024"; other arrays are joined with spaces, so ["10",
// "MB"] reads "10 MB".
std::string value_words(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_array()) {
        std::string text;
        const bool date = value.size() == 3;
        for (const auto& part : value) {
            if (!text.empty()) text += date ? "-" : " ";
            text += part.is_string() ? part.get<std::string>() : config::json_text(part, 0);
        }
        return text;
    }
    return config::json_text(value, 0);
}

// "Extension equals .jpg and Size greater than 10 MB"
std::string criteria_words(const Json& criteria) {
    if (criteria.empty()) return TAKES_ALL;
    std::string text;
    for (const auto& c : criteria) {
        if (!text.empty()) text += " and ";
        if (!c.is_object()) {
            text += "(a damaged criterion)";
            continue;
        }
        const auto part = [&](const char* key) {
            return c.contains(key) ? value_words(c[key]) : std::string("?");
        };
        text += part("field") + " " + part("operator") + " " + part("value");
    }
    return text;
}

// Names a folder once, however its path is written, so that the plan sees a file arriving at the
// same place whichever text led there.
class FolderKeys {
public:
    // Returns the resolved path as the key and remembers it per text. Links and ".." are resolved
    // in the part that exists, so "/a/b/../c" and "/a/c" share a key when b is a plain folder.
    // Remembering is possible because planning itself changes nothing on the disk.
    std::string folder(const std::string& text) {
        const auto it = keys_.find(text);
        if (it != keys_.end()) return it->second;
        std::error_code ec;
        const fs::path path = common::to_path(text.empty() ? std::string(".") : text);
        fs::path canonical = fs::weakly_canonical(fs::absolute(path, ec), ec);
        // When the path cannot be resolved, the key falls back to the text tidied without asking
        // the disk.
        if (ec) canonical = path.lexically_normal();
        return keys_.emplace(text, common::to_utf8(canonical)).first->second;
    }
    // Only the folder part is resolved. A link to a file thus keeps a key of its own instead of
    // sharing that of the file it points to.
    std::string file(const std::string& folder_text, const std::string& name) {
        return folder(folder_text) + "/" + name;
    }

private:
    std::unordered_map<std::string, std::string> keys_;
};

class SortPlanner {
public:
    SortPlanner(const Json& structure, const std::optional<std::string>& source, const Json& groups,
                const std::vector<Record>& records, const SortOptions& options)
        : groups_(groups), options_(options) {
        result_.folder_structure = structure;
        result_.plan.tool = "sorting";
        files_ = open_folder(source).value_or(std::vector<std::string>{});
        for (const auto& record : records) {
            if (!record.is_object()) continue;
            const auto it = record.find("Path");
            // Records are found by the exact path text that open_folder produces, so the same file
            // written another way has no record here. When two records share a path, the later one
            // wins.
            if (it != record.end() && it->is_string()) by_path_[it->get<std::string>()] = &record;
        }
    }

    // The order matters: the structure comes first so that a destination inside it already counts
    // as made, and the folder operations are counted before the first move joins the list.
    SortPlan take() {
        plan_structure();
        if (!groups_.is_array()) return std::move(result_);
        plan_destinations();
        if (result_.refusal) {
            // A refused plan also gives up the folders planned for the structure, so it holds no
            // operations.
            result_.plan.operations.clear();
            return std::move(result_);
        }
        result_.folder_operations = result_.plan.operations.size();
        plan_moves();
        return std::move(result_);
    }

private:
    // A folder the plan is going to make counts as existing, although the disk does not have it
    // yet.
    bool folder_exists(const std::string& text) {
        if (made_.contains(keys_.folder(text))) return true;
        std::error_code ec;
        return fs::is_directory(common::to_path(text), ec);
    }

    // Plans the folders missing on the way to `full`, parent first, each with `label` as its why.
    void make_folder(const fs::path& full, const std::string& label) {
        std::vector<fs::path> missing;
        std::error_code ec;
        for (fs::path p = full; !p.empty(); p = p.parent_path()) {
            const std::string text = common::to_utf8(p);
            if (made_.contains(keys_.folder(text)) || fs::exists(fs::symlink_status(p, ec))) break;
            missing.push_back(p);
            if (p.parent_path() == p) break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            PlannedOperation op;
            op.kind = OperationKind::CreateFolder;
            op.source = common::to_utf8(*it);
            op.label = label;
            made_.insert(keys_.folder(op.source));
            result_.plan.operations.push_back(std::move(op));
        }
    }

    void plan_structure() {
        FolderCreateOptions dry;
        dry.dry_run = true;
        dry.verbose = false;
        for (const auto& item : Folder_create_function(result_.folder_structure, dry))
            if (item["ok"].get<bool>() && item["path"].is_string())
                make_folder(common::to_path(item["path"].get<std::string>()), "folder structure");
    }

    // Every destination must be a folder before anything moves: a missing full path is made,
    // anything else that is not a folder refuses the run, naming the group.
    void plan_destinations() {
        for (const auto& group : groups_) {
            if (!group.is_object()) continue;
            const auto it = group.find("destination");
            if (it == group.end() || !it->is_string()) continue;
            const std::string& destination = it->get_ref<const std::string&>();
            if (folder_exists(destination)) continue;
            const std::string quoted =
                "The destination '" + destination + "' of group '" + group_name(group) + "'";
            const fs::path path = common::to_path(destination);
            std::error_code ec;
            if (fs::exists(fs::status(path, ec))) {
                result_.refusal = quoted + " is not a folder.";
                return;
            }
            if (!path.is_absolute()) {
                result_.refusal =
                    quoted +
                    " does not exist; a relative destination would be taken from the working folder.";
                return;
            }
            // Outside the folder structure: the group is the reason it is made.
            make_folder(path, "destination of group \"" + group_name(group) + "\"");
            result_.destinations_to_create.emplace_back(destination, group_name(group));
        }
    }

    // A listed file may have vanished since the listing. Each file is looked up on the disk once
    // and the answer kept for later groups, while gone_ is asked first because a planned move
    // outdates that answer.
    bool present(std::size_t index) {
        if (gone_.contains(index)) return false;
        auto [it, fresh] = present_.try_emplace(index, false);
        if (fresh) {
            std::error_code ec;
            it->second = fs::exists(common::to_path(files_[index]), ec);
        }
        return it->second;
    }

    // The order of the tests matters. A planned arrival takes the name even if an earlier file
    // left it, and a planned departure frees it although the disk still shows the file. The disk
    // decides only for names the plan has not touched.
    bool taken(const std::string& key, const std::string& target) {
        if (arrived_.contains(key)) return true;
        if (departed_.contains(key)) return false;
        std::error_code ec;
        return fs::exists(fs::symlink_status(common::to_path(target), ec));
    }

    void plan_moves() {
        enum class Kept { NoMatch, NameTaken, InPlace, Moved };
        std::vector<Kept> kept(files_.size(), Kept::NoMatch);
        std::vector<std::string> keys(files_.size());
        for (std::size_t i = 0; i < files_.size(); ++i)
            keys[i] = keys_.file(common::to_utf8(common::to_path(files_[i]).parent_path()),
                                 file_name_of(files_[i]));

        std::size_t group_index = 0;
        for (const auto& group : groups_) {
            const std::size_t this_group = group_index++;
            if (!group.is_object()) continue;
            const auto dest_it = group.find("destination");
            if (dest_it == group.end() || !dest_it->is_string()) continue;
            const std::string& destination = dest_it->get_ref<const std::string&>();
            static const Json NO_CRITERIA = Json::array();
            const auto crit_it = group.find("criteria");
            const Json& criteria = crit_it != group.end() && crit_it->is_array() ? *crit_it : NO_CRITERIA;
            const std::string label = "group \"" + group_name(group) + "\"";
            const std::optional<rules::Condition> tree = group_condition(group);
            const std::string reason = tree ? tree->describe() : criteria_words(criteria);
            const rules::TestContext context{rules::Clock::now(), destination};
            std::size_t taken_by_group = 0;

            for (std::size_t i = 0; i < files_.size(); ++i) {
                if (options_.stop.stop_requested()) {
                    result_.stopped = true;
                    return;
                }
                if (options_.progress) options_.progress(this_group, groups_.size(), i, files_.size());
                if (!present(i)) continue;
                const std::string& path = files_[i];
                const auto found = by_path_.find(path);
                const Record* record = found == by_path_.end() ? nullptr : found->second;
                bool matches = true;
                if (tree) {
                    rules::FileFacts facts(common::to_path(path), file_name_of(path));
                    facts.use_record(record);
                    matches = tree->test(facts, context);
                } else {
                    for (const auto& criterion : criteria)
                        if (!criterion_met(criterion, path, record)) {
                            matches = false;
                            break;
                        }
                }
                if (!matches) continue;

                const std::string name = file_name_of(path);
                const std::string target = destination + "/" + name;
                const std::string key = keys_.file(destination, name);
                if (key == keys[i]) {
                    kept[i] = Kept::InPlace;
                    continue;
                }
                if (taken(key, target)) {
                    std::error_code ec;
                    const bool same = !arrived_.contains(key) &&
                                      fs::equivalent(common::to_path(path), common::to_path(target), ec);
                    kept[i] = same ? Kept::InPlace : Kept::NameTaken;
                    continue;
                }
                PlannedOperation op;
                op.kind = OperationKind::Move;
                op.source = path;
                op.target = target;
                op.label = label;
                op.reason = reason;
                op.expected = platform::read_file_identity(common::to_path(path));
                result_.plan.operations.push_back(std::move(op));
                arrived_.insert(key);
                departed_.insert(keys[i]);
                gone_.insert(i);
                kept[i] = Kept::Moved;
                ++taken_by_group;
            }
            if (!tree && criteria.empty() && taken_by_group > 0)
                result_.plan.cautions.push_back(
                    label + " has no criteria and takes " + std::to_string(taken_by_group) +
                    (taken_by_group == 1 ? " file" : " files") + " that no group before it took");
        }
        for (std::size_t i = 0; i < files_.size(); ++i) {
            if (kept[i] == Kept::Moved || !present(i)) continue;
            const std::string& why = kept[i] == Kept::NameTaken ? NAME_TAKEN
                                     : kept[i] == Kept::InPlace ? IN_PLACE
                                                                : NO_MATCH;
            result_.plan.kept.push_back({files_[i], why});
        }
    }

    const Json& groups_;
    const SortOptions& options_;
    SortPlan result_;
    std::vector<std::string> files_;
    std::unordered_map<std::string, const Record*> by_path_;
    FolderKeys keys_;
    std::unordered_set<std::string> made_;     // folders the plan makes, by key
    std::unordered_set<std::string> arrived_;  // files the plan moves there, by key
    std::unordered_set<std::string> departed_; // files the plan moves away, by key
    std::unordered_set<std::size_t> gone_;     // listed files moved by an earlier group
    std::unordered_map<std::size_t, bool> present_;
};

} // namespace

SortPlan plan_sorting(const Json& folder_structure, const std::optional<std::string>& source_folder,
                      const Json& groups, const std::vector<Record>& fileDicts, const SortOptions& options) {
    return SortPlanner(folder_structure, source_folder, groups, fileDicts, options).take();
}

SortSummary run_sorting_plan(const SortPlan& sort_plan, const SortOptions& options) {
    SortSummary summary;
    if (sort_plan.stopped) {
        summary.stopped = true;
        return summary;
    }
    if (sort_plan.refusal) {
        summary.refusal = sort_plan.refusal;
        common::print_line("Sorting refused: " + *summary.refusal);
        return summary;
    }
    for (const auto& kept : sort_plan.plan.kept)
        if (kept.reason == NAME_TAKEN) ++summary.name_taken;

    // The folder creator's lines follow the folders' creation, before the first move.
    const auto tell_folders = [&] {
        Folder_create_function(sort_plan.folder_structure);
        for (const auto& [destination, group] : sort_plan.destinations_to_create) {
            std::error_code ec;
            if (!fs::is_directory(common::to_path(destination), ec)) continue;
            summary.created_destinations.push_back(destination);
            common::print_line("Created the missing destination '" + destination + "' of group '" + group +
                               "'");
        }
    };
    if (sort_plan.folder_operations == 0) tell_folders();

    runs::ExecutionOptions execution;
    execution.recorder = options.recorder;
    execution.stop = options.stop;
    execution.progress = options.run_progress;
    std::size_t index = 0;
    execution.observer = [&](const PlannedOperation& op, const runs::OperationOutcome& outcome) {
        const std::size_t this_op = index++;
        using Status = runs::OperationOutcome::Status;
        if (op.kind == OperationKind::Move) {
            if (outcome.status == Status::Done) {
                ++summary.moved;
                summary.moves.emplace_back(op.source, outcome.target);
            } else if (outcome.detail == runs::NAME_TAKEN_AT_DESTINATION) {
                ++summary.name_taken;
            } else {
                ++summary.failed;
                common::print_line("Could not move '" + op.source + "' to '" + op.target +
                                   "': " + outcome.detail);
            }
        }
        if (this_op + 1 == sort_plan.folder_operations) tell_folders();
        return true;
    };
    const auto result = runs::execute_plan(sort_plan.plan, execution);
    summary.stopped = result.stopped;
    return summary;
}

} // namespace tessaly::sorting
