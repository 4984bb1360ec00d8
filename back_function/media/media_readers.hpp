#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "back_function/media/audio_tags.hpp"
#include "back_function/media/exif.hpp"

namespace tessaly::media {

// A file as the readers get it: its own path, by whose extension a reader may tell the format, and
// the path to open it by, which names the regular file the caller has already opened read-only.
struct ReaderFile {
    std::filesystem::path name;
    std::filesystem::path open_as;
};

// The TagLib and Exiv2 readers behind read_audio_properties, read_tag_properties and read_exif.
// Both libraries are large; the window program keeps them in a module of their own, opened when
// the first file is read, while the other programs and the tests link them in.
struct MediaReaders {
    std::size_t size = sizeof(MediaReaders); // a module built from other sources is refused
    std::optional<AudioProperties> (*audio_properties)(const ReaderFile&) = nullptr;
    std::optional<std::map<std::string, std::vector<std::string>>> (*tag_properties)(const ReaderFile&) =
        nullptr;
    std::optional<std::vector<ExifEntry>> (*exif)(const ReaderFile&) = nullptr;
    // The EXIF entries of a TIFF structure held in memory (a HEIF file's Exif item).
    std::optional<std::vector<ExifEntry>> (*exif_of_tiff)(const std::string&) = nullptr;
};

// The readers of this program, or null when they cannot be had (the module is missing). Defined
// by the library that the program links: tessaly_media_readers (in this process) or
// tessaly_media_readers_loader (the module beside the executable).
const MediaReaders* media_readers();

// The module's file name and the function it exports, which gives its MediaReaders.
#ifdef _WIN32
inline constexpr const char* MEDIA_READERS_MODULE = "tessaly-media-readers.dll";
#else
inline constexpr const char* MEDIA_READERS_MODULE = "libtessaly-media-readers.so";
#endif
inline constexpr const char* MEDIA_READERS_ENTRY = "tessaly_media_readers_v3";
// The folder beside the executable that holds the module.
inline constexpr const char* MEDIA_READERS_FOLDER = "modules";

// Opens the readers' module at `module` (a full path); null with the reason in `error` when it
// does not load or is not one of this build. What loaded stays loaded, as every SharedLibrary.
const MediaReaders* load_media_readers(const std::filesystem::path& module, std::string* error = nullptr);

} // namespace tessaly::media
