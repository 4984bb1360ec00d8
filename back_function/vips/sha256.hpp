#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/file_content.hpp"

namespace tessaly::vips {

// An incremental SHA-256 that takes a file's content as platform::read_content and copy_content
// hand it over; holes are hashed as the zeros they read as.
class Sha256 : public platform::ContentSink {
public:
    Sha256(); // throws std::system_error when the system's SHA-256 provider is missing
    ~Sha256() override;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void data(const char* bytes, std::size_t size) override;
    void zeros(std::uint64_t count) override;
    // The lower-case hexadecimal digest of everything given so far; ends the hash.
    std::string hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The text for people of a failed content run: the platform's reason, or the kind of a path
// that is not a regular file ("a FIFO, not a regular file").
std::string content_failure(const platform::ContentRun& run);

// The lower-case hexadecimal SHA-256 digest of a file's whole content, read in pieces so that
// memory stays flat whatever the file's size, without reading a sparse file's holes. Only a
// regular file is opened, without blocking. Gives std::nullopt when `stop` is requested before
// the end; throws std::system_error when the file cannot be opened or read.
std::optional<std::string> sha256_file(const std::filesystem::path& path, std::stop_token stop = {});

} // namespace tessaly::vips
