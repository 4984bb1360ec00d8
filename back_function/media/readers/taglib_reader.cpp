#include "back_function/media/readers/readers.hpp"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/aiffproperties.h>
#include <taglib/flacproperties.h>
#include <taglib/mpegproperties.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavproperties.h>

namespace tessaly::media::readers {
namespace {

class SilentListener : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

// Opened read-only by the path the caller gave, while the reader tells the format by the name's
// extension as it would for the file itself.
class NamedStream : public TagLib::FileStream {
public:
    explicit NamedStream(const ReaderFile& file)
        : TagLib::FileStream(file.open_as.c_str(), true), name_(file.name) {}
    TagLib::FileName name() const override { return name_.c_str(); }

private:
    std::filesystem::path name_;
};

// The stream outlives the reference, which only borrows it.
struct Opened {
    NamedStream stream;
    TagLib::FileRef ref;

    Opened(const ReaderFile& file, bool properties) : stream(file) {
        static SilentListener silent;
        static const bool installed = [] {
            TagLib::setDebugListener(&silent);
            return true;
        }();
        (void)installed;
        if (stream.isOpen()) ref = TagLib::FileRef(&stream, properties, TagLib::AudioProperties::Average);
    }
};

} // namespace

std::optional<AudioProperties> audio_properties(const ReaderFile& file) {
    try {
        const Opened opened(file, true);
        const TagLib::FileRef& ref = opened.ref;
        if (ref.isNull() || !ref.audioProperties()) return std::nullopt;
        const TagLib::AudioProperties* p = ref.audioProperties();
        // The reader keeps a file that its extension names even when no stream was found in it
        // (a picture named .mp3); such a file is not one it recognised.
        if (p->sampleRate() <= 0 && p->channels() <= 0) return std::nullopt;
        AudioProperties out;
        out.length_seconds = p->lengthInMilliseconds() / 1000.0;
        out.bitrate_kbps = p->bitrate();
        out.sample_rate = p->sampleRate();
        out.channels = p->channels();
        if (const auto* mpeg = dynamic_cast<const TagLib::MPEG::Properties*>(p))
            out.mpeg_channel_mode = static_cast<int>(mpeg->channelMode());
        if (const auto* flac = dynamic_cast<const TagLib::FLAC::Properties*>(p))
            out.bits_per_sample = flac->bitsPerSample();
        if (const auto* wav = dynamic_cast<const TagLib::RIFF::WAV::Properties*>(p))
            out.bits_per_sample = wav->bitsPerSample();
        if (const auto* aiff = dynamic_cast<const TagLib::RIFF::AIFF::Properties*>(p))
            out.bits_per_sample = aiff->bitsPerSample();
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::map<std::string, std::vector<std::string>>> tag_properties(const ReaderFile& file) {
    try {
        const Opened opened(file, false);
        const TagLib::FileRef& ref = opened.ref;
        if (ref.isNull() || !ref.file()) return std::nullopt;
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& [key, values] : ref.file()->properties()) {
            auto& list = out[key.upper().to8Bit(true)];
            for (const auto& v : values)
                list.push_back(v.to8Bit(true));
        }
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace tessaly::media::readers
