#include "platform/linux/journal_protocol.hpp"

#include <cstring>

namespace tessaly::platform::journal_protocol {

namespace {

template <class T> void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T)); // the wire is little-endian, as every Linux target is
    out.append(bytes, sizeof(T));
}

// Overwrites bytes that are already in `out` and does not grow it, so the space must have been
// appended before.
template <class T> void put_at(std::string& out, std::size_t offset, T value) {
    std::memcpy(out.data() + offset, &value, sizeof(T));
}

// The text must be at most MAX_TEXT bytes for Cursor::text to accept it at the other end.
void put_text(std::string& out, std::string_view text) {
    put<std::uint32_t>(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// Starts a frame; returns where its length goes.
std::size_t begin_frame(std::string& out, FrameType type) {
    // An offset rather than a pointer, because later appends may move the string's storage; `out`
    // may also hold earlier frames.
    const std::size_t start = out.size();
    put<std::uint32_t>(out, 0);
    put<std::uint8_t>(out, static_cast<std::uint8_t>(type));
    return start;
}

void end_frame(std::string& out, std::size_t start) {
    // The length counts the type byte but not its own four bytes: a Lost frame takes 4 + 1 + 8 =
    // 13 bytes and says 9.
    put_at<std::uint32_t>(out, start, static_cast<std::uint32_t>(out.size() - start - 4));
}

// Reads a payload front to back; the first shortfall marks it failed and every later read gives zero.
class Cursor {
public:
    // Only a view is kept, so the payload must outlive the cursor and whatever bytes() returned.
    explicit Cursor(std::string_view bytes) : rest_(bytes) {}

    template <class T> T take() {
        T value{};
        if (rest_.size() < sizeof(T)) {
            fail("the frame ends early");
            return value;
        }
        // Copied rather than cast, since a field may lie at any alignment in the payload.
        std::memcpy(&value, rest_.data(), sizeof(T));
        rest_.remove_prefix(sizeof(T));
        return value;
    }

    // A length-prefixed run of bytes, as a view into the payload.
    std::string_view bytes(std::size_t limit = MAX_TEXT) {
        // After a failure this gives 0, which passes both checks below and yields an empty view,
        // with the first error kept.
        const auto n = take<std::uint32_t>();
        if (n > limit) {
            fail("a text of " + std::to_string(n) + " bytes is longer than allowed");
            return {};
        }
        if (rest_.size() < n) {
            fail("the frame ends early");
            return {};
        }
        const auto s = rest_.substr(0, n);
        rest_.remove_prefix(n);
        return s;
    }
    std::string text(std::size_t limit = MAX_TEXT) { return std::string(bytes(limit)); }

    void fail(std::string why) {
        // Only the first reason is kept, as later ones merely follow from it. Emptying the rest
        // makes the next reads fall short, but also makes at_end() true, so at_end() means a
        // complete read only together with ok().
        if (error.empty()) error = std::move(why);
        rest_ = {};
    }
    bool ok() const { return error.empty(); }
    bool at_end() const { return rest_.empty(); }
    std::size_t left() const { return rest_.size(); }

    std::string error;

private:
    std::string_view rest_;
};

// Whatever a frame held, it must have been read to its end.
template <class T> std::variant<T, DecodeError> finish(Cursor& c, T value, const char* what) {
    if (c.ok() && !c.at_end()) c.fail("bytes after the end of the message");
    if (!c.ok()) return DecodeError{std::string(what) + ": " + c.error};
    return value;
}

// Reads in the order put_volume writes. On a shortfall the remaining fields stay empty, and the
// caller learns of it from the cursor.
VolumeInfo take_volume(Cursor& c) {
    VolumeInfo v;
    v.id = c.take<std::uint32_t>();
    v.mount_point = c.text();
    v.fs_type = c.text();
    return v;
}

void put_volume(std::string& out, const VolumeInfo& v) {
    put<std::uint32_t>(out, v.id);
    put_text(out, v.mount_point);
    put_text(out, v.fs_type);
}

// A USN_RECORD_V2 whose length field, name and fixed part agree with the bytes that carry it.
bool sound_usn_record(std::string_view r) {
    // Must come first: the reads below reach up to byte 60.
    if (r.size() < USN_RECORD_HEAD) return false;
    std::uint32_t length;
    std::uint16_t name_length, name_offset;
    std::memcpy(&length, r.data(), 4);
    std::memcpy(&name_length, r.data() + 56, 2);
    std::memcpy(&name_offset, r.data() + 58, 2);
    // With a name of 10 bytes at offset 60, a record of 72 bytes passes (70 <= 72) and one of 68
    // does not.
    return length == r.size() && std::size_t(name_offset) + name_length <= r.size();
}

// Widens the result for one message type to the variant that covers them all, passing an error
// through unchanged.
template <class T> std::variant<ServiceMessage, DecodeError> wrap(std::variant<T, DecodeError> decoded) {
    if (auto* error = std::get_if<DecodeError>(&decoded)) return std::move(*error);
    return ServiceMessage(std::move(std::get<T>(decoded)));
}

} // namespace

void FrameReader::feed(std::span<const std::byte> bytes) {
    if (failed()) return;
    // Taken bytes are dropped only once they make up half the buffer, so a move shifts no more
    // bytes than it frees: at 100 bytes with 50 taken the other 50 move, with 30 taken nothing
    // does.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// One feed may complete several frames, so call this until it gives nothing.
std::optional<Frame> FrameReader::next() {
    if (failed() || buffered() < 5) return std::nullopt;
    std::uint32_t length;
    std::memcpy(&length, buffer_.data() + start_, 4);
    // Judged before the body has arrived, so an oversized frame is refused without being buffered.
    // Zero leaves no room for the type byte and would make `length - 1` wrap below.
    if (length == 0 || length > max_frame_) {
        error_ = "a frame of " + std::to_string(length) + " bytes is outside the protocol's bounds";
        return std::nullopt;
    }
    if (buffered() - 4 < length) return std::nullopt;
    Frame frame;
    // The type is not checked here; the decoders refuse values they do not know.
    frame.type = static_cast<FrameType>(static_cast<std::uint8_t>(buffer_[start_ + 4]));
    frame.payload.assign(buffer_, start_ + 5, length - 1);
    start_ += 4 + std::size_t(length);
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return frame;
}

// The version is returned as it came, without being compared to VERSION.
std::variant<Hello, DecodeError> decode_client_frame(const Frame& frame) {
    if (frame.type != FrameType::Hello)
        return DecodeError{"a client may only greet: frame type " +
                           std::to_string(static_cast<unsigned>(frame.type))};
    if (frame.payload.size() < MAGIC.size() || frame.payload.compare(0, MAGIC.size(), MAGIC) != 0)
        return DecodeError{"not a Tessaly journal client"};
    // The view is made before substr, because std::string's own substr would return a temporary
    // and leave the cursor dangling.
    Cursor body(std::string_view(frame.payload).substr(MAGIC.size()));
    Hello hello;
    hello.version = body.take<std::uint32_t>();
    return finish(body, hello, "hello");
}

// Takes the frame by value so that the Records case can keep its payload instead of copying it.
std::variant<ServiceMessage, DecodeError> decode_service_frame(Frame frame) {
    Cursor c(frame.payload);
    switch (frame.type) {
    case FrameType::Welcome: {
        Welcome w;
        w.version = c.take<std::uint32_t>();
        const auto n = c.take<std::uint32_t>();
        if (n > MAX_VOLUMES) c.fail(std::to_string(n) + " volumes are more than allowed");
        for (std::uint32_t i = 0; c.ok() && i < n; ++i)
            w.volumes.push_back(take_volume(c));
        return wrap(finish(c, std::move(w), "welcome"));
    }
    case FrameType::Refused: {
        Refused r;
        r.version = c.take<std::uint32_t>();
        r.reason = c.text();
        return wrap(finish(c, std::move(r), "refusal"));
    }
    case FrameType::VolumeAdded:
        // The volume is read before finish's body runs, so its check for leftover bytes sees the
        // cursor behind the volume.
        return wrap(finish(c, take_volume(c), "volume added"));
    case FrameType::VolumeEnded: {
        VolumeEnded e;
        e.id = c.take<std::uint32_t>();
        const auto n = c.take<std::uint32_t>();
        if (n > 64) c.fail(std::to_string(n) + " lines are more than allowed");
        for (std::uint32_t i = 0; c.ok() && i < n; ++i)
            e.messages.push_back(c.text());
        return wrap(finish(c, std::move(e), "volume ended"));
    }
    case FrameType::Records: {
        Records r;
        r.volume = c.take<std::uint32_t>();
        r.next_usn = c.take<std::uint64_t>();
        // MAX_FRAME replaces the default limit, since a run of records may be far longer than one
        // text.
        const std::string_view records = c.bytes(MAX_FRAME);
        // Every record whole and sound, so the client's readers parse exactly what was checked.
        for (std::size_t at = 0; c.ok() && at < records.size();) {
            std::uint32_t length = 0;
            // With fewer than four bytes left the length stays 0, which sound_usn_record refuses;
            // a zero length therefore ends the loop instead of repeating it.
            if (records.size() - at >= 4) std::memcpy(&length, records.data() + at, 4);
            if (length > records.size() - at || !sound_usn_record(records.substr(at, length)))
                c.fail("a journal record is malformed");
            at += length;
        }
        const auto n = c.take<std::uint32_t>();
        // An answer takes at least 12 bytes, its number and its text length, so 120 bytes left
        // allow at most 10. This bounds the reserve below by bytes that really arrived.
        if (n > c.left() / (8 + 4)) c.fail(std::to_string(n) + " answers cannot fit the frame");
        r.answers.reserve(c.ok() ? n : 0);
        for (std::uint32_t i = 0; c.ok() && i < n; ++i) {
            const auto id = c.take<std::uint64_t>();
            r.answers.emplace_back(id, c.text());
        }
        // The same checks as finish(), made here because the payload may be cut up only after they
        // pass.
        if (c.ok() && !c.at_end()) c.fail("bytes after the end of the message");
        if (!c.ok()) return DecodeError{"records: " + c.error};
        // The records stay where they came, in the frame's own bytes: a read is megabytes.
        const std::size_t offset = static_cast<std::size_t>(records.data() - frame.payload.data());
        const std::size_t length = records.size();
        // Offset and length are taken before this move because `records` points into the payload
        // and must not be used afterwards. The records start at 16, after volume, USN and length;
        // the resize cuts off the answers behind them.
        r.records = std::move(frame.payload);
        r.records.erase(0, offset);
        r.records.resize(length);
        return ServiceMessage(std::move(r));
    }
    case FrameType::Lost: {
        Lost l;
        l.count = c.take<std::uint64_t>();
        return wrap(finish(c, l, "lost records"));
    }
    // Only a client greets, so this ends in the same error as an unknown type.
    case FrameType::Hello:
        break;
    }
    return DecodeError{"unknown frame type " + std::to_string(static_cast<unsigned>(frame.type))};
}

void append_hello(std::string& out, const Hello& hello) {
    const auto start = begin_frame(out, FrameType::Hello);
    // The magic has a fixed size and goes in without a length, as decode_client_frame expects.
    out.append(MAGIC);
    put<std::uint32_t>(out, hello.version);
    end_frame(out, start);
}

void append_welcome(std::string& out, const Welcome& welcome) {
    const auto start = begin_frame(out, FrameType::Welcome);
    put<std::uint32_t>(out, welcome.version);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(welcome.volumes.size()));
    for (const auto& v : welcome.volumes)
        put_volume(out, v);
    end_frame(out, start);
}

void append_refused(std::string& out, const Refused& refused) {
    const auto start = begin_frame(out, FrameType::Refused);
    put<std::uint32_t>(out, refused.version);
    put_text(out, refused.reason);
    end_frame(out, start);
}

void append_volume_added(std::string& out, const VolumeInfo& volume) {
    const auto start = begin_frame(out, FrameType::VolumeAdded);
    put_volume(out, volume);
    end_frame(out, start);
}

void append_volume_ended(std::string& out, const VolumeEnded& ended) {
    const auto start = begin_frame(out, FrameType::VolumeEnded);
    put<std::uint32_t>(out, ended.id);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(ended.messages.size()));
    for (const auto& m : ended.messages)
        put_text(out, m);
    end_frame(out, start);
}

