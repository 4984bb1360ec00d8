#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "back_function/automation/config.hpp"
#include "back_function/common/console.hpp"
#include "back_function/config/profiles.hpp"
#include "back_function/vips/backup.hpp"
#include "fuzz/targets.hpp"

namespace tessaly::fuzz {
namespace fs = std::filesystem;

namespace {

const fs::path& work_dir() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("tessaly-fuzz-json-" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::ofstream(d / "watched.txt") << "content";
        return d;
    }();
    return dir;
}

void write(const fs::path& p, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

// The same bytes as each settings file the program reads: the shared reader, the automation
// manager's tolerant reader, and the backup hash store (read, then rewritten).
void json_files(const std::uint8_t* data, std::size_t size) {
    common::ConsoleCapture quiet;
    const fs::path file = work_dir() / "input.json";
    write(file, data, size);
    (void)config::reading_profs(true, file.string());
    (void)automation::load_config_safe(file.string());
    try {
        (void)vips::create_backup_on_change({(work_dir() / "watched.txt").string()},
                                            (work_dir() / "backups").string(), file.string());
    } catch (const vips::BackupError&) {
        // A whole-call failure is reported to the caller by design; only crashes count here.
    }
    std::error_code ec;
    fs::remove_all(work_dir() / "backups", ec);
}

} // namespace tessaly::fuzz
