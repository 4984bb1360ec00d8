#include "back_function/renaming/free_names.hpp"

#include <charconv>

namespace tessaly::renaming {

std::string FreeNameSearch::name_of(const std::string& joined, const std::string& ext, int counter) {
    return counter == 0 ? joined + ext : joined + "_" + std::to_string(counter) + ext;
}

std::optional<std::string> FreeNameSearch::find(const std::string& joined, const std::string& ext,
                                                const std::string& own_name) {
    std::string key = joined;
    key += '\0'; // in no file name
    key += ext;
    int& next = next_[key];
    // The file's own name among those known taken: a fresh search would have stopped there.
    if (own_name.size() >= joined.size() + ext.size() && own_name.starts_with(joined) && own_name.ends_with(ext)) {
        const std::string_view middle(own_name.data() + joined.size(), own_name.size() - joined.size() - ext.size());
        int counter = -1;
        if (middle.empty()) {
            counter = 0;
        } else if (middle.size() > 1 && middle[0] == '_' && middle[1] != '0') {
            const auto res = std::from_chars(middle.data() + 1, middle.data() + middle.size(), counter);
            if (res.ec != std::errc() || res.ptr != middle.data() + middle.size()) counter = -1;
        }
        if (counter >= 0 && counter < next) return std::nullopt;
    }
    for (int counter = next;; ++counter) {
        const std::string name = name_of(joined, ext, counter);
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

void FreeNameSearch::renamed(const std::string& from, const std::string& to) {
    if (const auto it = owners_.find(from); it != owners_.end()) {
        for (const auto& key : it->second)
            next_[key] = 0; // free again: the next search for that name starts over
        owners_.erase(it);
    }
    owners_[to].push_back(last_key_);
    int& next = next_[last_key_];
    if (next <= last_counter_) next = last_counter_ + 1;
}

} // namespace tessaly::renaming
