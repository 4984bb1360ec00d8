/*
 * Finds the first numbered name that nothing holds, remembering for each joined name and extension
 * how far the search got. find records which searches passed each taken name, and freed sends
 * those searches back to zero. renamed works on the key and counter of the last successful find,
 * so it must be called before another find gives a name.
 */
#include "back_function/renaming/free_names.hpp"

#include <charconv>

namespace tessaly::renaming {

std::string FreeNameSearch::name_of(const std::string& joined, const std::string& ext, int counter) const {
    return counter == 0 ? joined + ext
                        : joined + numbering_.before + std::to_string(counter) + numbering_.after + ext;
}

// Undoes name_of: with "_" in front and nothing after, "" gives 0, "_12" gives 12 and "_012" gives
// -1.
int FreeNameSearch::counter_of(std::string_view middle) const {
    if (middle.empty()) return 0;
    if (!middle.starts_with(numbering_.before) || !middle.ends_with(numbering_.after)) return -1;
    const std::size_t edges = numbering_.before.size() + numbering_.after.size();
    if (middle.size() <= edges) return -1;
    const std::string_view digits = middle.substr(numbering_.before.size(), middle.size() - edges);
    if (digits[0] < '1' || digits[0] > '9') return -1; // the search never writes "_0" or "_01"
    int counter = -1;
    // A number too large for int, or digits with something behind them as in "_12a", is no
    // counter.
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), counter);
    return res.ec == std::errc() && res.ptr == digits.data() + digits.size() ? counter : -1;
}

std::optional<std::string> FreeNameSearch::find(const std::string& joined, const std::string& ext,
                                                const std::string& own_name) {
    // The separator keeps "ab" with ".c" apart from "a" with "b.c".
    std::string key = joined;
    key += '\0'; // in no file name
    key += ext;
    int& next = next_[key];
    // The file's own name among those known taken: a fresh search would have stopped there.
    if (own_name.size() >= joined.size() + ext.size() && own_name.starts_with(joined) &&
        own_name.ends_with(ext)) {
        const std::string_view middle(own_name.data() + joined.size(),
                                      own_name.size() - joined.size() - ext.size());
        const int counter = counter_of(middle);
        // With `next` at 3, a file called "a_1.jpg" keeps its name; starting at 3 would needlessly
        // move it to "a_3.jpg".
        if (counter >= 0 && counter < next) return std::nullopt;
    }
    for (int counter = next;; ++counter) {
        const std::string name = name_of(joined, ext, counter);
        // The mark stays on the name given, not past it, so a find that no rename follows can
        // offer that name again.
        next = counter;
        if (name == own_name) return std::nullopt;
        if (!exists_(name)) {
            last_key_ = key;
            last_counter_ = counter;
            return name;
        }
        owners_[name].push_back(key);
    }
}

void FreeNameSearch::freed(const std::string& name) {
    if (const auto it = owners_.find(name); it != owners_.end()) {
        for (const auto& key : it->second)
            next_[key] = 0; // free again: the next search for that name starts over
        owners_.erase(it);
    }
}

void FreeNameSearch::renamed(const std::string& from, const std::string& to) {
    freed(from);
    owners_[to].push_back(last_key_);
    int& next = next_[last_key_];
    if (next <= last_counter_) next = last_counter_ + 1;
}

} // namespace tessaly::renaming
