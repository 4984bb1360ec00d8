#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "back_function/common/paths.hpp"

namespace tessaly::runs {

// The file tree as it will be at each step of a planned run: names that earlier operations of the
// plan take count as taken, names they give up count as free; everything else is as it is now.
class PlannedTree {
public:
    bool exists(const std::filesystem::path& p) const {
        const std::string key = common::to_utf8(p);
        if (added_.count(key)) return true;
        if (removed_.count(key)) return false;
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
    }
    // Whether a folder is or will be there; a name the plan gives to a file is none.
    bool is_folder(const std::filesystem::path& p) const {
        const std::string key = common::to_utf8(p);
        if (folders_.count(key)) return true;
        if (added_.count(key) || removed_.count(key)) return false;
        std::error_code ec;
        return std::filesystem::is_directory(p, ec);
    }
    void add(const std::filesystem::path& p) {
        const std::string key = common::to_utf8(p);
        removed_.erase(key);
        added_.insert(key);
    }
    void add_folder(const std::filesystem::path& p) {
        add(p);
        folders_.insert(common::to_utf8(p));
    }
    void remove(const std::filesystem::path& p) {
        const std::string key = common::to_utf8(p);
        added_.erase(key);
        folders_.erase(key);
        removed_.insert(key);
    }

private:
    std::set<std::string> added_, removed_, folders_;
};

} // namespace tessaly::runs
