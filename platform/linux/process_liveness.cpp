#include "platform/process_liveness.hpp"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tessaly::platform {
namespace {

std::string boot_id() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

// Field 22 of /proc/PID/stat: the start time in clock ticks since boot. The command name
// (field 2) may hold blanks and parentheses, so the fields are counted after its last ')'.
std::string start_time(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return {};
    const auto close = line.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return {};
    return field;
}

} // namespace

std::string current_process_tag() {
    const long pid = static_cast<long>(::getpid());
    return boot_id() + "/" + std::to_string(pid) + "/" + start_time(pid);
}

bool process_tag_alive(const std::string& tag) {
    const auto first = tag.find('/');
    const auto second = first == std::string::npos ? std::string::npos : tag.find('/', first + 1);
    if (second == std::string::npos) return false;
    if (tag.substr(0, first) != boot_id()) return false;
    long pid = 0;
    try {
        pid = std::stol(tag.substr(first + 1, second - first - 1));
    } catch (...) {
        return false;
    }
    const std::string started = start_time(pid);
    return !started.empty() && started == tag.substr(second + 1);
}

} // namespace tessaly::platform
