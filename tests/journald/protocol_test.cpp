// The journal service's wire format: what one side writes the other reads back, and what
// either side could be sent that is not a sound frame is refused, never trusted.
#include <cstring>

#include <gtest/gtest.h>

#include "platform/linux/journal_protocol.hpp"

namespace tessaly::platform::journal_protocol {
namespace {

// Builds a version 2 record with just the fields these tests need: length at byte 0, file at 8,
// parent at 16, name length at 56, name offset at 58 and the name from 60. All else stays zero.
// The length is not rounded up to 8, so a.txt adds exactly its 10 name bytes to the head.
std::string usn_record(std::uint64_t file_ref, std::uint64_t parent_ref, const std::u16string& name) {
    std::string r(USN_RECORD_HEAD + 2 * name.size(), '\0');
    const std::uint32_t length = static_cast<std::uint32_t>(r.size());
    const std::uint16_t name_length = static_cast<std::uint16_t>(2 * name.size()), name_offset = 60;
    std::memcpy(r.data(), &length, 4);
    std::memcpy(r.data() + 8, &file_ref, 8);
    std::memcpy(r.data() + 16, &parent_ref, 8);
    std::memcpy(r.data() + 56, &name_length, 2);
    std::memcpy(r.data() + 58, &name_offset, 2);
    std::memcpy(r.data() + 60, name.data(), 2 * name.size());
    return r;
}

// Feeds the stream in pieces and takes out all finished frames after each one, so frames split
// across feeds and several frames in one feed both get exercised. The last piece is cut to what is
// left: 10 bytes in pieces of 7 go in as 7 and 3. Bytes of an unfinished frame at the end are not
// reported, so callers check the number of frames.
std::vector<Frame> frames_of(const std::string& bytes, std::size_t piece) {
    FrameReader reader;
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < bytes.size(); i += piece) {
        reader.feed(std::as_bytes(std::span(bytes.data() + i, std::min(piece, bytes.size() - i))));
        while (auto f = reader.next())
            frames.push_back(std::move(*f));
    }
    EXPECT_FALSE(reader.failed()) << reader.error();
    return frames;
}

ServiceMessage decoded(const Frame& frame) {
    auto d = decode_service_frame(frame);
    // The reason is recorded first because std::get then throws on the wrong alternative and ends
    // the test.
    if (auto* e = std::get_if<DecodeError>(&d)) ADD_FAILURE() << e->text;
    return std::get<ServiceMessage>(d);
}

TEST(JournalProtocol, EveryMessageReadsBackWhateverPiecesTheStreamComesIn) {
    std::string wire;
    append_welcome(wire, Welcome{VERSION, {{1, "/", "ext4"}, {2, "/home", "xfs"}}});
    {
        // The writer appends to the same string as the calls around it, so it is finished inside
        // its own block before the next frame is added.
        RecordsWriter writer(wire, 2);
        writer.add_record(usn_record(10, 5, u"a.txt"), 1001, 1005, 8);
        writer.add_answer(1005, "/home/ann");
        writer.add_record(usn_record(11, 6, u"b.txt"), 1011, 1006, 80);
        writer.add_answer(1011, "/home/ann/b.txt");
        EXPECT_GT(writer.finish(200), 0u);
    }
    append_lost(wire, Lost{42});
    append_volume_ended(wire, VolumeEnded{2, {"[Drive-/home] Помилка DeviceIoControl: 105"}});
    append_refused(wire, Refused{VERSION, "too many clients"});

    // Single bytes split every field, 7 cuts at uneven places, and the full size delivers all five
    // frames in one feed.
    for (std::size_t piece : {std::size_t(1), std::size_t(7), wire.size()}) {
        SCOPED_TRACE(piece);
        const auto frames = frames_of(wire, piece);
        ASSERT_EQ(frames.size(), 5u);
        const auto welcome = std::get<Welcome>(decoded(frames[0]));
        ASSERT_EQ(welcome.volumes.size(), 2u);
        EXPECT_EQ(welcome.volumes[1].mount_point, "/home");
        EXPECT_EQ(welcome.volumes[1].fs_type, "xfs");
        const auto records = std::get<Records>(decoded(frames[1]));
        EXPECT_EQ(records.volume, 2u);
        EXPECT_EQ(records.next_usn, 200u);
        // Each name is five UTF-16 units, 10 bytes, so two heads and 20 bytes mean that no padding
        // was put between the records.
        ASSERT_EQ(records.records.size(), 2 * USN_RECORD_HEAD + 20);
        using Answers = std::vector<std::pair<std::uint64_t, std::string>>;
        EXPECT_EQ(records.answers, (Answers{{1005, "/home/ann"}, {1011, "/home/ann/b.txt"}}));
        // The numbers go out as the writer was told, never as the reader had them.
        const auto ids = record_ids(records.records);
        // The record was built with file 10 and parent 5 but added with 1001 and 1005, and the
        // latter must be what the client finds inside the record bytes.
        EXPECT_EQ(ids.file_ref, 1001u);
        EXPECT_EQ(ids.parent_ref, 1005u);
        EXPECT_EQ(std::get<Lost>(decoded(frames[2])).count, 42u);
        EXPECT_EQ(std::get<VolumeEnded>(decoded(frames[3])).messages.at(0),
                  "[Drive-/home] Помилка DeviceIoControl: 105");
        EXPECT_EQ(std::get<Refused>(decoded(frames[4])).reason, "too many clients");
    }
}

TEST(JournalProtocol, AReadWithNothingForThisClientSendsNoFrame) {
    std::string wire = "kept";
    RecordsWriter writer(wire, 1);
    // With no record added, finish gives 0 and must leave the string as it was, including what
    // earlier frames had put there.
    EXPECT_EQ(writer.finish(8), 0u);
    EXPECT_EQ(wire, "kept");
}

TEST(JournalProtocol, TheServiceReadsAGreetingAndItsVersion) {
    std::string wire;
    append_hello(wire, Hello{7});
    const auto frames = frames_of(wire, 3);
    ASSERT_EQ(frames.size(), 1u);
    const auto hello = decode_client_frame(frames[0]);
    ASSERT_TRUE(std::holds_alternative<Hello>(hello));
    EXPECT_EQ(std::get<Hello>(hello).version, 7u);
}

struct Malformed {
    const char* name;
    FrameType type;
    std::string payload;
};

// Lays the words out in the machine's own byte order, four bytes each, as usn_record does with its
// fields.
std::string bytes_of(std::initializer_list<std::uint32_t> words) {
    std::string s;
    for (auto w : words)
        s.append(reinterpret_cast<const char*>(&w), 4);
    return s;
}

class MalformedServiceFrame : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedServiceFrame, IsRefusedWithAReason) {
    const auto d = decode_service_frame(Frame{GetParam().type, GetParam().payload});
    ASSERT_TRUE(std::holds_alternative<DecodeError>(d));
    EXPECT_FALSE(std::get<DecodeError>(d).text.empty());
}

