// Times one VIP backup of a file the way the monitoring loop makes it, for backup_vs_cp.sh.
//   vips_backup new FILE BACKUP_DIR STORE       the first backup of a file never seen before
//   vips_backup changed FILE BACKUP_DIR STORE   a backup, then one byte of the file changed, then
//                                               the timed backup of the changed file
// Prints "seconds=S" for the timed backup.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_map>

#include "back_function/common/console.hpp"
#include "back_function/vips/backup.hpp"

namespace {

bool change_one_byte(const char* path) {
    const int fd = ::open(path, O_RDWR);
    if (fd < 0) return false;
    const off_t middle = ::lseek(fd, 0, SEEK_END) / 2;
    // Inverted, so that every round changes the content whatever the rounds before it did.
    char byte = 0;
    const bool written = ::pread(fd, &byte, 1, middle) == 1 && (byte = static_cast<char>(~byte), true) &&
                         ::pwrite(fd, &byte, 1, middle) == 1;
    ::close(fd);
    return written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 || (std::strcmp(argv[1], "new") != 0 && std::strcmp(argv[1], "changed") != 0)) {
        std::fprintf(stderr, "usage: vips_backup new|changed FILE BACKUP_DIR STORE\n");
        return 2;
    }
    const std::string file = argv[2];
    using tessaly::vips::create_backup_on_change;
    try {
        tessaly::common::ConsoleCapture quiet;
        // What the loop remembers of each file between its passes.
        std::unordered_map<std::string, tessaly::platform::FileSignature> seen;
        tessaly::vips::BackupOptions options;
        options.seen = &seen;
        if (std::strcmp(argv[1], "changed") == 0) {
            create_backup_on_change({file}, argv[3], argv[4], options);
            if (!change_one_byte(file.c_str())) throw std::runtime_error("cannot change " + file);
        }
        const auto start = std::chrono::steady_clock::now();
        const auto events = create_backup_on_change({file}, argv[3], argv[4], options);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (events.size() != 1 || events[0].find("Створено копію") == std::string::npos)
            throw std::runtime_error("no backup was made: " +
                                     (events.empty() ? std::string("no event") : events[0]));
        std::printf("seconds=%.6f\n", took.count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vips_backup: %s\n", e.what());
        return 1;
    }
    return 0;
}
