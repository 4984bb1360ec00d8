#include "back_function/media/media_tracks.hpp"

#include <fstream>

#include <MediaInfo/MediaInfo.h>

#include "back_function/common/paths.hpp"

namespace tessaly::media {
namespace {

using MediaInfoLib::String;

String widen(const std::string& s) { return String(s.begin(), s.end()); }

std::string narrow(const String& s) {
    std::string out;
    out.reserve(s.size());
    for (wchar_t c : s) {
        // The library's field values are ASCII for the fields asked for; keep anything else as UTF-8.
        const auto cp = static_cast<char32_t>(c);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// The file is fed to the library from our own reads, so paths never pass through the
// library's locale-dependent conversion and any UTF-8 name works.
bool feed(MediaInfoLib::MediaInfo& info, const std::string& path) {
    std::ifstream in(common::to_path(path), std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0);
    info.Open_Buffer_Init(size, 0);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        const std::size_t status =
            info.Open_Buffer_Continue(reinterpret_cast<const ZenLib::int8u*>(buffer.data()), got);
        if (status & 0x08) break; // finished: the library has what it needs
        const ZenLib::int64u jump = info.Open_Buffer_Continue_GoTo_Get();
        if (jump != static_cast<ZenLib::int64u>(-1)) {
            in.clear();
            in.seekg(static_cast<std::streamoff>(jump));
            info.Open_Buffer_Init(size, jump);
        }
        if (!in && !in.eof()) return false;
    }
    info.Open_Buffer_Finalize();
    return true;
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
        MediaInfoLib::MediaInfo info;
        if (!feed(info, path)) return tracks;
        const std::pair<MediaInfoLib::stream_t, const char*> kinds[] = {
            {MediaInfoLib::Stream_General, "General"}, {MediaInfoLib::Stream_Video, "Video"},
            {MediaInfoLib::Stream_Audio, "Audio"},     {MediaInfoLib::Stream_Text, "Text"},
            {MediaInfoLib::Stream_Other, "Other"},     {MediaInfoLib::Stream_Image, "Image"},
            {MediaInfoLib::Stream_Menu, "Menu"},
        };
        std::vector<String> wide_fields;
        for (const auto& f : fields) wide_fields.push_back(widen(f));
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
        if (tracks.size() == 1 && info.Get(MediaInfoLib::Stream_General, 0, widen("Format")).empty()) tracks.clear();
    } catch (...) {
        tracks.clear();
    }
    return tracks;
}

} // namespace tessaly::media
