#include "back_function/media/media_readers.hpp"

#include <memory>
#include <mutex>
#include <vector>

#include "back_function/common/paths.hpp"
#include "platform/shared_library.hpp"

namespace tessaly::media {
namespace {

// Modules that loaded are never closed: a reader still running while the program ends must not
// lose its code under it.
void keep(std::unique_ptr<platform::SharedLibrary> library) {
    static std::mutex lock;
    static auto* kept = new std::vector<std::unique_ptr<platform::SharedLibrary>>;
    const std::lock_guard guard(lock);
    kept->push_back(std::move(library));
}

} // namespace

const MediaReaders* load_media_readers(const std::filesystem::path& module, std::string* error) {
    auto fail = [&](std::string why) -> const MediaReaders* {
        if (error) *error = std::move(why);
        return nullptr;
    };
    auto library = std::make_unique<platform::SharedLibrary>(module);
    if (!library->loaded()) {
        const std::string why = library->error();
        return fail("cannot open " + common::to_utf8(module) + (why.empty() ? "" : ": " + why));
    }
    using Entry = const MediaReaders* (*)();
    const auto entry = reinterpret_cast<Entry>(library->symbol(MEDIA_READERS_ENTRY));
    const MediaReaders* readers = entry ? entry() : nullptr;
    if (!readers || readers->size != sizeof(MediaReaders) || !readers->audio_properties ||
        !readers->tag_properties || !readers->exif)
        return fail(common::to_utf8(module) + " is not this build's media readers module");
    keep(std::move(library));
    return readers;
}

} // namespace tessaly::media
