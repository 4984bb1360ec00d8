#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessaly::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const;

    // Writes `content` into the file `name` below the folder (parents created) and returns its path.
    std::filesystem::path write(std::string_view name, std::string_view content) const;

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// Changes the working directory for the lifetime of the object.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& dir);
    ~ScopedCwd();

private:
    std::filesystem::path previous_;
};

// Sets an environment variable for the lifetime of the object (HOME, XDG_DATA_HOME, ...).
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();

private:
    std::string name_;
    std::string previous_;
    bool had_previous_;
};

// The committed sample files.
std::filesystem::path fixture(std::string_view name);

// The source tree, as the tests see it. A function rather than a definition on every test file's
// command line, so that a clone in another folder still finds its compiled files in the cache.
const char* source_dir();

// A path as the UTF-8 text the engines take.
std::string u8(const std::filesystem::path& path);

// How often `part` occurs in `text` (console lines printed, saves made).
std::size_t count_of(std::string_view text, std::string_view part);

} // namespace tessaly::test
