#pragma once

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "back_function/config/json_text.hpp"

namespace tessaly::config {

// One settings or store file of the program, read and written by the program's rules:
// - reading takes only a regular file of at most 64 MiB, JSON nested at most 512 levels deep,
//   with or without a UTF-8 byte-order mark; a FIFO or a device is never opened for reading;
// - every reading error names the file and, for bad JSON, the line and column; it is reported
//   once per change of the file, whoever reads it (a service re-reading every few seconds, or
//   several readers of one file, print it once);
// - a save never silently replaces a file that exists but cannot be read: before writing, that
//   file is kept beside itself as "<name>.damaged-<YYYYmmdd-HHMMSS>", which the result tells so
//   that a page can show it, and the reporter prints;
// - a save is atomic, keeps a symbolic link a link, and keeps the file's permissions and owner.
// Each user keeps its own object; objects for the same path share what they learnt about it.
class SettingsFile {
public:
    // Receives the lines worth a user's attention; the console when none is given.
    using Reporter = std::function<void(const std::string& line)>;

    // Says what is wrong with a value of valid JSON that the reader could not use without
    // dropping some of it ("expected an object, found an array"); nothing when it is usable.
    using Shape = std::function<std::optional<std::string>(const Json& value)>;

    explicit SettingsFile(std::string path, Reporter report = {}, Shape shape = {});

    // The shape that takes only values of `fallback`'s type (an object, an array).
    static Shape same_type_as(const Json& fallback);
    // The shape of an object whose listed members, where present, are of their examples' type
    // (any number for a number).
    static Shape object_with(std::vector<std::pair<std::string, Json>> members);
    // How a value's type reads in a message: "an object", "an array", "a string", ...
    static std::string type_words(const Json& value);

    const std::string& path() const { return path_; }

    // The value the file holds. Nothing when nothing is there, when it holds only blanks, or
    // when it cannot be read: then damaged() is set and error() says why. A value that is not of
    // the reader's shape is given (the reader takes what it can use), with damaged() and
    // wrong_shape() set, and the next save keeps the file aside as for any damage.
    std::optional<Json> read();
    // The value, or `fallback` when there is none. Without a shape of its own the reader takes
    // only values of the fallback's type: any other is damage, as above.
    Json read_or(Json fallback);

    bool damaged() const { return !error_.empty(); } // the last read found a file it could not use
    // The file's bytes were read but are not JSON (or nest too deep); else they could not be read at all.
    bool invalid_json() const { return invalid_json_; }
    // The file is valid JSON, but not of the shape its reader uses.
    bool wrong_shape() const { return wrong_shape_; }
    const std::string& error() const { return error_; }

    struct Saved {
        std::error_code error;                 // empty when the file was written
        std::optional<std::string> kept_aside; // where an unreadable file was kept before this save
        explicit operator bool() const { return !error; }
    };
    // Replaces the file with json_text(value, indent, ensure_ascii). Refuses (and writes nothing)
    // when an unreadable file is in the way and could not be kept aside.
    Saved save(const Json& value, int indent, bool ensure_ascii = false);

    // The text a page shows in its message box after a save that kept a file aside.
    static std::string kept_aside_message(const std::string& path, const std::string& kept_as);

private:
    std::string path_;
    Reporter report_;
    Shape shape_;
    std::string error_;
    bool invalid_json_ = false;
    bool wrong_shape_ = false;
};

} // namespace tessaly::config
