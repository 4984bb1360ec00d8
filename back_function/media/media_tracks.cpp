#include "back_function/media/media_tracks.hpp"

#include <cstdint>
#include <cstring>
#include <mutex>

#include <MediaInfo/MediaInfo_Const.h>

#include "back_function/common/paths.hpp"
#include "back_function/common/utf8.hpp"
#include "platform/regular_file.hpp"
#include "platform/shared_library.hpp"

namespace tessaly::media {
namespace {

using String = std::wstring;

// The library's C interface (its wide-character form), opened on first use: linking it outright
// would load it and its network and TLS dependencies into every run, a cost of several
// milliseconds at start-up even when no video or image is ever read.
struct Library {
    using New = void* (*)();
    using Delete = void (*)(void*);
    using BufferInit = std::size_t (*)(void*, std::uint64_t, std::uint64_t);
    using BufferContinue = std::size_t (*)(void*, const std::uint8_t*, std::size_t);
    using BufferGoTo = std::uint64_t (*)(void*);
    using BufferFinalize = std::size_t (*)(void*);
    using Get = const wchar_t* (*)(void*, int, std::size_t, const wchar_t*, int, int);
    using CountGet = std::size_t (*)(void*, int, std::size_t);
    using Open = std::size_t (*)(void*, const wchar_t*);

    platform::SharedLibrary file{"libmediainfo.so.0", "MediaInfo.dll"};
    New make = nullptr;
    Delete destroy = nullptr;
    BufferInit buffer_init = nullptr;
    BufferContinue buffer_continue = nullptr;
    BufferGoTo buffer_goto = nullptr;
    BufferFinalize buffer_finalize = nullptr;
    Get get = nullptr;
    CountGet count_get = nullptr;
    Open open = nullptr;

    template <class F> bool bind(F& f, const char* name) {
        f = file.function<F>(name);
        return f != nullptr;
    }

