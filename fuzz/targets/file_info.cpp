#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "back_function/sorting/file_info.hpp"
#include "fuzz/targets.hpp"

namespace tessaly::fuzz {
namespace fs = std::filesystem;

// The first byte picks the extension, so one corpus of media files reaches every reader:
// the audio tags, the media track report and the EXIF block.
void file_info(const std::uint8_t* data, std::size_t size) {
    static const char* const extensions[] = {".mp3", ".flac", ".wav", ".ogg",  ".mp4", ".mkv",  ".avi",
                                             ".mov", ".jpg",  ".png", ".webp", ".gif", ".avif", ".txt"};
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("tessaly-fuzz-media-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    if (size == 0) return;
    const auto count = sizeof extensions / sizeof extensions[0];
    const fs::path file = dir / (std::string("sample") + extensions[data[0] % count]);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    (void)sorting::get_file_info(file.string());
    std::error_code ec;
    fs::remove(file, ec);
}

} // namespace tessaly::fuzz
