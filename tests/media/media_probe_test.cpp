// Media tracks read in the probe process: the same reports as in this process, and damaged files,
// dead or broken probes and a missing probe cost at most the file at hand.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/media/isolated_tracks.hpp"
#include "back_function/media/media_tracks.hpp"
#include "back_function/media/probe_protocol.hpp"
#include "back_function/sorting/file_info.hpp"
#include "platform/child_process.hpp"
#include "platform/executable.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The same list that sorting asks for, so the reports compared here are those that the records are
// built from.
const std::vector<std::string>& FIELDS = sorting::media_track_fields();

} // namespace

// Stands in the namespace of MediaTrack, outside the unnamed one, because googletest finds it by
// argument-dependent lookup. It makes a failed comparison list the fields instead of raw bytes.
void PrintTo(const MediaTrack& track, std::ostream* out) {
    *out << track.type << " {";
    for (const auto& [name, value] : track.fields)
        *out << " " << name << "=" << ::testing::PrintToString(value);
    *out << " }";
}

namespace {

std::string sample(const std::string& name) {
    return common::to_utf8(test::fixture("media/" + name));
}

// Every committed sample of the readers, damaged ones apart.
std::vector<std::string> samples() {
    std::vector<std::string> files;
    // Does not descend into subfolders, which keeps the files in "damaged" out: reading those in
    // this process might not end.
    for (const auto& e : fs::directory_iterator(test::fixture("media")))
        if (e.is_regular_file()) files.push_back(common::to_utf8(e.path()));
    // Directory order is unspecified. Sorting gives the same order in every run.
    std::sort(files.begin(), files.end());
    return files;
}

// Points the reader at the built probe before each test. The counts that tests compare run from
// zero, and a further set_probe_executable call does not reset them, as the test of the processor
// budget shows with its two timeouts. Such a test therefore needs a process in which no earlier
// test has used the probe.
class WithProbe : public ::testing::Test {
protected:
    void SetUp() override { set_probe_executable(TESSALY_MEDIA_PROBE); }
};

// --- the lines between program and probe ------------------------------------------------------

TEST(ProbeProtocol, RequestsCarryAnyPathOnOneLine) {
    // The last path gets its length, 13, because a plain literal would end at the zero byte after
    // "/nul". The third is not valid UTF-8, so it cannot travel as an ordinary JSON string.
    for (const std::string& path : std::vector<std::string>{
             "/media/clip.mkv", "/фото/視頻 ü.jpg", "/bad\xff\xfe name.mkv",
             "/with \"quotes\"\\ and\nnewline\r.mp4", std::string("/nul\0byte.mp4", 13)}) {
        const std::string line = probe_request(path, FIELDS);
        // A line end is the message boundary, so a raw one from the path would split the request
        // in two.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        const auto request = parse_probe_request(line);
        ASSERT_TRUE(request.has_value()) << line;
        EXPECT_EQ(request->path, path);
        EXPECT_EQ(request->fields, FIELDS);
    }
}

TEST(ProbeProtocol, ResponsesCarryTracksAsTheyAre) {
    const std::vector<MediaTrack> tracks = {
        {"General", {{"Format", "MPEG-4"}}},
        {"Video", {{"Width", "144"}, {"Format", "AVC"}, {"PixelAspectRatio", "1.333"}}},
        {"Audio", {{"Format", "Odd \xc3\x28 bytes\n"}}}, // not UTF-8, with a line end
        {"Menu", {}},
    };
    const std::string line = probe_response(tracks);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(parse_probe_response(line), tracks);
    // An answer without tracks is a present but empty list, which is different from a refused
    // line.
    EXPECT_EQ(parse_probe_response(probe_response({})), std::vector<MediaTrack>{});
}

TEST(ProbeProtocol, GreetingsTellTheMemoryCap) {
    EXPECT_EQ(parse_probe_greeting(probe_greeting(PROBE_MEMORY_LIMIT)), PROBE_MEMORY_LIMIT);
    // Zero is a valid greeting and means that the probe runs without a cap.
    EXPECT_EQ(parse_probe_greeting(probe_greeting(0)), 0u);
    // Among the refused ones: another protocol number, the number as text, a missing limit and a
    // negative limit.
    for (const char* line :
         {"", "hello", R"({"tracks":[]})", R"({"probe":2,"memory_limit":0})",
          R"({"probe":"1","memory_limit":0})", R"({"probe":1})", R"({"probe":1,"memory_limit":-1})"})
        EXPECT_FALSE(parse_probe_greeting(line)) << line;
}

TEST(ProbeProtocol, MalformedLinesAreRefused) {
    // Values that are not plain text travel as an object with "hex". Here "3" is half a byte and
    // "zz" has no hex digits; a bare number such as 144 is refused as well, since field values are
    // strings.
    for (const char* line :
         {"", "garbage", "[]", "{", R"({"tracks":3})", R"({"tracks":[{"type":"Video"}]})",
          R"({"tracks":[{"type":"Video","fields":[]}]})",
          R"({"tracks":[{"type":"Video","fields":{"Width":144}}]})",
          R"({"tracks":[{"type":"Video","fields":{"Width":{"hex":"3"}}}]})",
          R"({"tracks":[{"type":"Video","fields":{"Width":{"hex":"zz"}}}]})", R"({"tracks":[3]})"})
        EXPECT_FALSE(parse_probe_response(line)) << line;
    // A path has to be a string or a hex object, and the fields a list of strings.
    for (const char* line : {"", "garbage", R"({"path":"/a.mp4"})", R"({"path":3,"fields":[]})",
                             R"({"path":"/a.mp4","fields":"Width"})", R"({"path":"/a.mp4","fields":[1]})",
                             R"({"path":{"hex":"4"},"fields":[]})"})
        EXPECT_FALSE(parse_probe_request(line)) << line;
}

TEST(ProbeProtocol, TheProbeAnswersEveryLineEvenWithoutTracks) {
    const std::string none = probe_response({});
    // The other side waits for one line per request. Silence after a bad request would cost it the
    // whole deadline.
    EXPECT_EQ(answer_probe_request("garbage"), none);
    EXPECT_EQ(answer_probe_request(probe_request("/no/such/file.mp4", FIELDS)), none);
    EXPECT_EQ(parse_probe_response(answer_probe_request(probe_request(sample("clip.mkv"), FIELDS))),
              read_media_tracks(sample("clip.mkv"), FIELDS));
}

// --- the same reports as in this process ------------------------------------------------------

TEST_F(WithProbe, GivesTheTracksOfTheReaderInProcessForEverySample) {
    test::TempDir dir;
    std::vector<std::string> files = samples();
    // Names the probe must get byte for byte: not ASCII, and not UTF-8 at all.
    fs::copy_file(test::fixture("media/clip.mkv"), dir / "відео 視頻.mkv");
    files.push_back(common::to_utf8(dir / "відео 視頻.mkv"));
    fs::copy_file(test::fixture("media/anamorphic.mp4"), dir / "bad\xff\xfe.mp4");
    files.push_back(common::to_utf8(dir / "bad\xff\xfe.mp4"));

    for (const auto& file : files) {
        SCOPED_TRACE(file);
        // The reader in this process is the yardstick; the samples are whole, so it can be run on
        // them here.
        const auto in_process = read_media_tracks(file, FIELDS);
        EXPECT_EQ(read_media_tracks_isolated(file, FIELDS), in_process);
    }
    // Two empty lists would compare equal above, so this makes sure that the oddly named file
    // really gave tracks.
    EXPECT_FALSE(read_media_tracks_isolated(files.back(), FIELDS).empty());
    const auto counts = probe_counts();
    EXPECT_EQ(counts.started, 1u); // one probe served them all
    // One answer for each file in the loop and one for the extra read just above.
    EXPECT_EQ(counts.answered, files.size() + 1);
    EXPECT_EQ(counts.in_process, 0u);
    EXPECT_GT(probe_process_id(), 0);
}

TEST_F(WithProbe, RelativePathsMeanTheWorkingFolderOfTheCaller) {
    test::TempDir one, two;
    fs::copy_file(test::fixture("media/clip.mkv"), one / "video.mkv");
    fs::copy_file(test::fixture("media/anamorphic.mp4"), two / "video.mkv");
    {
        test::ScopedCwd cwd(one.path());
        // The probe starts during this call, while the first folder is the working folder.
        EXPECT_EQ(read_media_tracks_isolated("video.mkv", FIELDS),
                  read_media_tracks(sample("clip.mkv"), FIELDS));
    }
    // The probe started in the first folder; the second file is the one meant.
    test::ScopedCwd cwd(two.path());
    // The name is the same but the file is another one. A probe that resolved it against its own
    // starting folder would report clip.mkv again.
    EXPECT_EQ(read_media_tracks_isolated("video.mkv", FIELDS),
              read_media_tracks(sample("anamorphic.mp4"), FIELDS));
    EXPECT_EQ(probe_counts().started, 1u);
}

TEST(IsolatedTracks, RecordsAreTheSameWithAndWithoutTheProbe) {
    const auto files = samples();
    std::uint64_t with_tracks = 0; // the files of every media class: audio asks for its bit rate
    for (const auto& file : files)
        if (sorting::media_class(fs::path(file).extension().string()) != sorting::MediaClass::None)
            ++with_tracks;
    // Keeps the comparison from passing on a nearly empty sample folder.
    ASSERT_GE(with_tracks, 10u);

    std::vector<sorting::Record> with_probe;
    set_probe_executable(TESSALY_MEDIA_PROBE);
    for (const auto& file : files)
        with_probe.push_back(sorting::get_file_info(file));
    // Equal to the number of media files, so files without a media class were not sent to the
    // probe.
    EXPECT_EQ(probe_counts().answered, with_tracks);
    // An empty path switches the probe off, and the same calls now read in this process.
    set_probe_executable({});
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(with_probe[i], sorting::get_file_info(files[i])) << files[i];
    EXPECT_EQ(probe_counts().in_process, with_tracks);
}

// Four threads share one probe. If requests and answers were interleaved, a thread would receive
// the tracks of another thread's file.
TEST_F(WithProbe, ThreadsTakeTurnsAndEachGetsItsOwnAnswer) {
    const auto files = samples();
    std::vector<std::vector<MediaTrack>> expected;
    // Worked out before the threads start, so they share the list for reading and need no lock.
    for (const auto& f : files)
        expected.push_back(read_media_tracks(f, FIELDS));
    std::vector<std::future<int>> workers;
    // Thread t starts at file t and wraps around by the modulo: with 10 files thread 3 reads 3 to
    // 9, then 0 to 2. The threads thus ask for different files at the same time.
    for (int t = 0; t < 4; ++t)
        workers.push_back(std::async(std::launch::async, [&, t] {
            // Mismatches are counted and handed back through the future, so the checks themselves
            // stay in the main thread.
            int wrong = 0;
            for (int round = 0; round < 3; ++round)
                for (std::size_t i = static_cast<std::size_t>(t); i < files.size() + t; ++i) {
                    const auto k = i % files.size();
                    if (read_media_tracks_isolated(files[k], FIELDS) != expected[k]) ++wrong;
                }
            return wrong;
        }));
    for (auto& w : workers)
        EXPECT_EQ(w.get(), 0);
    // Contention must not lead to a second probe.
    EXPECT_EQ(probe_counts().started, 1u);
}

// --- damaged files ------------------------------------------------------------------------------

struct DamagedCase {
    const char* file;
    bool runs_past_deadline; // else the probe may also answer by itself, its memory cap reached
};

class DamagedFile : public ::testing::TestWithParam<DamagedCase> {};

// Runs a file that the library cannot cope with through the whole path from get_file_info to the
// probe, then a good file. The second half matters as much as the first: the failure must not
// spill over.
TEST_P(DamagedFile, EndsWithItsMediaKeysAbsentAndTheNextFileReadsNormally) {
    set_probe_executable(TESSALY_MEDIA_PROBE);
    // A short budget keeps the test quick, since two of the cases use it up in full.
    set_probe_deadline(3s);
    test::TempDir dir;
    const fs::path copy = dir.path() / fs::path(GetParam().file).filename();
    fs::copy_file(test::fixture(std::string("media/damaged/") + GetParam().file), copy);

    const auto record = sorting::get_file_info(common::to_utf8(copy));
    ASSERT_EQ(record.size(), 17u); // nine basic keys and eight video keys
    for (const char* key : {"Length (min)", "Bitrate (kbps)", "Framerate", "Resolution", "Aspect Ratio",
                            "Codec", "Audio Codec", "Channels"}) {
        ASSERT_TRUE(record.contains(key)) << key;
        EXPECT_TRUE(record[key].is_null()) << key;
    }
    // The memory case is left out because it can end either way: by an answer once the cap is
    // reached or by the deadline.
    if (GetParam().runs_past_deadline) {
        EXPECT_EQ(probe_counts().timed_out, 1u);
        EXPECT_EQ(probe_process_id(), 0); // ended
    }

    const auto next = sorting::get_file_info(sample("clip.mkv"));
    EXPECT_EQ(next["Codec"], "AVC");
    EXPECT_EQ(next["Audio Codec"], "Vorbis");
    EXPECT_EQ(next["Resolution"], "160x90");
    const auto counts = probe_counts();
    // The damaged file was not tried again in this process, where nothing could have stopped the
    // parser.
    EXPECT_EQ(counts.in_process, 0u);
    if (GetParam().runs_past_deadline) {
        EXPECT_EQ(counts.started, 2u); // a new probe after the old one was ended
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, DamagedFile,
                         ::testing::Values(DamagedCase{"endless_parse.mp4", true},
                                           DamagedCase{"slow_parse.mkv", true},
                                           DamagedCase{"runaway_memory.mp4", false}),
                         [](const auto& info) {
                             // Googletest accepts letters, digits and underscores in a case name,
                             // so the dot is replaced.
                             std::string n = info.param.file;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

// TIFF headers whose directory chain loops, under names of every class: the library never ends
// on them, so they cost the probe its budget and no more.
struct LoopCase {
    // The file to copy; its content stays the same whatever the copy is called.
    const char* fixture;
    // The name of the copy. Its extension decides the media class and with it the expected keys.
    const char* name;
    std::vector<const char*> keys;
};

class LoopingFile : public ::testing::TestWithParam<LoopCase> {};

// Shows that one damaged content is handled alike as image, audio and video. No deadline is set
// here, so the default budget applies.
TEST_P(LoopingFile, GetsItsBasicKeysAndOneNoteWithinTheBudget) {
    set_probe_executable(TESSALY_MEDIA_PROBE);
    test::TempDir dir;
    const fs::path copy = dir.path() / GetParam().name;
    fs::copy_file(test::fixture(std::string("media/damaged/") + GetParam().fixture), copy);
    const std::string path = common::to_utf8(copy);

    // Started before the read so that the note is caught, and limited to this test's output.
    common::ConsoleCapture console;
    const auto record = sorting::get_file_info(path);
    // The media keys are added to nine basic ones: 16 for an image, 15 for audio and 17 for video.
    ASSERT_EQ(record.size(), 9 + GetParam().keys.size());
    for (const char* key : GetParam().keys) {
        ASSERT_TRUE(record.contains(key)) << key;
        EXPECT_TRUE(record[key].is_null()) << key;
    }
    // The exact text is compared, so a second note for the same file would fail here.
    EXPECT_EQ(console.err(), path + ": media facts not read: the file looks damaged\n");
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(probe_counts().timed_out, 1u);

    const auto next = sorting::get_file_info(sample("alpha_be.tif"));
    EXPECT_EQ(next["Resolution"], "16x16");
    // The probe that ran over its budget was ended, and the good file started a new one.
    EXPECT_EQ(probe_counts().started, 2u);
}

// This list and the two below stand before the instantiation, because its cases copy them.
const std::vector<const char*> IMAGE = {"Resolution",  "Aspect Ratio", "Bit Depth",    "Color Space",
                                        "Compression", "GPS Latitude", "GPS Longitude"};
const std::vector<const char*> AUDIO = {"Length (min)", "Bitrate (kbps)", "Sample rate (Hz)",
                                        "Channels",     "Mode",           "Bit Depth"};
const std::vector<const char*> VIDEO = {"Length (min)", "Bitrate (kbps)", "Framerate",   "Resolution",
                                        "Aspect Ratio", "Codec",          "Audio Codec", "Channels"};

INSTANTIATE_TEST_SUITE_P(Samples, LoopingFile,
                         ::testing::Values(LoopCase{"loop_ifd_22.tif", "loop22.tif", IMAGE},
                                           LoopCase{"loop_ifd_22.tif", "loop22.jpg", IMAGE},
                                           LoopCase{"loop_ifd_22.tif", "loop22.heic", IMAGE},
                                           LoopCase{"loop_ifd_34.tif", "loop34.tif", IMAGE},
                                           LoopCase{"loop_ifd_34.tif", "loop34.mp3", AUDIO},
                                           LoopCase{"loop_ifd_34.tif", "loop34.mp4", VIDEO}),
                         [](const auto& info) {
                             // Named after the copy and not the fixture: a fixture serves three
                             // cases, and googletest refuses duplicate names.
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

TEST_F(WithProbe, ATiffIsReadByItsNameWhateverLettersTheNameHas) {
    test::TempDir dir;
    // The second name has accented and Chinese letters in UTF-8 and an extension in capitals.
    for (const char* name : {"plain.tif", "caf\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f.TIFF"}) {
        SCOPED_TRACE(name);
        const fs::path copy = dir.path() / name;
        fs::copy_file(test::fixture("media/alpha_le.tif"), copy);
        const auto tracks = read_media_tracks_isolated(common::to_utf8(copy), FIELDS);
        const auto image =
            std::find_if(tracks.begin(), tracks.end(), [](const auto& t) { return t.type == "Image"; });
        // Must hold before the iterator is used below.
        ASSERT_NE(image, tracks.end());
        EXPECT_EQ(image->get("Width"), "16");
        EXPECT_EQ(image->get("Height"), "16");
    }
}

// The budget is the probe's processor time: a probe that works past it is ended long before the
// wall limit, and one that only waits is ended at the wall limit.
TEST(Probe, TheBudgetIsProcessorTimeAndTheWallLimitEndsAProbeThatWaits) {
    test::TempDir dir;
    const auto script = [&](const char* name, const char* body) {
        const fs::path program = dir.write(
            name, std::string("#!/bin/sh\necho '{\"probe\":1,\"memory_limit\":0}'\n") + body + "\n");
        // A file without the execute bit could not be started. The check is an EXPECT because an
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(::chmod(program.c_str(), 0755), 0);
        return program;
    };
    // Takes the request and then spins, so it uses up processor time at full speed.
    set_probe_executable(script("busy.sh", "read -r l; while :; do :; done"));
    // The first value is the processor budget, the second the wall limit. They lie far apart so
    // that the elapsed time shows which one acted.
    set_probe_deadline(300ms, 60s);
    const auto start = std::chrono::steady_clock::now();
    bool over = false;
    EXPECT_TRUE(read_media_tracks_isolated(sample("clip.mkv"), FIELDS, &over).empty());
    EXPECT_TRUE(over);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50s); // the budget ended it, not the wall limit

    // Swallows the requests and sleeps in between, so it uses almost no processor time and 300 ms
    // of budget would hardly run out.
    set_probe_executable(script("idle.sh", "cat >/dev/null"));
    set_probe_deadline(300ms, 1s);
    // Cleared so that the value from the busy probe cannot pass for the result of this one.
    over = false;
    EXPECT_TRUE(read_media_tracks_isolated(sample("clip.mkv"), FIELDS, &over).empty());
    EXPECT_TRUE(over);
    // One for each script: the count carries on across the change of executable.
    EXPECT_EQ(probe_counts().timed_out, 2u);
}

// Over the budget, a file is taken for damaged as a whole: no other reader is tried on it, so its
// EXIF place stays absent even where the EXIF reader could have had it.
TEST(Probe, AFileOverItsBudgetKeepsOnlyItsBasicKeys) {
    test::TempDir dir;
    const fs::path program = dir.write(
        "busy.sh", "#!/bin/sh\necho '{\"probe\":1,\"memory_limit\":0}'\nread -r l; while :; do :; done\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    set_probe_executable(program);
    // The budget of 200 ms is what ends the spinning script; 30 s is just the upper bound.
    set_probe_deadline(200ms, 30s);
    common::ConsoleCapture console;
    const std::string photo = sample("photo_gps.jpg");
    const auto record = sorting::get_file_info(photo);
    // Nine basic keys and seven image keys. The keys stay in the record, with null values.
    ASSERT_EQ(record.size(), 16u);
    EXPECT_TRUE(record["GPS Latitude"].is_null());
    EXPECT_TRUE(record["Resolution"].is_null());
    EXPECT_EQ(console.err(), photo + ": media facts not read: the file looks damaged\n");
}

TEST(Probe, AnAllocationFailureGivesAnEmptyAnswerAndTheProbeGoesOn) {
    // Talks to the probe directly instead of through read_media_tracks_isolated, which could start
    // a new process unnoticed. The small cap makes the allocation fail soon.
    auto probe = platform::spawn_child(TESSALY_MEDIA_PROBE, {"--memory-limit-mib=256"});
    ASSERT_NE(probe, nullptr);
    std::string line;
    // The greeting comes before any request, so it has to be read first or it would be taken for
    // an answer.
    ASSERT_EQ(probe->read_line(line, 30s), platform::ReadResult::Line);
    const auto cap = parse_probe_greeting(line);
    ASSERT_TRUE(cap.has_value()) << line;
    if (*cap == 0) GTEST_SKIP() << "no memory cap in this build";
    // 256 MiB in bytes: 256 times 1048576 is 268435456.
    EXPECT_EQ(*cap, std::uint64_t{256} << 20);

    ASSERT_TRUE(probe->write_line(probe_request(sample("damaged/runaway_memory.mp4"), FIELDS), 30s));
    // Waits longer than elsewhere, because the parser first has to fill the memory up to the cap.
    ASSERT_EQ(probe->read_line(line, 120s), platform::ReadResult::Line);
    // The library gives up on the file and reports at most its container.
    const auto answer = parse_probe_response(line);
    ASSERT_TRUE(answer.has_value()) << line;
    for (const auto& track : *answer)
        EXPECT_EQ(track.type, "General");
    // The same process reads the next file.
    ASSERT_TRUE(probe->write_line(probe_request(sample("clip.mkv"), FIELDS), 30s));
    // The object still holds the same child, so an answer here proves that it survived the failed
    // file.
    ASSERT_EQ(probe->read_line(line, 30s), platform::ReadResult::Line);
    EXPECT_EQ(parse_probe_response(line), read_media_tracks(sample("clip.mkv"), FIELDS));
}

TEST(Probe, RefusesUnknownArguments) {
    auto probe = platform::spawn_child(TESSALY_MEDIA_PROBE, {"--memory-limit-mib=lots"});
    ASSERT_NE(probe, nullptr);
    std::string line;
    // The value is not a number, so the probe ends before it greets and the first read finds the
    // stream closed.
    EXPECT_EQ(probe->read_line(line, 30s), platform::ReadResult::Closed);
}

// --- missing, dead and broken probes ------------------------------------------------------------

TEST(IsolatedTracks, WithoutAProbeFilesAreReadInProcess) {
    // Checks the default, so it has to come before the first set_probe_executable call.
    EXPECT_EQ(probe_executable(), platform::executable_dir() / "tessaly-media-probe");
    test::TempDir dir;
    // Two ways to have no probe: a path where no file exists, and an empty path.
    for (const fs::path& program : {fs::path(dir / "no-such-probe"), fs::path()}) {
        set_probe_executable(program);
        EXPECT_EQ(probe_executable(), program);
        EXPECT_EQ(read_media_tracks_isolated(sample("anamorphic.mp4"), FIELDS),
                  read_media_tracks(sample("anamorphic.mp4"), FIELDS));
        EXPECT_FALSE(read_media_tracks_isolated(sample("picture.png"), FIELDS).empty());
    }
    const auto counts = probe_counts();
    // Two settings with two isolated reads each. The direct calls of read_media_tracks are not
    // counted.
    EXPECT_EQ(counts.in_process, 4u);
    EXPECT_EQ(counts.started, 0u);
    EXPECT_EQ(probe_process_id(), 0);
}

// A process as /proc shows it: its state letter ('Z' once dead and not yet reaped) and the
// processor time it has used, in clock ticks.
struct ProcessStat {
    // Stays '?' when the process cannot be read.
    char state = '?';
    long ticks = 0;
};

// Gives the defaults when the process is gone or the text is too short, so callers can poll
// without a check of their own.
ProcessStat stat_of(std::int64_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the program name in brackets and may itself hold spaces or brackets, so
    // the split starts after the last closing one.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(text.substr(close + 1));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields),
                               std::istream_iterator<std::string>()};
    // With pid and name cut off, the state, field 3 of the file, is f[0], and fields 14 and 15 are
    // f[11] and f[12]. That takes at least 13 parts.
    if (f.size() < 13) return {};
    return {f[0][0], std::stol(f[11]) + std::stol(f[12])}; // state, utime + stime
}

TEST_F(WithProbe, AProbeKilledInTheMiddleOfAFileCostsOnlyThatFile) {
    set_probe_deadline(120s); // the kill, not the deadline, must end the read
    // Starts the probe and shows that it works, so its process id is known before the slow file is
    // sent.
    ASSERT_FALSE(read_media_tracks_isolated(sample("clip.mkv"), FIELDS).empty());
    const auto first = probe_process_id();
    ASSERT_GT(first, 0);

    // The read blocks until the probe answers or ends, so it needs a thread of its own while this
    // one watches and kills.
    auto reading = std::async(std::launch::async, [] {
        return read_media_tracks_isolated(sample("damaged/endless_parse.mp4"), FIELDS);
    });
    // Busy with the file: a tenth of a second of processor time beyond what the first file took.
    const long idle = stat_of(first).ticks;
    // At 100 ticks a second this is 10 ticks. The lower bound of 1 keeps the target above the idle
    // value on a system with a coarse clock.
    const long busy = idle + std::max(1L, ::sysconf(_SC_CLK_TCK) / 10);
    // Polls for about 30 s at most. Progress is measured in processor time, because a fixed sleep
    // could kill the probe before it had taken up the file.
    for (int i = 0; i < 3000 && stat_of(first).ticks < busy; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(stat_of(first).ticks, busy) << "the probe never took up the file";
    ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
    // The file is given up, not read again in this process, where it would hold up the test
    // without end.
    EXPECT_TRUE(reading.get().empty());
    const auto counts = probe_counts();
    EXPECT_EQ(counts.died, 1u);
    // Shows that the kill ended the read, not the budget.
    EXPECT_EQ(counts.timed_out, 0u);
    EXPECT_EQ(probe_process_id(), 0);

    // A replacement is started on demand by the next read.
    EXPECT_EQ(read_media_tracks_isolated(sample("clip.mkv"), FIELDS),
              read_media_tracks(sample("clip.mkv"), FIELDS));
    EXPECT_NE(probe_process_id(), first);
    EXPECT_EQ(probe_counts().started, 2u);
}

TEST_F(WithProbe, AProbeKilledWhileIdleIsReplacedWithoutLosingTheNextFile) {
    ASSERT_FALSE(read_media_tracks_isolated(sample("clip.mkv"), FIELDS).empty());
    const auto first = probe_process_id();
    ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
    // Dead before the next request goes out.
    for (int i = 0; i < 1000 && stat_of(first).state != 'Z'; ++i)
        std::this_thread::sleep_for(10ms);
    // 'Z' means dead but not yet reaped by this process. Going on earlier could let the request
    // reach a probe that is still dying, which is the case of the test above.
    ASSERT_EQ(stat_of(first).state, 'Z');
    EXPECT_EQ(read_media_tracks_isolated(sample("anamorphic.mp4"), FIELDS),
              read_media_tracks(sample("anamorphic.mp4"), FIELDS));
    const auto counts = probe_counts();
    EXPECT_EQ(counts.started, 2u);
    // No file was in work when the probe was killed, so none was lost and the death is not counted
    // here.
    EXPECT_EQ(counts.died, 0u);
    EXPECT_NE(probe_process_id(), first);
}

// A shell script that plays a faulty probe, with the outcome expected for the file.
struct BrokenProbeCase {
    const char* name;
    const char* script;
    bool read_in_process; // the probe never started, so this process reads the file
};

class BrokenProbe : public ::testing::TestWithParam<BrokenProbeCase> {};

// A fault before a valid greeting means that there is no usable probe, so the file is read in this
// process. A fault after it may have been caused by the file, so the file is given up with no
// tracks.
TEST_P(BrokenProbe, CostsNoMoreThanTheFileAtHand) {
    test::TempDir dir;
    const fs::path program = dir.write("probe.sh", std::string("#!/bin/sh\n") + GetParam().script + "\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    set_probe_executable(program);
    // Bounds the scripts that stay silent; "cat" uses next to no processor time, so for it the
    // wall limit counts.
    set_probe_deadline(2s, 2s);
    const auto expected = read_media_tracks(sample("clip.mkv"), FIELDS);
    // The second round shows that the first failure leaves the reader in working order.
    for (int i = 0; i < 2; ++i) {
        const auto tracks = read_media_tracks_isolated(sample("clip.mkv"), FIELDS);
        if (GetParam().read_in_process) {
            EXPECT_EQ(tracks, expected);
        } else {
            EXPECT_TRUE(tracks.empty());
        }
    }
    const auto counts = probe_counts();
    if (GetParam().read_in_process) {
        // A process that did not greet properly does not count as started, even though the script
        // did run.
        EXPECT_EQ(counts.started, 0u);
        EXPECT_EQ(counts.in_process, 2u);
    } else {
        EXPECT_EQ(counts.started, 2u); // each bad answer ends the probe; the next file gets a new one
        EXPECT_EQ(counts.in_process, 0u);
    }
}

// Pasted in front of a script by literal concatenation; the closing "; " separates it from the
// commands that follow.
#define GREETING "echo '{\"probe\":1,\"memory_limit\":0}'; "
// The first three scripts fail before a valid greeting and lead to a read in this process. The
// last three greet properly and fail on the request: by a wrong answer, by ending, and by silence.
INSTANTIATE_TEST_SUITE_P(
    Scripts, BrokenProbe,
    ::testing::Values(BrokenProbeCase{"EndsAtOnce", "exit 0", true},
                      BrokenProbeCase{"GreetsWrongly", "echo hello; cat >/dev/null", true},
                      BrokenProbeCase{"NeverGreets", "cat >/dev/null", true},
                      BrokenProbeCase{"AnswersGarbage", GREETING "while read -r l; do echo garbage; done",
                                      false},
                      BrokenProbeCase{"EndsOnTheFirstRequest", GREETING "read -r l; exit 0", false},
                      BrokenProbeCase{"NeverAnswers", GREETING "cat >/dev/null", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessaly::media
