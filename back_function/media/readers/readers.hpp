#pragma once

#include <filesystem>

#include "back_function/media/media_readers.hpp"

// The TagLib and Exiv2 readers themselves; the rest of the program reaches them through
// MediaReaders. None throws or prints.
namespace tessaly::media::readers {

std::optional<AudioProperties> audio_properties(const ReaderFile& file);
std::optional<std::map<std::string, std::vector<std::string>>> tag_properties(const ReaderFile& file);
std::optional<std::vector<ExifEntry>> exif(const ReaderFile& file);
std::optional<std::vector<ExifEntry>> exif_of_tiff(const std::string& tiff);

// The three above as one table.
const MediaReaders& table();

} // namespace tessaly::media::readers
