/*
 * Renames the files of one folder after a template of rules, or only tells what it would do. A run
 * reads its options, lists the folder once, sorts the batch, builds a wished name for each file,
 * has all the names planned together and then carries the moves out. Each file's outcome is
 * entered when its name is built and is amended by the later steps, which find it by index. The
 * summary, the listing and the chosen order are shared state, so the steps must keep this
 * sequence. The remaining functions format dates and sizes or read single values from a file.
 */
#include "back_function/renaming/renaming_engine.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_set>

#include "back_function/common/console.hpp"
#include "back_function/common/date_format.hpp"
#include "back_function/common/file_name.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/text.hpp"
#include "back_function/media/exif.hpp"
#include "back_function/renaming/field_values.hpp"
#include "back_function/renaming/folder_listing.hpp"
#include "back_function/renaming/member_text.hpp"
#include "back_function/renaming/name_transforms.hpp"
#include "back_function/renaming/rename_moves.hpp"
#include "back_function/renaming/rename_order.hpp"
#include "back_function/renaming/rename_plan.hpp"
#include "platform/file_io.hpp"
#include "platform/file_times.hpp"

namespace tessaly::renaming {
namespace fs = std::filesystem;
using config::Json;

namespace {

// The joined name may come from a file's own tags or the user's text; it must stay a plain
// name in the folder, so path separators and the characters no file name may hold go.
std::string clean_joined_name(std::string_view joined) {
    // The characters are dropped, not replaced: "a/b:c" becomes "abc". A zero byte is tested
    // separately because the list does not hold it.
    constexpr std::string_view forbidden = "\\/*?:\"<>|";
    std::string out;
    out.reserve(joined.size());
    for (char c : joined)
        if (c != '\0' && forbidden.find(c) == std::string_view::npos) out += c;
    return out;
}

bool exists_on_disk(const fs::path& p) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still holds its
    // name. With the error code a failing lookup gives false and does not throw.
    return fs::exists(fs::symlink_status(p, ec));
}

// A file of the batch with what the listing told of it.
struct Candidate {
    std::string name;
    std::optional<platform::FileTimes> status; // read when first needed
    std::shared_ptr<FileFacts> facts;          // likewise
};

// One object serves one run. It keeps references to the caller's directory, rules, log and
// options, which must outlive it, and its summary and listing only grow, so a second call of run
// would add to the first.
class TemplateRun {
public:
    // Rules that are not an array are treated as an empty template, so the later loop and the
    // access to the last rule can rely on an array. Facts come from the caller's cache when one is
    // given, else from a cache that lives as long as this run.
    TemplateRun(const std::string& directory, const Json& rules, const LogCallback& log,
                const RenameOptions& options)
        : directory_(directory), dir_(common::to_path(directory)),
          rules_(rules.is_array() ? rules : no_rules()), log_(log), options_(options),
          facts_(options.facts ? options.facts : &own_facts_) {}

    RenameSummary run() {
        std::error_code ec;
        // With the error code, a path that cannot be examined ends up here as well and is reported
        // as not found.
        if (!fs::is_directory(dir_, ec)) {
            report("Error: Directory not found: " + directory_);
            summary_.directory_found = false;
            return summary_;
        }
        report("--- Starting Template Renaming in: " + directory_ + " ---");
        if (options_.dry_run) report("Dry run: no file will be renamed.");
        // The options are checked before the folder is listed, so a wrong transform or order
        // leaves the outcomes empty.
        if (!read_chain()) return summary_;
        auto batch = batch_of_folder();
        order_batch(batch);
        std::vector<NameWish> wishes;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // Nothing has been renamed at this point; a stop returns the outcomes of the files
            // looked at so far.
            if (options_.stop.stop_requested()) return stopped();
            // The position is the place in the sorted batch. A file that is skipped uses up its
            // position too, so the files after it do not move up.
            wish_for(batch[i], static_cast<std::int64_t>(i), wishes);
        }
        // A dry run (the page's preview on every keystroke) trusts the listing; a real run asks the
        // file system, whose answer also knows a name taken in another letter case.
        const auto moves = plan_names(wishes, summary_.outcomes, [this](const std::string& name) {
            return listed_.count(name) > 0 ||
                   (!options_.dry_run && exists_on_disk(dir_ / common::to_path(name)));
        });
        report_plan(wishes);
        if (options_.dry_run) {
            // The planned moves go through the same counter as real ones, so in a dry run the
            // renamed count means files that would be renamed.
            for (const auto& m : moves)
                renamed(m);
            report("\n--- Dry run finished. " + std::to_string(summary_.renamed) +
                   " files would be renamed. ---");
            return summary_;
        }
        if (carry_out(moves)) return stopped();
        report("\n--- Finished. Processed " + std::to_string(summary_.renamed) + " files. ---");
        return summary_;
    }

private:
    static const Json& no_rules() {
        // The array is static because the run keeps a reference to it, which a local value would
        // leave dangling.
        static const Json none = Json::array();
        return none;
    }