void append_lost(std::string& out, const Lost& lost) {
    const auto start = begin_frame(out, FrameType::Lost);
    put<std::uint64_t>(out, lost.count);
    end_frame(out, start);
}

// Leaves the frame open: nothing else may be appended to `out` until finish() closes it.
RecordsWriter::RecordsWriter(std::string& out, std::uint32_t volume)
    : out_(out), start_(begin_frame(out, FrameType::Records)) {
    put<std::uint32_t>(out_, volume);
    usn_offset_ = out_.size();
    put<std::uint64_t>(out_, 0);
    put<std::uint32_t>(out_, 0); // the records' length
}

void RecordsWriter::add_record(std::string_view usn_record, std::uint64_t file_ref, std::uint64_t parent_ref,
                               std::uint64_t usn, std::uint32_t reason) {
    const std::size_t at = out_.size();
    out_.append(usn_record);
    if (usn_record.size() >= USN_RECORD_HEAD) {
        put_at(out_, at + 8, file_ref);
        put_at(out_, at + 16, parent_ref);
        put_at(out_, at + 24, usn);
        if (reason != 0) put_at(out_, at + 40, reason);
    }
    ++count_;
}

void RecordsWriter::add_answer(std::uint64_t id, std::string_view path) {
    // Answers follow the records on the wire, so they wait here. Only a view of the path is held:
    // its text must live until finish().
    answers_.emplace_back(id, path);
}

