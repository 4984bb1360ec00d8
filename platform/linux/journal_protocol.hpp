#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The wire format between tessaly-journald and its clients. Every frame is
//   u32 length (of what follows) | u8 type | payload
// little-endian throughout. The framing never changes between versions, so a client of any
// version can read a refusal; the version itself travels in Hello and Welcome.
namespace tessaly::platform::journal_protocol {

inline constexpr std::uint32_t VERSION = 1;
inline constexpr std::string_view MAGIC = "TSLYJRNL";
// Bounds every decoder checks before it allocates.
inline constexpr std::size_t MAX_FRAME = 32u << 20;
inline constexpr std::size_t MAX_TEXT = 64u << 10;
inline constexpr std::size_t MAX_VOLUMES = 4096;
inline constexpr std::size_t USN_RECORD_HEAD = 60;

enum class FrameType : std::uint8_t {
    Hello = 1,       // client: magic, version
    Welcome = 2,     // service: version, the volumes it watches
    Refused = 3,     // service: its version and why it will not serve; the connection then ends
    VolumeAdded = 4, // service: a volume it started to watch
    VolumeEnded = 5, // service: a volume whose reader ended, with the reader's console lines
    Records = 6,     // service: the records of one read of one volume, with their resolved paths
    Lost = 7,        // service: this many records were dropped because the client fell behind
};

struct Hello {
    std::uint32_t version = VERSION;
};

struct VolumeInfo {
    std::uint32_t id = 0;
    std::string mount_point;
    std::string fs_type;
};

struct Welcome {
    std::uint32_t version = VERSION;
    std::vector<VolumeInfo> volumes;
};

struct Refused {
    std::uint32_t version = VERSION;
    std::string reason;
};

struct VolumeEnded {
    std::uint32_t id = 0;
    std::vector<std::string> messages;
};

// The records of one read of one volume, as the service's reader produced them (USN_RECORD_V2
// back to back, names included), and the paths the service resolved for the numbers in them
// that this client may see: what the client's resolver answers while it reads them.
struct Records {
    std::uint32_t volume = 0;
    std::uint64_t next_usn = 0;
    std::string records;
    std::vector<std::pair<std::uint64_t, std::string>> answers;
};

struct Lost {
    std::uint64_t count = 0;
};

using ServiceMessage = std::variant<Welcome, Refused, VolumeInfo, VolumeEnded, Records, Lost>;

struct Frame {
    FrameType type{};
    std::string payload;
};

// Cuts a byte stream into frames. A frame longer than the limit poisons the stream: the
// connection cannot be trusted after that, so the reader stays failed.
class FrameReader {
public:
    explicit FrameReader(std::size_t max_frame = MAX_FRAME) : max_frame_(max_frame) {}

    void feed(std::span<const std::byte> bytes);
    // The next whole frame, or nothing when more bytes are needed or the stream failed.
    std::optional<Frame> next();
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Bytes received and not yet taken as frames.
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::size_t max_frame_;
    std::string buffer_;
    std::size_t start_ = 0;
    std::string error_;
};

struct DecodeError {
    std::string text;
};

// The service's reading of what a client sent.
std::variant<Hello, DecodeError> decode_client_frame(const Frame& frame);
// The client's reading of what the service sent.
std::variant<ServiceMessage, DecodeError> decode_service_frame(Frame frame);

// Encoders append one whole frame to `out`.
void append_hello(std::string& out, const Hello& hello);
void append_welcome(std::string& out, const Welcome& welcome);
void append_refused(std::string& out, const Refused& refused);
void append_volume_added(std::string& out, const VolumeInfo& volume);
void append_volume_ended(std::string& out, const VolumeEnded& ended);
void append_lost(std::string& out, const Lost& lost);

// A Records frame is written record by record into its place, so the service copies each
// record once per client.
class RecordsWriter {
public:
    RecordsWriter(std::string& out, std::uint32_t volume);
    // The record goes in with its file reference numbers and USN replaced by these, and its
    // reason too when `reason` is not 0.
    void add_record(std::string_view usn_record, std::uint64_t file_ref, std::uint64_t parent_ref,
                    std::uint64_t usn, std::uint32_t reason = 0);
    void add_answer(std::uint64_t id, std::string_view path);
    // Fixes the frame's lengths and next USN, and gives its size; a frame without records is
    // taken back out (size 0).
    std::size_t finish(std::uint64_t next_usn);
    std::size_t count() const { return count_; }

private:
    std::string& out_;
    std::size_t start_;
    std::size_t usn_offset_;
    std::size_t count_ = 0;
    std::vector<std::pair<std::uint64_t, std::string_view>> answers_;
};

// The file reference numbers inside a USN_RECORD_V2 of at least USN_RECORD_HEAD bytes.
struct RecordIds {
    std::uint64_t file_ref = 0;
    std::uint64_t parent_ref = 0;
};
RecordIds record_ids(std::string_view usn_record);

} // namespace tessaly::platform::journal_protocol