    void report(const std::string& line) const {
        if (log_)
            log_(line);
        else
            common::print_line(line);
    }

    RenameSummary stopped() {
        summary_.stopped = true;
        report("\n--- Stopped. Processed " + std::to_string(summary_.renamed) + " files. ---");
        return summary_;
    }

    bool read_chain() {
        const auto& target = options_.target_extension;
        // No target, an empty one and "All" each mean that no filter applies.
        filtered_ = target && !target->empty() && *target != "All";
        if (filtered_) report("Filter applied: only processing '" + *target + "' files.");
        target_lower_ = filtered_ ? common::ascii_lower(*target) : std::string();
        auto read = read_transforms(options_.transforms);
        const auto order = rename_order_named(options_.order);
        // An error in the transforms comes first; the order is only complained about when the
        // transforms could be read.
        if (read.error.empty() && !order)
            read.error = "the order \"" + options_.order + "\" is none of " + ORDER_WORDS;
        if (!read.error.empty()) {
            summary_.chain_error = read.error;
            report("Error: " + read.error + "; no file was renamed.");
            return false;
        }
        transforms_ = std::move(read.transforms);
        // The order has a value here: an absent one has set the error above and left the method.
        order_ = *order;
        // A path that ends in a separator has an empty last part: for "/a/photos/" the name comes
        // from the parent path, which gives "photos".
        folder_name_ =
            common::to_utf8(dir_.filename().empty() ? dir_.parent_path().filename() : dir_.filename());
        return true;
    }

    // One listing at the start: a file renamed in this run is never met again under its new name.
    std::vector<Candidate> batch_of_folder() {
        std::vector<Candidate> batch;
        for (auto& file : list_folder_files(directory_)) {
            // The name is noted before the filters, since a folder or a file left out of the batch
            // still holds its name and the plan must not give it away.
            listed_.insert(file.name);
            if (!file.regular || !is_renaming_candidate(file.name)) continue;
            if (filtered_ && common::ascii_lower(common::split_name(file.name).second) != target_lower_)
                continue;
            batch.push_back({file.name, std::nullopt, nullptr});
        }
        return batch;
    }

    const platform::FileTimes& status_of(Candidate& c) const {
        // A failed read is stored as default values, so it is not tried again and callers get a
        // usable reference in either case.
        if (!c.status)
            c.status = platform::read_file_times(common::to_utf8(dir_ / common::to_path(c.name)))
                           .value_or(platform::FileTimes{});
        return *c.status;
    }

    FileFacts& facts_of(Candidate& c) const {
        if (!c.facts) {
            // The size and modification time go to the cache along with the path, so the status
            // has to be read before the facts.
            const auto& status = status_of(c);
            c.facts = facts_->facts(dir_ / common::to_path(c.name), status.size, status.modified);
        }
        return *c.facts;
    }

