#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaly::platform {

// Bytes read from a pipe, handed out one whole line at a time.
class LineBuffer {
public:
    void append(std::string_view bytes) { pending_.append(bytes); }

    // Moves the first complete line, without its "\n" or "\r\n", into `line`; false while none is complete.
    bool take_line(std::string& line) {
        const auto nl = pending_.find('\n', scanned_);
        if (nl == std::string::npos) {
            scanned_ = pending_.size(); // the next search starts after what holds no line end
            return false;
        }
        line.assign(pending_, 0, nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pending_.erase(0, nl + 1);
        scanned_ = 0;
        return true;
    }

    std::size_t size() const { return pending_.size(); }
    void clear() {
        pending_.clear();
        scanned_ = 0;
    }

private:
    std::string pending_;
    std::size_t scanned_ = 0;
};

} // namespace tessaly::platform
