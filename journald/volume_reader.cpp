#include "journald/volume_reader.hpp"

#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "back_function/common/console.hpp"
#include "back_function/journal/path_resolver.hpp"
#include "back_function/journal/usn_format.hpp"
#include "journald/access_cache.hpp"
#include "platform/linux/handle_opener.hpp"

namespace tessaly::journald {

namespace proto = platform::journal_protocol;

namespace {

double steady_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::vector<std::string> prefixed(const std::string& thread_name, const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    std::lock_guard lock(common::PRINT_LOCK);
    for (const auto& line : lines) {
        out.push_back("[" + thread_name + "] " + line);
        common::print_line(out.back());
    }
    return out;
}

// The records of one read, each with its paths and who may see it.
Batch gather(std::uint32_t id, std::span<const std::byte> data, journal::PathResolver& resolver, AccessCache& access) {
    Batch batch;
    batch.volume = id;
    const double now = steady_now();
    for (std::size_t offset = 8; offset + proto::USN_RECORD_HEAD <= data.size();) {
        std::uint32_t length;
        std::memcpy(&length, data.data() + offset, 4);
        if (length < proto::USN_RECORD_HEAD || length > data.size() - offset) break;
        ServiceRecord r;
        r.bytes.assign(reinterpret_cast<const char*>(data.data() + offset), length);
        offset += length;
        const auto ids = proto::record_ids(r.bytes);
        r.file_ref = ids.file_ref;
        r.parent_ref = ids.parent_ref;
        r.parent_path = resolver.resolve(r.parent_ref);
        r.folder = access.for_folder(r.parent_ref, now);
        if (!r.parent_path) {
            // The folder is gone or unknown: the file's own path may still tell where it lies now.
            r.self_path = resolver.resolve(r.file_ref);
            if (r.self_path) r.self_folder = access.for_file_at(r.file_ref, *r.self_path);
        }
        batch.records.push_back(std::move(r));
    }
    return batch;
}

} // namespace

void serve_volume(std::uint32_t id, const platform::Partition& volume, platform::JournalSystem& system, Hub& hub,
                  bool debug, std::stop_token stop) {
    const std::string thread_name = journal::current_thread_name();
    std::vector<std::string> last_words;
    bool announced = false;
    try {
        auto opening = system.open(volume.device);
        if (!opening.journal) {
            last_words = prefixed(thread_name, opening.messages);
        } else if (auto failure = opening.journal->query(); !failure.empty()) {
            last_words = prefixed(thread_name, failure);
        } else {
            auto* opener = dynamic_cast<platform::linux_journal::HandleOpener*>(opening.journal.get());
            if (!opener) throw std::runtime_error("the journal of " + volume.device + " cannot open its files");
            journal::PathResolver resolver(opening.journal->file_ids(), debug, thread_name);
            AccessCache access(*opener);
            prefixed(thread_name, {"Journal OK"});
            announced = hub.post(proto::VolumeInfo{id, volume.device, volume.fs_type}, stop);
            std::unique_ptr<std::byte[]> buffer(new std::byte[journal::READ_BUFFER_SIZE]);
            const std::span<std::byte> whole(buffer.get(), journal::READ_BUFFER_SIZE);
            while (announced && !stop.stop_requested()) {
                auto result = opening.journal->read(whole, stop);
                if (result.status == platform::JournalRead::Status::Stopped) break;
                if (result.status == platform::JournalRead::Status::Retry) {
                    prefixed(thread_name, result.messages);
                    continue;
                }
                if (result.status == platform::JournalRead::Status::Refused) {
                    last_words = prefixed(thread_name, result.messages);
                    break;
                }
                if (result.bytes <= 8) continue;
                Batch batch = gather(id, whole.first(result.bytes), resolver, access);
                if (!batch.records.empty() && !hub.post(std::move(batch), stop)) break;
            }
        }
    } catch (const std::exception& e) {
        last_words = prefixed(thread_name, {std::string("КРИТИЧНА ПОМИЛКА: ") + e.what()});
    }
    prefixed(thread_name, {"Моніторинг завершено. Хендли закрито."});
    if (announced && !stop.stop_requested()) hub.post(proto::VolumeEnded{id, last_words}, stop);
}

} // namespace tessaly::journald