    void order_batch(std::vector<Candidate>& batch) const {
        if (order_ == RenameOrder::Listing) return;
        const auto date_key = [this](Candidate& c) {
            // A file without a date taken is placed by its modification time, turned into local
            // calendar time so that both kinds of date compare alike.
            const auto t = facts_of(c).date_taken().value_or(local_calendar_of(status_of(c).modified));
            // The date is packed into one number with two decimal digits for each part after the
            // year: 2024-03-05 14:07:09 becomes 20240305140709. Larger parts stand further left,
            // so comparing the numbers compares the dates. The value needs 64 bits.
            return ((((std::int64_t{t.year} * 100 + t.month) * 100 + t.day) * 100 + t.hour) * 100 +
                    t.minute) *
                       100 +
                   t.second;
        };
        std::vector<std::pair<std::int64_t, std::size_t>> keys;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            auto& c = batch[i];
            // Name and natural order give each file the key 0, which leaves the whole decision to
            // the name comparison below.
            const std::int64_t key = order_ == RenameOrder::Modified ? status_of(c).modified
                                     : order_ == RenameOrder::Size
                                         ? static_cast<std::int64_t>(status_of(c).size)
                                     : order_ == RenameOrder::MediaDate ? date_key(c)
                                                                        : 0;
            keys.emplace_back(key, i);
        }
        // Files equal in the key follow their natural name order, so numbering is the same every time.
        const bool by_name = order_ == RenameOrder::Name;
        // Keys and indexes are sorted, not the candidates, so each key is worked out once. The
        // comparison reads names through the indexes, so the batch must stay as it is until the
        // sort is done.
        std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            const auto& na = batch[a.second].name;
            const auto& nb = batch[b.second].name;
            // Plain order compares bytes and puts "10" before "2"; natural order puts "2" first.
            return by_name ? na < nb : natural_less(na, nb);
        });
        // Moving the candidates keeps the status and facts already read for sorting, so building
        // the names need not fetch them again.
        std::vector<Candidate> sorted;
        for (const auto& [key, i] : keys)
            sorted.push_back(std::move(batch[i]));
        batch = std::move(sorted);
    }

    // The name the template and the transforms give; absent (with its outcome noted) when the file is
    // skipped.
    std::optional<std::string> joined_name(Candidate& c, const std::string& base, std::int64_t position,
                                           RenameOutcome& outcome) {
        const FieldContext context{base, folder_name_, position};
        // The facts are handed over as a function, so they are fetched only if a field calls for
        // them, and then stay with the candidate for the next rule.
        const FactsOf facts = [this, &c]() -> FileFacts& { return facts_of(c); };
        std::string joined;
        for (const auto& rule : rules_) {
            std::string refused;
            auto value = field_value(rule, facts, context, refused);
            if (!refused.empty()) {
                // A format the engine cannot write is the template's fault, not a missing value:
                // no fallback hides it.
                outcome.kind = RenameOutcome::Kind::UnsupportedFormat;
                outcome.detail = common::unsupported_format_message(refused);
                report("Skipping '" + c.name + "': " + outcome.detail);
                return std::nullopt;
            }
            // An empty value counts as missing. The rule's own fallback text is tried first, and
            // if_absent decides only when that is empty too.
            if ((!value || value->empty()) && !member_text(rule, "fallback").empty())
                value = member_text(rule, "fallback");
            if (!value || value->empty()) {
                // A rule that does not say what to do skips the file. One such field drops the
                // whole file, even if the other rules have values.
                const std::string if_absent = member_text(rule, "if_absent", "Skip File");
                if (if_absent == "Skip File") {
                    outcome.kind = RenameOutcome::Kind::MissingData;
                    outcome.detail = member_text(rule, "data_type");
                    report("Skipping '" + c.name + "': Missing data for field '" + outcome.detail + "'");
                    return std::nullopt;
                }
                // This takes the modification date from the disk, not the stored status. Flooring
                // to seconds also rounds times before 1970 down: 1.5 seconds before becomes 2
                // before, where a plain cast would give 1.
                if (if_absent == "Use Fallback")
                    value =
                        format_date(local_calendar_of(std::chrono::floor<std::chrono::seconds>(
                                                          std::chrono::file_clock::to_sys(fs::last_write_time(
                                                              dir_ / common::to_path(c.name))))
                                                          .time_since_epoch()
                                                          .count()),
                                    "%Y-%m-%d"); // throws if the file went
                else
                    value = std::string();
            }
            // An empty value brings no separator either: the values "A", empty and "C" with "-"
            // between them give "A-C", not "A--C".
            if (!value->empty()) {
                joined += *value;
                joined += member_text(rule, "separator");
            }
        }
        // Each value was followed by its separator, so the last one is surplus: "2024_trip_"
        // becomes "2024_trip". An empty template has no last rule to ask.
        const std::string last_separator =
            rules_.empty() ? std::string() : member_text(rules_.back(), "separator");
        if (!joined.empty() && !last_separator.empty() && joined.ends_with(last_separator))
            joined.resize(joined.size() - last_separator.size());
        return joined;
    }

    void wish_for(Candidate& c, std::int64_t position, std::vector<NameWish>& wishes) {
        const auto [base, own_ext] = common::split_name(c.name);
        // The outcome is entered before anything can fail, so a skipped file has one as well. The
        // reference taken next stays valid because nothing else is added to the outcomes before
        // this method returns.
        summary_.outcomes.push_back({c.name, RenameOutcome::Kind::Unchanged, {}, {}, {}});
        RenameOutcome& outcome = summary_.outcomes.back();
        auto joined = joined_name(c, base, position, outcome);
        // The reason is already in the outcome and in the log.
        if (!joined) return;
        std::string ext = own_ext;
        // Transforms may change the extension too. They run before the cleaning, so forbidden
        // characters they put into the joined name are removed as well, and the checks below judge
        // the result of both.
        apply_transforms(transforms_, *joined, ext);
        *joined = clean_joined_name(*joined);
        if (joined->empty()) {
            outcome.kind = RenameOutcome::Kind::EmptyName;
            report("Skipping '" + c.name + "': Generated name is empty.");
            return;
        }
        // A name starting with a dot hides the file, from this engine's next runs as well.
        if (common::is_hidden_name(*joined)) {
            outcome.kind = RenameOutcome::Kind::HiddenName;
            outcome.new_name = *joined + ext;
            outcome.detail = common::hiding_name_reason(outcome.new_name);
            report("Skipping '" + c.name + "': " + outcome.detail + ".");
            ++summary_.refused;
            return;
        }
        // Only files that get this far have a wish. The name of one that returned earlier
        // therefore counts as taken in the plan. The index ties the wish to the outcome entered
        // above.
        wishes.push_back({summary_.outcomes.size() - 1, c.name, std::move(*joined), std::move(ext)});
    }

    void report_plan(const std::vector<NameWish>& wishes) {
        for (const auto& wish : wishes) {
            // Wishes and outcomes do not run in parallel, since skipped files have an outcome but
            // no wish; the stored index joins them.
            const auto& o = summary_.outcomes[wish.outcome];
            if (!o.clash.empty()) {
                ++summary_.clashes;
                report("Clash for '" + o.file + "': " + o.clash + "; it gets '" + o.new_name + "' instead.");
            }
            // Reaching the file's own name means it already carries the template's name; moving it
            // on to the next counter would rename it back and forth on every run.
            if (o.kind == RenameOutcome::Kind::Unchanged)
                report("Skipping '" + o.file + "': Name matches template.");
            if (o.kind == RenameOutcome::Kind::Failed) {
                report("Skipping '" + o.file + "': " + o.detail + ".");
                // Names that are too long are counted here and hidden ones while the wishes are
                // built, so refused is complete only after this report.
                ++summary_.refused;
            }
        }
    }

    // Serves the dry run and the real one; in a real run it is called after each rename that
    // succeeded, so the count is right when a stop cuts the run short.
    void renamed(const PlannedMove& m) {
        report((options_.dry_run ? "Would rename: " : "Renamed: ") + m.from + " -> " + m.to);
        ++summary_.renamed;
    }

    // Ties the moves back to the summary and returns true when the run was stopped. The plan has
    // already marked these outcomes as renamed, so a failed move or one not done must take that
    // back.
    bool carry_out(const std::vector<PlannedMove>& moves) {
        MoveEvents events;
        events.renamed = [this](const PlannedMove& m) { renamed(m); };
        events.failed = [this](const PlannedMove& m, const std::string& detail, const std::string& now_at) {
            auto& o = summary_.outcomes[m.outcome];
            o.kind = RenameOutcome::Kind::Failed;
            o.detail = detail;
            // An empty new name means the file still has its own; otherwise it is the name where
            // the file was left.
            o.new_name = now_at == m.from ? std::string() : now_at;
            report("Error renaming '" + m.from + "': " + detail);
            ++summary_.failed;
        };
        events.not_done = [this](const PlannedMove& m) {
            auto& o = summary_.outcomes[m.outcome];
            o.kind = RenameOutcome::Kind::Unchanged;
            o.new_name.clear();
            o.detail = "the run was stopped first";
        };
        // The caller may supply its own rename function; the platform's is used when there is
        // none.
        const RenameFile rename =
            options_.rename_file ? options_.rename_file : RenameFile(platform::rename_no_replace);
        return carry_out_moves(dir_, moves, rename, options_.recorder, options_.stop, events);
    }

    static constexpr const char* ORDER_WORDS = "name, modified, media-date, size, natural";

    const std::string& directory_;
    const fs::path dir_;
    const Json& rules_;
    const LogCallback& log_;
    const RenameOptions& options_;
    FactsCache own_facts_;
    FactsCache* facts_;
    RenameSummary summary_;
    bool filtered_ = false;
    std::string target_lower_;
    std::vector<NameTransform> transforms_;
    RenameOrder order_ = RenameOrder::Listing;
    std::string folder_name_;
    std::unordered_set<std::string> listed_; // every name in the folder when the run began
};

} // namespace