    bool ready = bind(make, "MediaInfo_New") && bind(destroy, "MediaInfo_Delete") &&
                 bind(buffer_init, "MediaInfo_Open_Buffer_Init") &&
                 bind(buffer_continue, "MediaInfo_Open_Buffer_Continue") &&
                 bind(buffer_goto, "MediaInfo_Open_Buffer_Continue_GoTo_Get") &&
                 bind(buffer_finalize, "MediaInfo_Open_Buffer_Finalize") && bind(get, "MediaInfo_Get") &&
                 bind(count_get, "MediaInfo_Count_Get") && bind(open, "MediaInfo_Open");
};

// Loaded once for the life of the process and never unloaded, so no thread ever calls into a closed library.
const Library* library() {
    static const Library* lib = [] {
        auto* l = new Library;
        return l->ready ? l : nullptr;
    }();
    return lib;
}

// One parse of one file, released on every path out.
class Report {
public:
    explicit Report(const Library& lib) : lib_(lib), handle_(lib.make()) {}
    ~Report() {
        if (handle_) lib_.destroy(handle_);
    }
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    bool valid() const { return handle_ != nullptr; }
    std::size_t Open_Buffer_Init(std::uint64_t size, std::uint64_t offset) {
        return lib_.buffer_init(handle_, size, offset);
    }
    std::size_t Open_Buffer_Continue(const std::uint8_t* data, std::size_t n) {
        return lib_.buffer_continue(handle_, data, n);
    }
    std::uint64_t Open_Buffer_Continue_GoTo_Get() { return lib_.buffer_goto(handle_); }
    std::size_t Open_Buffer_Finalize() { return lib_.buffer_finalize(handle_); }
    std::size_t Open(const String& file) { return lib_.open(handle_, file.c_str()); }
    std::size_t Count_Get(MediaInfoLib::stream_t kind) {
        return lib_.count_get(handle_, kind, static_cast<std::size_t>(-1));
    }
    String Get(MediaInfoLib::stream_t kind, std::size_t number, const String& field) {
        const wchar_t* value =
            lib_.get(handle_, kind, number, field.c_str(), MediaInfoLib::Info_Text, MediaInfoLib::Info_Name);
        return value ? String(value) : String();
    }

private:
    const Library& lib_;
    void* handle_;
};

String widen(const std::string& s) {
    return String(s.begin(), s.end());
}

std::string narrow(const String& s) {
    std::string out;
    out.reserve(s.size());
    // The library's field values are ASCII for the fields asked for; anything else stays as UTF-8.
    for (wchar_t c : s)
        common::append_utf8(out, static_cast<char32_t>(c));
    return out;
}

// The file is fed to the library from our own reads, so paths never pass through the
// library's locale-dependent conversion and any UTF-8 name works; only a regular file is read.
bool feed(Report& info, const std::string& path) {
    auto in = platform::ReadOnlyFile::open(common::to_path(path));
    if (!in) return false;
    const std::uint64_t size = in->size();
    info.Open_Buffer_Init(size, 0);
    // The library's TIFF reader finds no image in a file handed over in one piece, so a small
    // file goes in two.
    constexpr std::uint64_t CHUNK = 1 << 16;
    std::vector<std::uint8_t> buffer(size > 1 && size <= CHUNK ? size - 1 : CHUNK);
    for (;;) {
        const auto got = in->read(buffer.data(), buffer.size());
        if (!got) return false;
        if (*got == 0) break;
        const std::size_t status = info.Open_Buffer_Continue(buffer.data(), *got);
        if (status & 0x08) break; // finished: the library has what it needs
        const std::uint64_t jump = info.Open_Buffer_Continue_GoTo_Get();
        if (jump != static_cast<std::uint64_t>(-1)) {
            if (!in->seek(jump)) return false;
            info.Open_Buffer_Init(size, jump);
        }
    }
    info.Open_Buffer_Finalize();
    return true;
}

// The library picks its readers in an order that the name's extension sets, and handed a TIFF in
// pieces it takes it for MPEG audio (the sync words it looks for occur in pixel data). A TIFF is
// therefore opened by its name; that name must be valid UTF-8 (the probe reads names as UTF-8).
bool starts_as_tiff(const std::string& path) {
    auto in = platform::ReadOnlyFile::open(common::to_path(path));
    char head[4] = {};
    const auto got = in ? in->read(head, sizeof head) : std::nullopt;
    return got && *got == 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0);
}

std::optional<String> wide_name(const std::string& path) {
    if constexpr (sizeof(wchar_t) == 2) {
        return common::to_path(path).wstring(); // the path is built from UTF-8 there
    } else {
        String out;
        for (std::size_t i = 0; i < path.size();) {
            std::size_t length = 0;
            const auto c = common::decode_utf8(path, i, length);
            if (!c) return std::nullopt;
            out.push_back(static_cast<wchar_t>(*c));
            i += length;
        }
        return out;
    }
}

std::vector<MediaTrack> collect(Report& info, const std::vector<std::string>& fields) {
    const std::pair<MediaInfoLib::stream_t, const char*> kinds[] = {
        {MediaInfoLib::Stream_General, "General"}, {MediaInfoLib::Stream_Video, "Video"},
        {MediaInfoLib::Stream_Audio, "Audio"},     {MediaInfoLib::Stream_Text, "Text"},
        {MediaInfoLib::Stream_Other, "Other"},     {MediaInfoLib::Stream_Image, "Image"},
        {MediaInfoLib::Stream_Menu, "Menu"},
    };
    std::vector<String> wide_fields;
    for (const auto& f : fields)
        wide_fields.push_back(widen(f));
    std::vector<MediaTrack> tracks;
    for (const auto& [kind, name] : kinds) {
        const std::size_t count = info.Count_Get(kind);
        for (std::size_t i = 0; i < count; ++i) {
            MediaTrack track;
            track.type = name;
            for (std::size_t f = 0; f < fields.size(); ++f) {
                const String value = info.Get(kind, i, wide_fields[f]);
                if (!value.empty()) track.fields.emplace(fields[f], narrow(value));
            }
            tracks.push_back(std::move(track));
        }
    }
    // Only a General track means nothing was recognised.
    if (tracks.size() == 1 && info.Get(MediaInfoLib::Stream_General, 0, widen("Format")).empty())
        tracks.clear();
    return tracks;
}

} // namespace

std::optional<std::string> MediaTrack::get(const std::string& field) const {
    const auto it = fields.find(field);
    if (it == fields.end()) return std::nullopt;
    return it->second;
}

std::vector<MediaTrack> read_media_tracks(const std::string& path, const std::vector<std::string>& fields) {
    std::vector<MediaTrack> tracks;
    try {
        const Library* lib = library();
        if (!lib) return tracks;
        Report info(*lib);
        if (!info.valid()) return tracks;
        const auto name = starts_as_tiff(path) ? wide_name(path) : std::nullopt;
        if (name) {
            if (info.Open(*name) == 0) return tracks;
        } else if (!feed(info, path)) {
            return tracks;
        }
        tracks = collect(info, fields);
    } catch (...) {
        tracks.clear();
    }
    return tracks;
}

} // namespace tessaly::media