std::size_t RecordsWriter::finish(std::uint64_t next_usn) {
    if (count_ == 0) {
        // Takes the header back out and drops any answers too, leaving `out` as it was before the
        // constructor.
        out_.resize(start_);
        return 0;
    }
    put_at<std::uint64_t>(out_, usn_offset_, next_usn);
    // Must be computed before the answers are appended, or they would count as records. The 12
    // bytes are the USN and this length: two records of 72 bytes give 144.
    put_at<std::uint32_t>(out_, usn_offset_ + 8, static_cast<std::uint32_t>(out_.size() - usn_offset_ - 12));
    put<std::uint32_t>(out_, static_cast<std::uint32_t>(answers_.size()));
    for (const auto& [id, path] : answers_) {
        put<std::uint64_t>(out_, id);
        put_text(out_, path);
    }
    end_frame(out_, start_);
    // Unlike the length field, this size includes the four length bytes.
    return out_.size() - start_;
}

RecordIds record_ids(std::string_view usn_record) {
    RecordIds ids;
    // A record too short to hold the fixed part gives zero for both numbers.
    if (usn_record.size() < USN_RECORD_HEAD) return ids;
    std::memcpy(&ids.file_ref, usn_record.data() + 8, 8);
    std::memcpy(&ids.parent_ref, usn_record.data() + 16, 8);
    return ids;
}

} // namespace tessaly::platform::journal_protocol
