#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::media {

// What a HEIF file (HEIC, AVIF) says of itself in its item boxes: the size of its primary image,
// the one a viewer shows (for a phone photo a grid of tiles, beside which sit a thumbnail and the
// tiles themselves), and its Exif item. Read with bounded reads of our own, so a damaged or
// hostile file costs at most a few megabytes read and never loops.
struct HeifFacts {
    std::uint32_t primary_id = 0; // 0 when the file names no primary item
    std::uint32_t width = 0;      // 0 when the primary item states no size
    std::uint32_t height = 0;
    // The items the primary one is made of (a grid's tiles, in order); empty for a coded image.
    std::vector<std::uint32_t> sources;
    std::string exif_tiff; // the Exif item's TIFF structure ("II*\0" or "MM\0*" first); empty when none
};

// Reads `size` bytes at `offset` into `out`; false when they cannot all be had.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t size, std::string& out)>;

// The facts of a file of `file_size` bytes read through `read_at`; absent when it is no HEIF file.
std::optional<HeifFacts> parse_heif(std::uint64_t file_size, const ReadAt& read_at);

// The facts of the regular file at `path`; absent when it is no HEIF file or cannot be read.
std::optional<HeifFacts> read_heif(const std::string& path);

} // namespace tessaly::media
