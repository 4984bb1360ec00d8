/*
 * Settles which new name each file of a batch gets before anything is renamed. It first collects
 * who wants which name and which files mean to leave theirs, then assigns names in the order of
 * the wishes, pass after pass, until no file counted as leaving turns out to stay. Each pass
 * rewrites the outcomes, and the last one's moves are returned.
 */
#include "back_function/renaming/rename_plan.hpp"

#include <unordered_map>
#include <unordered_set>

#include "back_function/renaming/free_names.hpp"

namespace tessaly::renaming {

namespace {

// The longest name a file may have on the file systems the program meets (ext4, NTFS, tmpfs).
constexpr std::size_t MAX_NAME_BYTES = 255;

std::string clash_text(const NameWish& wish, const std::string& wanted,
                       const std::unordered_map<std::string, std::vector<std::size_t>>& wanted_by,
                       const std::vector<NameWish>& wishes, bool held_by_stayer) {
    if (held_by_stayer) return "'" + wanted + "' is taken by a file that is not renamed";
    // The lookup cannot throw: plan_names enters the wanted name of each wish before it asks for a
    // text.
    for (std::size_t other : wanted_by.at(wanted))
        if (wishes[other].own != wish.own)
            return "'" + wanted + "' is also wanted by '" + wishes[other].own + "'";
    return {};
}

} // namespace

std::vector<PlannedMove> plan_names(const std::vector<NameWish>& wishes, std::vector<RenameOutcome>& outcomes,
                                    const std::function<bool(const std::string&)>& on_disk) {
    std::unordered_map<std::string, std::vector<std::size_t>> wanted_by;
    std::unordered_set<std::string> movers;
    for (std::size_t i = 0; i < wishes.size(); ++i) {
        const std::string wanted = wishes[i].joined + wishes[i].ext;
        wanted_by[wanted].push_back(i);
        // A file already bearing its wanted name is no mover, so its name counts as taken from the
        // first pass.
        if (wanted != wishes[i].own) movers.insert(wishes[i].own);
    }
    using Kind = RenameOutcome::Kind;
    // A file that turns out to stay makes its name taken, which may change the names before it:
    // plan again until every file counted as leaving its name does leave it.
    for (;;) {
        std::unordered_set<std::string> claimed;
        const auto held_by_stayer = [&](const std::string& name) {
            return on_disk(name) && !movers.count(name);
        };
        // The search looks at claimed and movers by reference, so names claimed later in the pass
        // count at once.
        FreeNameSearch search(
            [&](const std::string& name) { return claimed.count(name) || held_by_stayer(name); });
        std::vector<PlannedMove> moves;
        std::vector<std::string> stayed;
        for (const auto& wish : wishes) {
            RenameOutcome& o = outcomes[wish.outcome];
            const std::string wanted = wish.joined + wish.ext;
            const auto free = search.find(wish.joined, wish.ext, wish.own);
            // An earlier pass may have left a clash here that no longer holds.
            o.clash.clear();
            if (!free) {
                o.kind = Kind::Unchanged;
                o.new_name.clear();
                if (movers.count(wish.own)) stayed.push_back(wish.own);
                continue;
            }
            if (*free != wanted)
                o.clash = clash_text(wish, wanted, wanted_by, wishes,
                                     !claimed.count(wanted) && held_by_stayer(wanted));
            if (free->size() > MAX_NAME_BYTES) {
                o.kind = Kind::Failed;
                o.new_name = *free;
                o.detail = "File name too long (" + std::to_string(free->size()) + " bytes; at most " +
                           std::to_string(MAX_NAME_BYTES) + ")";
                // With a wanting b and b failing here, a was given b too early; once b is no
                // mover, the next pass finds b taken and numbers a instead.
                stayed.push_back(wish.own);
                continue;
            }
            o.kind = Kind::Renamed;
            o.new_name = *free;
            claimed.insert(*free);
            search.renamed(wish.own, *free);
            moves.push_back({wish.outcome, wish.own, *free});
        }
        bool changed = false;
        for (const auto& name : stayed)
            changed = movers.erase(name) > 0 || changed;
        // Movers only shrinks, and a further pass needs at least one name erased, so the loop
        // ends.
        if (!changed) return moves;
    }
}

} // namespace tessaly::renaming
