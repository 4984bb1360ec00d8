/*
 * Reads a volume's journal until told to stop, counting the burst's creation records in each raw
 * buffer before the same bytes go through the classifier. Both counts are atomics, so another
 * thread can poll them meanwhile. The helpers below take CPU time and memory figures, from
 * getrusage for the calling thread and from /proc for a process, where a missing process or field
 * gives zero instead of an error.
 */
#include "bench/journal/burst_reader.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/resource.h>
#include <unistd.h>

#include "back_function/journal/classifier.hpp"
#include "back_function/journal/path_resolver.hpp"

namespace tessaly::bench {

namespace {
std::string read_text(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

std::size_t count_burst_creations(std::span<const std::byte> data) {
    std::size_t n = 0;
    // Records start after the first 8 bytes, and one is examined only while its first 60 bytes
    // fit, as far as the reads below reach. A zero length would loop forever and one past the end
    // is incomplete, so either ends the count.
    for (std::size_t off = 8; off + 60 <= data.size();) {
        std::uint32_t len, reason;
        std::uint16_t name_len, name_off;
        std::memcpy(&len, data.data() + off, 4);
        std::memcpy(&reason, data.data() + off + 40, 4);
        std::memcpy(&name_len, data.data() + off + 56, 2);
        std::memcpy(&name_off, data.data() + off + 58, 2);
        if (len == 0 || off + len > data.size()) break;
        // Names take two bytes a character, low byte first, so "bf_" sits in bytes 0, 2 and 4 and
        // needs a name of at least 6 bytes.
        if ((reason & 0x100) && name_len >= 6) {
            const std::byte* name = data.data() + off + name_off;
            if (name[0] == std::byte{'b'} && name[2] == std::byte{'f'} && name[4] == std::byte{'_'}) ++n;
        }
        off += len;
    }
    return n;
}

void read_and_classify(platform::VolumeJournal& journal, const std::string& mount, BurstCounts& counts,
                       std::stop_token stop) {
    journal::PathResolver resolver(journal.file_ids(), false, journal::current_thread_name());
    journal::Classifier classifier(
        journal::PathConventions::for_mount(mount), resolver,
        [&](journal::JournalEvent&&) {
            ++counts.events;
            return true;
        },
        journal::system_clock(), journal::current_thread_name(), false);
    std::unique_ptr<std::byte[]> buffer(new std::byte[journal::READ_BUFFER_SIZE]);
    const std::span<std::byte> whole(buffer.get(), journal::READ_BUFFER_SIZE);
    while (!stop.stop_requested()) {
        auto r = journal.read(whole, stop);
        if (r.status == platform::JournalRead::Status::Refused) {
            counts.refused = true;
            break;
        }
        if (r.status != platform::JournalRead::Status::Data || r.bytes <= 8) continue;
        counts.creations += count_burst_creations(whole.first(r.bytes));
        classifier.process_read_buffer(whole.first(r.bytes));
    }
}

double thread_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double process_cpu_seconds(int pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may itself hold spaces or parentheses, so the fields are
    // counted from after the last one, starting at field 3. At 100 ticks a second, a utime of 150
    // and a stime of 50 give 2.0 s.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

long status_kb(int pid, const char* key) {
    std::istringstream in(
        read_text(pid == 0 ? "/proc/self/status" : "/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

} // namespace tessaly::bench