std::optional<std::string> format_date(const CalendarTime& date, std::string_view format,
                                       std::string* refused) {
    auto formatted = common::format_date_time(format.empty() ? std::string_view("%Y-%m-%d") : format, date,
                                              common::DirectiveRules::Strict);
    // The string is also written on success, when it becomes empty, so a caller may reuse it from
    // one call to the next.
    if (refused) *refused = formatted.refused;
    if (!formatted.refused.empty()) return std::nullopt;
    return std::move(formatted.text);
}

std::string format_size(std::uintmax_t bytes, std::string_view format) {
    char buf[64];
    // The letters "mb" anywhere in the format, in either case, choose megabytes with two decimals:
    // 1572864 bytes give "1.50MB". Any other format gives whole kilobytes. The buffer has room for
    // the largest 64-bit size in both forms.
    if (common::ascii_lower(format).find("mb") != std::string::npos) {
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(bytes) / 1048576.0,
                                     std::chars_format::fixed, 2);
        return std::string(buf, r.ptr) + "MB";
    }
    // Halves go to the even neighbour, as the default rounding mode does.
    const double kb = std::nearbyint(static_cast<double>(bytes) / 1024.0);
    // 512 bytes are 0.5 and give "0KB", while 1536 bytes are 1.5 and give "2KB".
    const auto r = std::to_chars(buf, buf + sizeof buf, kb, std::chars_format::fixed, 0);
    return std::string(buf, r.ptr) + "KB";
}

CalendarTime get_universal_date_obj(const std::string& filepath) {
    // The facts are built for this one call and kept in no cache.
    return FileFacts(common::to_path(filepath)).universal_date();
}

std::optional<std::string> get_metadata_value_by_key(const std::string& filepath,
                                                     const std::string& key_name) {
    const auto entries = media::read_exif(filepath);
    // A file whose entries cannot be had gives the same absent result as the lookup can.
    if (!entries) return std::nullopt;
    return metadata_value(*entries, key_name);
}

RenameSummary run_template_renaming(const std::string& directory, const Json& rules,
                                    const LogCallback& log_callback, const RenameOptions& options) {
    return TemplateRun(directory, rules, log_callback, options).run();
}

void rename_files_from_template(const std::string& directory, const Json& rules,
                                const LogCallback& log_callback,
                                const std::optional<std::string>& target_extension) {
    // The summary is dropped here, so a missing folder, for example, shows only as a log line.
    RenameOptions options;
    options.target_extension = target_extension;
    run_template_renaming(directory, rules, log_callback, options);
}

} // namespace tessaly::renaming
