#include "back_function/vips/backup.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <system_error>

#include "back_function/common/console.hpp"
#include "back_function/common/file_name.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/config/settings_file.hpp"
#include "back_function/vips/sha256.hpp"
#include "platform/file_io.hpp"
#include "platform/local_calendar.hpp"

namespace tessaly::vips {
namespace fs = std::filesystem;
using config::Json;

namespace {

constexpr std::size_t PIECE = 1 << 20;

std::tm system_local_now() {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::tm local{};
    if (const auto c = platform::local_calendar(now.time_since_epoch().count())) {
        local.tm_year = c->year - 1900;
        local.tm_mon = c->month - 1;
        local.tm_mday = c->day;
        local.tm_hour = c->hour;
        local.tm_min = c->minute;
        local.tm_sec = c->second;
        local.tm_wday = c->weekday;
        local.tm_yday = c->year_day;
    }
    return local;
}

// The reason shown in an error event: the platform's text for the failure.
std::string reason_of(const std::exception& e) {
    if (const auto* se = dynamic_cast<const std::system_error*>(&e)) return se->code().message();
    return e.what();
}

class Abandoned {}; // a stop came while a file was under way

// Reads the store; absence and damage both give an empty map (the damaged file is kept aside at
// the write), but a store that exists and cannot be read ends the call, so that its digests are
// not overwritten by a fresh store.
Json read_store(config::SettingsFile& store) {
    Json value = store.read_or(Json::object());
    if (store.damaged() && !store.invalid_json()) throw BackupError("cannot read the hash store: " + store.error());
    return value;
}

// Short and independent of the file's name, so that a long name never makes it too long.
std::string temp_name() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return ".vips-part-" + std::to_string(rng());
}

// Copies `from` into a hidden temporary file beside the backups, piece by piece so that a stop
// is honoured, and gives it the source's modification time and permissions.
fs::path copy_to_temp(const fs::path& from, const fs::path& folder, std::stop_token stop) {
    const fs::path temp = folder / common::to_path(temp_name());
    struct Remover {
        fs::path path;
        bool keep = false;
        ~Remover() {
            std::error_code ignore;
            if (!keep) fs::remove(path, ignore);
        }
    } remover{temp};

    errno = 0;
    std::ifstream in(from, std::ios::binary);
    if (!in) throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), "cannot open");
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), "cannot create");
    std::vector<char> piece(PIECE);
    for (;;) {
        if (stop.stop_requested()) throw Abandoned{};
        errno = 0;
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = in.gcount();
        if (in.bad())
            throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), "cannot read");
        if (got > 0 && !out.write(piece.data(), got))
            throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), "cannot write");
        if (!in) break;
    }
    errno = 0;
    out.close();
    if (!out) throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), "cannot write");

    std::error_code ec;
    const auto mtime = fs::last_write_time(from, ec);
    if (!ec) fs::last_write_time(temp, mtime, ec);
    if (ec) throw std::system_error(ec, "cannot keep the modification time");
    const auto perms = fs::status(from, ec).permissions();
    if (!ec) fs::permissions(temp, perms, ec);
    if (ec) throw std::system_error(ec, "cannot keep the permissions");
    remover.keep = true;
    return temp;
}

// Puts a copy of `from` into `folder` under `name`, or under "{base}_1{ext}", "{base}_2{ext}", ...
// when that name is taken, so that an earlier backup is never replaced. Returns the copy's path.
fs::path copy_to_free_name(const fs::path& from, const fs::path& folder, const std::string& name,
                           std::stop_token stop) {
    const fs::path temp = copy_to_temp(from, folder, stop);
    const auto [base, ext] = common::split_name(name);
    for (int counter = 0;; ++counter) {
        const std::string candidate = counter == 0 ? name : base + "_" + std::to_string(counter) + ext;
        const fs::path target = folder / common::to_path(candidate);
        const auto ec = platform::rename_no_replace(temp, target);
        if (!ec) return target;
        if (ec != std::errc::file_exists) {
            std::error_code ignore;
            fs::remove(temp, ignore);
            throw std::system_error(ec, "cannot name the copy");
        }
    }
}

} // namespace

std::string format_timestamp(const std::tm& local) {
    char text[32];
    const auto size = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return std::string(text, size);
}

std::string backup_name(std::string_view file_name, const std::tm& local) {
    const auto [base, ext] = common::split_name(file_name);
    return base + "_" + format_timestamp(local) + ext;
}

std::vector<std::string> create_backup_on_change(const std::vector<std::string>& files_to_watch,
                                                 const std::string& backup_directory,
                                                 const std::string& hash_storage_file,
                                                 const BackupOptions& options) {
    const fs::path folder = common::to_path(backup_directory);
    {
        std::error_code ec;
        if (backup_directory.empty()) throw BackupError("cannot create the backup folder: no folder given");
        if (!fs::exists(folder, ec)) {
            if (ec && ec != std::errc::no_such_file_or_directory)
                throw BackupError("cannot create the backup folder " + backup_directory + ": " +
                                  ec.message());
            fs::create_directories(folder, ec);
            if (ec)
                throw BackupError("cannot create the backup folder " + backup_directory + ": " +
                                  ec.message());
            common::print_line("Створено папку для резервних копій: " + backup_directory);
        }
    }

    config::SettingsFile store(hash_storage_file);
    const Json previous = read_store(store);
    Json working = previous;
    std::vector<std::string> events;
    const auto record = [&events](std::string text) {
        common::print_line(text);
        events.push_back(std::move(text));
    };

    for (const std::string& file_path : files_to_watch) {
        if (options.stop.stop_requested()) break;
        const fs::path path = common::to_path(file_path);
        const std::string file_name = common::to_utf8(path.filename());
        try {
            std::error_code ec;
            const auto status = fs::status(path, ec);
            if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
                throw std::system_error(ec);
            if (!fs::exists(status)) {
                record("ПОПЕРЕДЖЕННЯ: Файл не знайдено, пропущено: " + file_path);
                continue;
            }
            const std::optional<std::string> digest = sha256_file(path, options.stop);
            if (!digest) break;

            const auto known = previous.find(file_path);
            if (known != previous.end() && known->is_string() &&
                known->get_ref<const std::string&>() == *digest) {
                common::print_line("Змін у файлі '" + file_name + "' не виявлено.");
                continue;
            }
            const std::tm now = options.local_now ? options.local_now() : system_local_now();
            const fs::path destination =
                copy_to_free_name(path, folder, backup_name(file_name, now), options.stop);
            record("Знайдено зміни у '" + file_path + "'. Створено копію: '" + common::to_utf8(destination) +
                   "'");
            working[file_path] = *digest;
        } catch (const Abandoned&) {
            break;
        } catch (const std::exception& e) {
            record("ПОМИЛКА: Не вдалося обробити файл '" + file_path + "'. Причина: " + reason_of(e));
        }
    }

    if (const auto saved = store.save(working, 4, true); !saved)
        throw BackupError("cannot write the hash store " + hash_storage_file + ": " + saved.error.message());
    return events;
}

} // namespace tessaly::vips
