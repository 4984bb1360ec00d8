/*
 * Turns the probe's greeting, requests and responses into one-line JSON and back. Each message has
 * a writer and a parser that must agree on member names and types, and a parser gives nothing for
 * a malformed line rather than a half-filled result. Texts, except the field names in a response,
 * go out through text_value and come back through text_of. On the probe's side
 * answer_probe_request joins the steps: parse the request, read the tracks, write the response. No
 * state is kept between calls.
 */
#include "back_function/media/probe_protocol.hpp"

#include <nlohmann/json.hpp>

namespace tessaly::media {
namespace {

using Json = nlohmann::json;

// The rules of the JSON writer: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        char32_t cp = 0;
        // The smallest code point that needs this length; a lower result is an overlong form. C0
        // 80 decodes to 0, below 0x80, and is refused, while C3 A9 gives (3 << 6) | 0x29 = 0xE9
        // and passes.
        char32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
            min = 0x10000;
        } else {
            // A continuation byte with no lead before it (80 to BF), or a byte from F8 up, which
            // starts nothing.
            return false;
        }
        // The whole sequence must fit in what is left, or the loop below would read past the end.
        // Since i is below the size here, the subtraction cannot wrap.
        if (s.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Valid UTF-8 stays a plain JSON string. Other text becomes two lowercase digits per byte, so the
// single byte FF gives {"hex": "ff"}; dump would throw on the raw bytes.
Json text_value(const std::string& text) {
    if (valid_utf8(text)) return text;
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        hex.push_back(DIGITS[c >> 4]);
        hex.push_back(DIGITS[c & 0x0F]);
    }
    return Json{{"hex", std::move(hex)}};
}

std::optional<std::string> text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    // An object counts as text only when "hex" is its one member, the exact shape text_value
    // writes.
    if (!value.is_object() || value.size() != 1 || !value.contains("hex") || !value["hex"].is_string())
        return std::nullopt;
    const auto& hex = value["hex"].get_ref<const std::string&>();
    if (hex.size() % 2 != 0) return std::nullopt;
    // Takes lowercase digits only, as text_value writes them; -1 marks any other character and
    // refuses the whole text.
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string text;
    text.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]);
        const int lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        text.push_back(static_cast<char>(hi * 16 + lo));
    }
    return text;
}

std::optional<Json> parse_object(std::string_view line) {
    // With exceptions turned off, bad syntax gives a discarded value, which is no object, so it
    // ends the same way as a line holding a list or a number.
    Json value = Json::parse(line, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    return value;
}

// Fits the small-string buffer, so it can still be made when memory has run out.
constexpr const char* NO_TRACKS = R"({"tracks":[]})";

} // namespace

std::string probe_greeting(std::uint64_t memory_limit) {
    // Without an indent, dump writes no line breaks and escapes those inside strings, so the
    // message stays on one line.
    return Json{{"probe", 1}, {"memory_limit", memory_limit}}.dump();
}

std::optional<std::uint64_t> parse_probe_greeting(std::string_view line) {
    const auto value = parse_object(line);
    if (!value) return std::nullopt;
    const auto probe = value->find("probe");
    if (probe == value->end() || *probe != 1) return std::nullopt;
    const auto it = value->find("memory_limit");
    // A negative or fractional cap is refused. A cap of 0 is a valid answer, distinct from
    // nothing.
    if (it == value->end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

std::string probe_request(const std::string& path, const std::vector<std::string>& fields) {
    Json names = Json::array();
    for (const auto& f : fields)
        names.push_back(text_value(f));
    return Json{{"path", text_value(path)}, {"fields", std::move(names)}}.dump();
}

std::optional<ProbeRequest> parse_probe_request(std::string_view line) {
    const auto value = parse_object(line);
    // The contains tests must come first: operator[] on a const object may not be asked for a
    // missing member.
    if (!value || !value->contains("path") || !value->contains("fields") || !(*value)["fields"].is_array())
        return std::nullopt;
    ProbeRequest request;
    const auto path = text_of((*value)["path"]);
    if (!path) return std::nullopt;
    request.path = *path;
    for (const auto& f : (*value)["fields"]) {
        auto name = text_of(f);
        // One unreadable name refuses the request as a whole, so the fields are never silently
        // fewer than were asked for.
        if (!name) return std::nullopt;
        request.fields.push_back(std::move(*name));
    }
    return request;
}

std::string probe_response(const std::vector<MediaTrack>& tracks) {
    Json list = Json::array();
    for (const auto& track : tracks) {
        Json fields = Json::object();
        // Only the values have the hex form; the names become plain JSON keys.
        for (const auto& [name, value] : track.fields)
            fields[name] = text_value(value);
        list.push_back(Json{{"type", text_value(track.type)}, {"fields", std::move(fields)}});
    }
    return Json{{"tracks", std::move(list)}}.dump();
}

std::optional<std::vector<MediaTrack>> parse_probe_response(std::string_view line) {
    const auto value = parse_object(line);
    if (!value || !value->contains("tracks") || !(*value)["tracks"].is_array()) return std::nullopt;
    std::vector<MediaTrack> tracks;
    for (const auto& t : (*value)["tracks"]) {
        if (!t.is_object() || !t.contains("type") || !t.contains("fields") || !t["fields"].is_object())
            return std::nullopt;
        MediaTrack track;
        auto type = text_of(t["type"]);
        if (!type) return std::nullopt;
        track.type = std::move(*type);
        for (const auto& [name, v] : t["fields"].items()) {
            auto text = text_of(v);
            if (!text) return std::nullopt;
            track.fields.emplace(name, std::move(*text));
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

std::string answer_probe_request(std::string_view line) {
    try {
        const auto request = parse_probe_request(line);
        // This is the same line that probe_response writes for an empty list, so the asker cannot
        // tell a refused request from a file without tracks.
        if (!request) return NO_TRACKS;
        return probe_response(read_media_tracks(request->path, request->fields));
    } catch (...) {
        return NO_TRACKS;
    }
}

} // namespace tessaly::media