// The length in front of the records is taken from their real size, so a case built with this
// helper is wrong only inside the records or the answers. The default answers part is a count of
// zero.
std::string records_payload(std::string records, std::string answers = bytes_of({0})) {
    return bytes_of({1}) + std::string(8, '\0') + bytes_of({static_cast<std::uint32_t>(records.size())}) +
           records + answers;
}

// The cases state more than they carry, or carry more than they state. The refusal text claims 500
// bytes and brings 5; the record for x says 62 bytes but is cut to 61; 9999 answers are announced
// and none follow. The volume count of 1u << 30 has to be refused from the few bytes present.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedServiceFrame,
    ::testing::Values(
        Malformed{"UnknownType", FrameType(99), ""},
        Malformed{"WelcomeCutShort", FrameType::Welcome, bytes_of({VERSION, 3})},
        Malformed{"TooManyVolumes", FrameType::Welcome, bytes_of({VERSION, 1u << 30})},
        Malformed{"TextLongerThanItsFrame", FrameType::Refused, bytes_of({VERSION, 500}) + "short"},
        Malformed{"TrailingBytes", FrameType::Lost, std::string(9, '\0')},
        Malformed{"RecordsLongerThanTheFrame", FrameType::Records,
                  bytes_of({1}) + std::string(8, '\0') + bytes_of({1000000})},
        Malformed{"RecordShorterThanItsHead", FrameType::Records, records_payload(std::string(20, '\0'))},
        Malformed{"RecordReachingPastTheRest", FrameType::Records,
                  records_payload(usn_record(1, 2, u"x").substr(0, 61))},
        Malformed{"BytesAfterTheLastRecord", FrameType::Records,
                  records_payload(usn_record(1, 2, u"x") + std::string(2, '\0'))},
        Malformed{"MoreAnswersThanFit", FrameType::Records,
                  records_payload(usn_record(1, 2, u"x"), bytes_of({9999}))},
        Malformed{"AGreetingFromTheService", FrameType::Hello, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JournalProtocol, AClientMayOnlyGreetWithTheMagic) {
    EXPECT_TRUE(std::holds_alternative<DecodeError>(decode_client_frame(Frame{FrameType::Records, ""})));
    EXPECT_TRUE(
        std::holds_alternative<DecodeError>(decode_client_frame(Frame{FrameType::Hello, "HTTP/1.1 GET"})));
    std::string wire;
    append_hello(wire, Hello{1});
    wire += "x"; // one byte more than a greeting
    // The stray byte is taken off again before framing and put into the payload afterwards. Left
    // on the stream it would only look like the start of another frame, and the decoder would
    // never see a greeting that is too long.
    auto frame = frames_of(wire.substr(0, wire.size() - 1), wire.size()).at(0);
    frame.payload += "x";
    EXPECT_TRUE(std::holds_alternative<DecodeError>(decode_client_frame(frame)));
}

TEST(JournalProtocol, AFrameBeyondTheLimitPoisonsTheStream) {
    // The limit of 64 is below the 100 characters of the refusal alone. The small Lost frame
    // behind it is well formed, which shows that a failed reader does not pick up again at the
    // next frame.
    FrameReader reader(64);
    std::string wire;
    append_refused(wire, Refused{VERSION, std::string(100, 'x')});
    append_lost(wire, Lost{1});
    reader.feed(std::as_bytes(std::span(wire)));
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.failed());
    EXPECT_FALSE(reader.next()); // nothing after it is believed either
    // Four zero bytes where a frame should begin must fail the reader as well, not yield an empty
    // frame or leave it waiting for more.
    const std::uint32_t zero = 0;
    FrameReader empty;
    empty.feed(std::as_bytes(std::span(&zero, 1)));
    empty.feed(std::as_bytes(std::span("\x07", 1)));
    EXPECT_FALSE(empty.next());
    EXPECT_TRUE(empty.failed());
}

} // namespace
} // namespace tessaly::platform::journal_protocol
