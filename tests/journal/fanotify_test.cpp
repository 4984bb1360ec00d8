// The Linux journal's pieces that need no kernel: event translation and volume discovery.
#include "platform/linux/fanotify_records.hpp"
#include "platform/linux/mountinfo.hpp"

#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <linux/fanotify.h>

#include <gtest/gtest.h>

#include "back_function/journal/usn_format.hpp"

namespace tessaly::platform::linux_journal {
namespace {
using journal::parse_usn_record;
using journal::UsnRecord;
namespace R = journal::reason;

// One information record to append to an event: its kind, the raw bytes of the file handle, and a
// name.
struct Info {
    std::uint8_t type;
    std::vector<unsigned char> handle;
    std::string name; // for the *_NAME kinds
};

// One fanotify event as the kernel writes it with FAN_REPORT_DFID_NAME_TARGET.
std::vector<std::byte> event(std::uint64_t mask, const std::vector<Info>& infos) {
    std::vector<std::byte> body;
    for (const auto& info : infos) {
        // The FID kind carries a handle alone; the other kinds used here have a name with its
        // closing zero after the handle.
        const bool named = info.type != FAN_EVENT_INFO_TYPE_FID;
        // Adds up the 4-byte header, 8 bytes of file system id, 8 bytes for the handle's length
        // and type, the handle, and the name with its zero. For "a.txt" and an 8-byte handle this
        // is 4 + 8 + 8 + 8 + 6 = 34.
        std::size_t len = sizeof(fanotify_event_info_header) + 8 + 8 + info.handle.size() +
                          (named ? info.name.size() + 1 : 0);
        // Rounds up to a multiple of four, so 34 becomes 36. The header stores the padded length,
        // which is what leads a reader to the next record.
        len = (len + 3) / 4 * 4;
        // The bytes start as zero, so the file system id and the padding need no writing of their
        // own.
        std::vector<std::byte> rec(len);
        fanotify_event_info_header hdr{info.type, 0, static_cast<std::uint16_t>(len)};
        std::memcpy(rec.data(), &hdr, sizeof hdr);
        const std::uint32_t bytes = static_cast<std::uint32_t>(info.handle.size());
        // The handle type has to match the 1 passed to id_for in the checks below, because the
        // type is part of what identifies a handle.
        const std::int32_t type = 1;
        // Offset 12 is just behind the header and the file system id. The handle's length stands
        // there, its type at 16 and its bytes from 20 on.
        std::memcpy(rec.data() + 12, &bytes, 4);
        std::memcpy(rec.data() + 16, &type, 4);
        std::memcpy(rec.data() + 20, info.handle.data(), info.handle.size());
        if (named) std::memcpy(rec.data() + 20 + info.handle.size(), info.name.c_str(), info.name.size() + 1);
        body.insert(body.end(), rec.begin(), rec.end());
    }
    fanotify_event_metadata meta{};
    // The event length covers the metadata and the records behind it. A reader steps from one
    // event to the next by this value, which matters where two events are joined in one buffer.
    meta.event_len = static_cast<std::uint32_t>(sizeof meta + body.size());
    meta.vers = FANOTIFY_METADATA_VERSION;
    meta.metadata_len = sizeof meta;
    meta.mask = mask;
    // By default an event carries no descriptor; the descriptor test below writes its own numbers
    // over this field.
    meta.fd = FAN_NOFD;
    meta.pid = 1;
    std::vector<std::byte> out(sizeof meta + body.size());
    std::memcpy(out.data(), &meta, sizeof meta);
    // The data pointer of an empty vector may be null, which memcpy must not be given, so an event
    // without records skips the copy.
    if (!body.empty()) std::memcpy(out.data() + sizeof meta, body.data(), body.size());
    return out;
}

// Handles for two folders and one file. They live at namespace scope because the expected records
// keep pointers to them, and they differ in their bytes, so the table must give them different
// ids.
const std::vector<unsigned char> DIR_A{1, 0, 0, 0, 9, 9, 9, 9}, DIR_B{2, 0, 0, 0, 9, 9, 9, 9},
    FILE_X{3, 0, 0, 0, 7, 7, 7, 7};

// Walks the output by the length each parsed record reports. It stops at the first place that
// yields no record, so damaged output shows up as a lower count in the tests.
std::vector<UsnRecord> records_of(std::span<const std::byte> out) {
    std::vector<UsnRecord> records;
    std::size_t offset = 0;
    while (offset < out.size()) {
        auto [r, len] = parse_usn_record(out, offset);
        if (!r) break;
        records.push_back(*r);
        offset += len;
    }
    return records;
}

// What one output record must hold. The parent is given as a handle, since its number is not known
// until the table has assigned one.
struct Expect {
    std::uint32_t reason;
    std::string name;
    const std::vector<unsigned char>* parent;
};
// One event and the records it must turn into, in order. The attributes apply to each of those
// records; the file cases keep the default and the folder case sets its own.
struct TranslateCase {
    const char* label;
    std::uint64_t mask;
    std::vector<Info> infos;
    std::vector<Expect> records;
    std::uint32_t attributes = 0x20;
};
class Translate : public ::testing::TestWithParam<TranslateCase> {};

TEST_P(Translate, EachEventKindGivesItsRecords) {
    const auto& c = GetParam();
    HandleTable handles;
    const auto raw = event(c.mask, c.infos);
    std::vector<std::byte> out(4096);
    // Starts above zero so that the last check can tell advancing the caller's counter from
    // setting it: it must end at 8 plus the bytes written.
    std::uint64_t usn = 8;
    const auto t = translate_fanotify_events(raw, handles, usn, 133'000'000'000'000'000ull, out);
    EXPECT_EQ(t.consumed, raw.size());
    EXPECT_FALSE(t.overflow);
    // Only the written part is parsed; the rest of the 4096 bytes is unused space.
    const auto records = records_of(std::span(out).first(t.written));
    ASSERT_EQ(records.size(), c.records.size());
    // Looked up after the translation in the same table. The ids are stable, so this returns the
    // number the translation gave to the file, and the records must carry it.
    const auto file_id = handles.id_for(1, FILE_X);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].reason, c.records[i].reason) << i;
        EXPECT_EQ(records[i].filename, c.records[i].name) << i;
        EXPECT_EQ(records[i].parent_ref, handles.id_for(1, *c.records[i].parent)) << i;
        EXPECT_EQ(records[i].file_ref, file_id) << i;
        EXPECT_EQ(records[i].attributes, c.attributes) << i;
        EXPECT_EQ(records[i].timestamp, 133'000'000'000'000'000ull);
    }
    EXPECT_EQ(usn, 8 + t.written);
}

// A rename arrives as one event with an old and a new name and gives two records, each with its
// own parent folder. A merged event with both the create and the delete bit also gives two, the
// creation first, so a short-lived file is not seen as deleted before it existed. The labels
// become test names, for which gtest accepts letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Events, Translate,
    ::testing::Values(TranslateCase{"create",
                                    FAN_CREATE,
                                    {{FAN_EVENT_INFO_TYPE_DFID_NAME, DIR_A, "a.txt"},
                                     {FAN_EVENT_INFO_TYPE_FID, FILE_X, ""}},
                                    {{R::FILE_CREATE_FLAG | R::CLOSE_FLAG, "a.txt", &DIR_A}}},
                      TranslateCase{"folder_create",
                                    FAN_CREATE | FAN_ONDIR,
                                    {{FAN_EVENT_INFO_TYPE_DFID_NAME, DIR_A, "Photos"},
                                     {FAN_EVENT_INFO_TYPE_FID, FILE_X, ""}},
                                    {{R::FILE_CREATE_FLAG | R::CLOSE_FLAG, "Photos", &DIR_A}},
                                    0x10},
                      TranslateCase{"delete",
                                    FAN_DELETE,
                                    {{FAN_EVENT_INFO_TYPE_DFID_NAME, DIR_A, "a.txt"},
                                     {FAN_EVENT_INFO_TYPE_FID, FILE_X, ""}},
                                    {{R::FILE_DELETE_FLAG | R::CLOSE_FLAG, "a.txt", &DIR_A}}},
                      TranslateCase{"rename",
                                    FAN_RENAME,
                                    {{FAN_EVENT_INFO_TYPE_OLD_DFID_NAME, DIR_A, "a.txt"},
                                     {FAN_EVENT_INFO_TYPE_NEW_DFID_NAME, DIR_B, "звіт.txt"},
                                     {FAN_EVENT_INFO_TYPE_FID, FILE_X, ""}},
                                    {{R::RENAME_OLD_NAME_FLAG, "a.txt", &DIR_A},
                                     {R::RENAME_NEW_NAME_FLAG, "звіт.txt", &DIR_B}}},
                      TranslateCase{"merged_create_and_delete",
                                    FAN_CREATE | FAN_DELETE,
                                    {{FAN_EVENT_INFO_TYPE_DFID_NAME, DIR_A, "tmp1"},
                                     {FAN_EVENT_INFO_TYPE_FID, FILE_X, ""}},
                                    {{R::FILE_CREATE_FLAG | R::CLOSE_FLAG, "tmp1", &DIR_A},
                                     {R::FILE_DELETE_FLAG | R::CLOSE_FLAG, "tmp1", &DIR_A}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Translate, AnOverflowIsReported) {
    // Built by hand because an overflow event is bare metadata: it concerns the queue, not a file,
    // so there is no handle or name to attach.
    fanotify_event_metadata meta{};
    meta.event_len = sizeof meta;
    meta.vers = FANOTIFY_METADATA_VERSION;
    meta.metadata_len = sizeof meta;
    meta.mask = FAN_Q_OVERFLOW;
    meta.fd = FAN_NOFD;
    std::vector<std::byte> raw(sizeof meta);
    std::memcpy(raw.data(), &meta, sizeof meta);
    HandleTable handles;
    std::vector<std::byte> out(4096);
    std::uint64_t usn = 8;
    EXPECT_TRUE(translate_fanotify_events(raw, handles, usn, 0, out).overflow);
}

TEST(Translate, StopsBeforeAnEventThatDoesNotFitAndKeepsItForLater) {
    auto raw = event(FAN_CREATE, {{FAN_EVENT_INFO_TYPE_DFID_NAME, DIR_A, "first.txt"},
                                  {FAN_EVENT_INFO_TYPE_FID, FILE_X, ""}});
    const std::size_t first = raw.size();
    auto second = event(FAN_CREATE, {{FAN_EVENT_INFO_TYPE_DFID_NAME, DIR_A, "second.txt"},
                                     {FAN_EVENT_INFO_TYPE_FID, FILE_X, ""}});
    raw.resize(first + second.size());
    // Places the second event directly behind the first, as one read from the kernel can return
    // several events in a row.
    std::memcpy(raw.data() + first, second.data(), second.size());
    HandleTable handles;
    std::vector<std::byte> out(100); // room for one record of 80 bytes
    std::uint64_t usn = 8;
    auto t = translate_fanotify_events(raw, handles, usn, 0, out);
    // After the first record 20 of the 100 bytes are left, too few for the second. consumed
    // therefore ends at the first event, and the caller can pass the remainder again.
    EXPECT_EQ(t.consumed, first);
    EXPECT_EQ(records_of(std::span(out).first(t.written)).at(0).filename, "first.txt");
    // Continues at the first unconsumed byte with the same table and counter. The output buffer is
    // used from its start again, so the first record must have been read before this call.
    t = translate_fanotify_events(std::span(raw).subspan(first), handles, usn, 0, out);
    EXPECT_EQ(t.consumed, second.size());
    EXPECT_EQ(records_of(std::span(out).first(t.written)).at(0).filename, "second.txt");
}

TEST(Translate, HandsBackTheDescriptorsOfConsumedEventsOnlyAndClosesNothing) {
    auto raw = event(FAN_CREATE, {{FAN_EVENT_INFO_TYPE_DFID_NAME, DIR_A, "first.txt"}});
    const std::size_t first = raw.size();
    auto second = event(FAN_CREATE, {{FAN_EVENT_INFO_TYPE_DFID_NAME, DIR_A, "second.txt"}});
    raw.insert(raw.end(), second.begin(), second.end());
    // Descriptors 1 and 2 stand for ones the kernel handed over: closing them here would close the
    // test's own standard streams.
    const auto set_fd = [&raw](std::size_t at, std::int32_t fd) {
        std::memcpy(raw.data() + at + offsetof(fanotify_event_metadata, fd), &fd, sizeof fd);
    };
    set_fd(0, 1);
    set_fd(first, 2);
    HandleTable handles;
    std::vector<std::byte> out(100); // room for the first event's record only
    std::uint64_t usn = 8;
    const auto t = translate_fanotify_events(raw, handles, usn, 0, out);
    EXPECT_EQ(t.consumed, first);
    // Descriptors of consumed events pass to the caller, who then has to close them. Returning 2
    // as well would hand it over twice, once now and once when the second event is translated.
    EXPECT_EQ(t.descriptors, std::vector<int>{1})
        << "the second event is left for later, with its descriptor";
    // F_GETFD returns -1 for a descriptor that is not open, so these two checks show that both
    // survived the translation.
    EXPECT_NE(::fcntl(1, F_GETFD), -1);
    EXPECT_NE(::fcntl(2, F_GETFD), -1);
}

TEST(HandleTable, KeepsNumbersStableAndForgetsTheOldestGeneration) {
    // A generation holds two handles, small enough that a few lookups push older ones out.
    HandleTable table(2);
    const unsigned char a[] = {1}, b[] = {2}, c[] = {3}, d[] = {4};
    const auto ia = table.id_for(1, a), ib = table.id_for(1, b);
    EXPECT_NE(ia, ib);
    EXPECT_EQ(table.id_for(1, a), ia);
    EXPECT_NE(table.id_for(2, a), ia);  // the handle type is part of the handle
    const auto ic = table.id_for(1, c); // the first generation is now the older one
    EXPECT_EQ(table.id_for(1, a), ia);  // still known, carried over
    // These lookups fill further generations. b has not been asked for since its first lookup and
    // is forgotten, while c is asked for again and a was carried over by its repeated lookup.
    table.id_for(1, d);
    table.id_for(1, c);
    EXPECT_TRUE(table.handle_for(ic).has_value());
    EXPECT_FALSE(table.handle_for(ib).has_value());
    const auto key = table.handle_for(ia);
    ASSERT_TRUE(key);
    // The stored key is longer than the handle: four bytes stand in front, and the single byte of
    // a follows at index 4, which makes five.
    EXPECT_EQ(key->size(), 5u);
    EXPECT_EQ(static_cast<unsigned char>((*key)[4]), 1);
}

// Covers the cases the parser must tell apart: lines with and without the optional shared field
// before the dash, a space written as \040, a folder of the root file system mounted again under
// /srv/shared, one btrfs mounted twice, a network mount, and a last line that is not valid. The
// backslash is doubled so that the parser receives the escape itself.
constexpr const char* RECORDED_MOUNTINFO =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "23 28 0:22 / /sys rw,relatime - sysfs sysfs rw\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
    "30 28 0:27 / /tmp rw,nosuid shared:5 - tmpfs tmpfs rw,size=4096k\n"
    "31 28 254:0 /home/shared /srv/shared rw,relatime - ext4 /dev/vda rw\n"
    "32 28 8:1 / /boot/efi rw,relatime shared:7 - vfat /dev/sda1 rw,fmask=0022\n"
    "33 28 0:40 / /mnt/my\\040data rw,relatime shared:9 - btrfs /dev/sdb2 rw,space_cache\n"
    "34 28 0:40 / /mnt/again rw,relatime - btrfs /dev/sdb2 rw\n"
    "35 28 0:45 / /mnt/net rw - nfs4 server:/export rw\n"
    "broken line\n";

TEST(Mountinfo, ParsesTheFieldsAndUndoesTheEscapes) {
    const auto entries = parse_mountinfo(RECORDED_MOUNTINFO);
    // Ten lines give nine entries: the broken one is skipped and does not end the parsing.
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[2].mount_point, "/");
    EXPECT_EQ(entries[2].fs_type, "ext4");
    EXPECT_EQ(entries[2].source, "/dev/vda");
    EXPECT_EQ(entries[2].device_number, "254:0");
    // A root other than "/" marks a mount that shows just a folder of its file system, here
    // /home/shared on the device that also holds "/".
    EXPECT_EQ(entries[4].root, "/home/shared");
    EXPECT_EQ(entries[6].mount_point, "/mnt/my data");
}

TEST(Mountinfo, ListsEachLocalFileSystemOnce) {
    const auto partitions = partitions_from_mountinfo(RECORDED_MOUNTINFO);
    // Of the nine entries, proc, sysfs, tmpfs and nfs4 drop out, and /srv/shared and /mnt/again
    // repeat file systems already listed, which leaves three. The first mount point in the text
    // stands for the file system.
    ASSERT_EQ(partitions.size(), 3u);
    EXPECT_EQ(partitions[0].device, "/");
    EXPECT_TRUE(partitions[0].journal_capable);
    EXPECT_EQ(partitions[1].device, "/boot/efi");
    EXPECT_EQ(partitions[1].fs_type, "vfat");
    // vfat is a local file system and stays in the list, but it is marked as unable to provide a
    // journal, unlike ext4 and btrfs.
    EXPECT_FALSE(partitions[1].journal_capable);
    EXPECT_EQ(partitions[2].device, "/mnt/my data");
    EXPECT_TRUE(partitions[2].journal_capable);
}

} // namespace
} // namespace tessaly::platform::linux_journal
