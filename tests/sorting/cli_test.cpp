/*
 * Runs the built tessaly-cli as a separate process and checks what a caller sees: the exit code,
 * both output streams and the files afterwards. Each test builds a temporary folder, from fixtures
 * or files written on the spot, and for sorting stores a profile there before the program is
 * started. Exit code 0 stands for success, 1 for work that was refused or met a file it could not
 * read, and 2 for a call that makes no sense. Results are expected on standard output and
 * complaints on standard error, so the two are compared separately.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "back_function/config/profiles.hpp"
#include "tests/support/shell_run.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using config::Json;

using CliRun = test::ShellRun;
using test::shell_quote;

// Each argument is quoted by itself, so spaces, newlines and odd bytes in a path reach the program
// unchanged. Standard error goes through a file in a folder of its own, away from the test's
// folder, where it would be listed or sorted along with the rest.
CliRun cli(const std::vector<std::string>& args) {
    test::TempDir logs;
    std::string command = shell_quote(TESSALY_CLI);
    for (const auto& a : args)
        command += " " + shell_quote(a);
    return test::run_shell(command, logs / "err");
}

// A final newline does not add an empty entry: "a\nb\n" gives two lines, so the size is the number
// of records printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST(Cli, BadArgumentsGiveTheUsageAndExitCode2) {
    // In turn: no command, an unknown one, commands without their operands, sort without a
    // profile, --profile without its value, an unknown option, and two sources.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{},
                                               {"unknown"},
                                               {"info"},
                                               {"sort"},
                                               {"sort", "/tmp"},
                                               {"sort", "/tmp", "--profile"},
                                               {"sort", "/tmp", "--profile", "p", "--colour", "red"},
                                               {"sort", "/tmp", "/var", "--profile", "p"}}) {
        const CliRun run = cli(args);
        EXPECT_EQ(run.code, 2) << testing::PrintToString(args);
        EXPECT_NE(run.err.find("tessaly-cli info PATH..."), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("tessaly-cli sort SOURCE --profile NAME [--profiles FILE] [--root DIR]"),
                  std::string::npos);
        // After a mistake the usage goes to standard error, and standard output stays empty for
        // whoever reads it in a pipe. Asked for with --help, the same text is the result and goes
        // to standard output with code 0.
        EXPECT_EQ(run.out, "");
    }
    const CliRun help = cli({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("tessaly-cli info PATH..."), std::string::npos);
    EXPECT_NE(help.out.find("tessaly-cli rename DIR"), std::string::npos);
}

TEST(Cli, InfoPrintsOneRecordPerLineWithKeysInOrderAndNulls) {
    test::TempDir dir;
    fs::copy_file(test::fixture("media/photo_gps.jpg"), dir / "photo.jpg");
    fs::copy_file(test::fixture("media/tone.flac"), dir / "tone.flac");
    const std::string photo = common::to_utf8(dir / "photo.jpg");
    const std::string missing = common::to_utf8(dir / "missing.mp3");
    const CliRun run = cli({"info", photo, missing, common::to_utf8(dir / "tone.flac")});
    // The missing file in the middle sets the exit code but does not stop the run: the files
    // before and after it are still printed.
    EXPECT_EQ(run.code, 1);
    // The reason is taken from the standard library instead of being spelled out, so it matches
    // the system's own wording.
    EXPECT_EQ(run.err, "tessaly-cli: cannot read the status of '" + missing + "': " +
                           std::make_error_code(std::errc::no_such_file_or_directory).message() + "\n");
    const auto out = lines(run.out);
    ASSERT_EQ(out.size(), 2u);
    const Json image = Json::parse(out[0]);
    std::vector<std::string> keys;
    // The keys are collected as they come, because their order is part of the output: nine that
    // any file has, then those of an image.
    for (const auto& [k, v] : image.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"Full Name", "Name", "Extension", "Directory", "Path", "Size",
                                              "Created", "Modified", "Accessed", "Resolution", "Aspect Ratio",
                                              "Bit Depth", "Color Space", "Compression", "GPS Latitude",
                                              "GPS Longitude"}));
    EXPECT_EQ(image["Path"], photo);
    EXPECT_EQ(image["Aspect Ratio"], "16:9");
    // 48 degrees, 51 minutes and 29.6 seconds are 48 + 0.85 + 0.00822, about 48.8582. The sign is
    // negative because the latitude is south.
    EXPECT_DOUBLE_EQ(image["GPS Latitude"].get<double>(), -(48 + 51 / 60.0 + 29.6 / 3600.0));
    const Json audio = Json::parse(out[1]);
    EXPECT_TRUE(audio["Mode"].is_null());
    EXPECT_EQ(audio["Sample rate (Hz)"], 16000.0);
    EXPECT_TRUE(audio["Sample rate (Hz)"].is_number_float());
    // Looks at the raw text, because after parsing 16000 and 16000.0 compare equal and a lost ".0"
    // would go unnoticed.
    EXPECT_NE(out[1].find("\"Sample rate (Hz)\": 16000.0"), std::string::npos) << out[1];
}

TEST(Cli, InfoOnAFolderReportsEveryFileUnderIt) {
    test::TempDir dir;
    dir.write("a.txt", "1");
    dir.write("sub/b.txt", "22");
    const CliRun run = cli({"info", common::to_utf8(dir.path())});
    EXPECT_EQ(run.code, 0);
    const auto out = lines(run.out);
    // The file in the subfolder is listed as well, after a.txt, and the folder "sub" gets no
    // record of its own.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(Json::parse(out[0])["Path"], common::to_utf8(dir / "a.txt"));
    EXPECT_EQ(Json::parse(out[1])["Size"], "2.00 B");
}

TEST(Cli, InfoListsPipesAndSocketsInAFolderWithTheirBasicKeysWithoutOpeningThem) {
    test::TempDir dir;
    const auto song = dir / "song.mp3";
    fs::copy_file(test::fixture("media/mono.mp3"), song);
    // No writer ever comes: a reader that opened them would wait for ever.
    ASSERT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0600), 0);
    // The special files carry media extensions on purpose: by name alone they would be taken for
    // audio, images or video and opened to read their details.
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = common::to_utf8(dir / "socket.mkv");
    // sun_path is a short fixed array. The path must be smaller than it, so that the zeroed
    // structure still leaves a terminating null after the copy.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    // Binding is what creates the socket's entry in the folder; nobody listens on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // /dev/null is named directly, so a device given as an argument is covered as well as special
    // files found in a folder.
    const CliRun run = cli({"info", common::to_utf8(dir.path()), "/dev/null"});
    ::close(sock);
    EXPECT_EQ(run.code, 0) << run.err;
    std::map<std::string, Json> by_name;
    for (const auto& line : lines(run.out)) {
        Json record = Json::parse(line);
        by_name[record["Full Name"].get<std::string>()] = record;
    }
    // The song, two pipes, the socket and "null".
    ASSERT_EQ(by_name.size(), 5u);
    for (const char* special : {"pipe.mp3", "pipe.jpg", "socket.mkv", "null"}) {
        // Nine are the basic keys, from "Full Name" to "Accessed". More would mean that a reader
        // had opened the file. A name missing from the map gives a null value of size 0 and fails
        // here too.
        EXPECT_EQ(by_name[special].size(), 9u) << special;
        EXPECT_EQ(by_name[special]["Size"], "0.00 B") << special;
    }
    EXPECT_EQ(by_name["song.mp3"]["Channels"], 1); // a regular file beside them is read as ever
}

TEST(Cli, InfoWritesAnyFileNameAsValidJson) {
    test::TempDir dir;
    dir.write("quote\"back\\slash\ttab.txt", "");
    dir.write("Фото.txt", "");
    // The bytes ff and fe never occur in UTF-8, but a Linux file name may hold them. The path is
    // built from a plain string so they are kept as they are.
    const auto odd = dir.path() / fs::path(std::string("bad\xff\xfe byte.txt"));
    std::ofstream(odd).put('x');
    const CliRun run = cli({"info", common::to_utf8(dir.path())});
    EXPECT_EQ(run.code, 0);
    std::vector<std::string> names;
    for (const auto& line : lines(run.out)) {
        // Bytes that are not UTF-8 are written as \udcXX, as the journal writes them, so every
        // "Path" names its file exactly.
        const Json record = config::parse_json_text(line);
        // Checks the way back: the path read from the JSON must still name a file on disk, byte
        // for byte.
        EXPECT_TRUE(fs::exists(fs::path(record["Path"].get<std::string>()))) << line;
        names.push_back(record["Full Name"].get<std::string>());
    }
    // Sorted by bytes, so the result does not depend on the order in which the folder is read:
    // "b", then "q", then the Cyrillic name, whose first byte is above ASCII.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"bad\xff\xfe byte.txt", "quote\"back\\slash\ttab.txt", "Фото.txt"}));
}

TEST(Cli, SortDryRunWritesAnyFileNameSafely) {
    test::TempDir dir;
    const auto source = dir / "inbox";
    fs::create_directories(source);
    std::ofstream(source / fs::path(std::string("bad\xff.txt"))).put('x');
    // A newline would break the one-line-per-file output, and the escape sequence would clear the
    // screen of a terminal that printed it.
    std::ofstream(source / "two\nlines\x1b[2J.txt").put('x');
    // The folder's path is spliced between two raw strings and parsed as JSON, so it must not
    // contain quotes or backslashes itself.
    const Json profiles = Json::parse(R"j({"t": {"folder_tree": {"Texts": {}}, "groups": [
          {"name": "Texts", "destination": ")j" +
                                      common::to_utf8(dir / "Texts") + R"j(",
           "criteria": [{"field": "Extension", "operator": "equals", "value": ".txt"}]}]}})j");
    ASSERT_TRUE(config::writing_profs(common::to_utf8(dir / "profiles.json"), profiles));
    // Both forms of the dry run use this one command, so they differ in nothing but --json.
    const std::vector<std::string> sort = {"sort",       common::to_utf8(source),
                                           "--profile",  "t",
                                           "--profiles", common::to_utf8(dir / "profiles.json"),
                                           "--dry-run"};

    auto with_json = sort;
    with_json.push_back("--json");
    const CliRun json = cli(with_json);
    ASSERT_EQ(json.code, 0) << json.err;
    std::vector<std::string> sources;
    const Json plan = config::parse_json_text(json.out);
    // The plan also holds operations other than moves, such as creating the folder, and those are
    // passed over.
    for (const auto& op : plan.at("operations"))
        if (op["action"] == "move") sources.push_back(op["source"].get<std::string>());
    std::sort(sources.begin(), sources.end());
    // In JSON the names come back with their real bytes, so a program can open the files. The
    // plain form below is for reading and shows escapes instead.
    EXPECT_EQ(sources, (std::vector<std::string>{common::to_utf8(source) + "/bad\xff.txt",
                                                 common::to_utf8(source) + "/two\nlines\x1b[2J.txt"}));

    const CliRun plain = cli(sort);
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("/two\\nlines\\x1b[2J.txt"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("/bad\\udcff.txt"), std::string::npos) << plain.out;
}

TEST(Cli, SortRunsAStoredProfileAndPrintsTheFolderLines) {
    test::TempDir dir;
    const auto source = dir / "inbox";
    // The comma expression creates the source folder while the arguments are evaluated, and so
    // before the copy that needs it.
    fs::copy_file(test::fixture("media/photo_gps.jpg"),
                  (fs::create_directories(source), source / "photo.jpg"));
    fs::copy_file(test::fixture("media/joint_stereo.mp3"), source / "song.mp3");
    fs::copy_file(test::fixture("media/tone.flac"), source / "tone.flac");
    dir.write("inbox/notes.txt", "n");
    const auto out_root = dir / "sorted";
    // The ".." entry would lead out of the root. It is there to show that such an entry is turned
    // down while the rest of the profile still runs.
    const Json profiles =
        Json::parse(R"j({"media": {"folder_tree": {"Photos": {"South": {}}, "Music": {}, "..": {}},
        "groups": [
          {"name": "Southern photos", "destination": ")j" +
                    common::to_utf8(out_root / "Photos/South") + R"j(",
           "criteria": [{"field": "GPS Latitude", "operator": "less than", "value": "0"}]},
          {"name": "Joint stereo", "destination": ")j" +
                    common::to_utf8(out_root / "Music") + R"j(",
           "criteria": [{"field": "Mode", "operator": "equals", "value": "Joint stereo"}]}]}})j");
    ASSERT_TRUE(config::writing_profs(common::to_utf8(dir / "profiles.json"), profiles));

    const CliRun run = cli({"sort", common::to_utf8(source), "--profile", "media", "--profiles",
                            common::to_utf8(dir / "profiles.json"), "--root", common::to_utf8(out_root)});
    EXPECT_EQ(run.code, 0) << run.err;
    // One line for each of Photos, Photos/South and Music, then the rejected "..". That rejection
    // does not change the exit code, and the files left unmatched are not counted as left in
    // place.
    EXPECT_EQ(run.out, "Directory created successfully\nDirectory created successfully\n"
                       "Directory created successfully\nPath traversal detected\n"
                       "Sorted: 2 moved, 0 left in place (name taken), 0 failed\n");
    // The photo's latitude is about -48.86, which is less than 0; the song goes by its channel
    // mode.
    EXPECT_TRUE(fs::exists(out_root / "Photos/South/photo.jpg"));
    EXPECT_TRUE(fs::exists(out_root / "Music/song.mp3"));
    EXPECT_TRUE(fs::exists(source / "tone.flac")); // no channel mode: no group takes it
    EXPECT_TRUE(fs::exists(source / "notes.txt"));
}

TEST(Cli, SortDefaultsToTheWorkingFoldersProfilesAndTheSourceAsRoot) {
    test::TempDir dir;
    dir.write("in/a.txt", "a");
    // The criterion says .TXT and the file is a.txt, so the test also shows that extensions are
    // compared without regard to case.
    const Json profiles = Json::parse(R"j({"p": {"folder_tree": {"Texts": {}}, "groups": [
        {"name": "t", "destination": ")j" +
                                      common::to_utf8(dir / "in/Texts") + R"j(",
         "criteria": [{"field": "Extension", "operator": "equals", "value": ".TXT"}]}]}})j");
    ASSERT_TRUE(config::writing_profs(common::to_utf8(dir / "sorting_profiles.json"), profiles));
    // The program inherits this working folder. The relative "in" and the default
    // sorting_profiles.json are both looked up from it, so neither --profiles nor --root is given.
    test::ScopedCwd cwd(dir.path());
    const CliRun run = cli({"sort", "in", "--profile", "p"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / "in/Texts/a.txt"));

    // Replaces the stored profile under the same name. A folder typed as a bare word is refused
    // instead of being created somewhere below the working folder.
    const Json typed =
        Json::parse(R"j({"p": {"groups": [{"name": "Typed", "destination": "nowhere", "criteria": []}]}})j");
    ASSERT_TRUE(config::writing_profs(common::to_utf8(dir / "sorting_profiles.json"), typed));
    const CliRun refused = cli({"sort", "in", "--profile", "p"});
    // The call was well formed but the sorting was refused, hence 1. The unknown profile and the
    // missing source below are wrong arguments and give 2.
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err,
              "tessaly-cli: sorting refused: The destination 'nowhere' of group 'Typed' does not "
              "exist; a relative destination would be taken from the working folder.\n");
    EXPECT_TRUE(fs::exists(dir / "in/Texts/a.txt"));

    const CliRun unknown = cli({"sort", "in", "--profile", "nope"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_EQ(unknown.err,
              "tessaly-cli: no profile 'nope' in " + (dir / "sorting_profiles.json").string() + "\n");
    const CliRun not_folder = cli({"sort", "missing", "--profile", "p"});
    EXPECT_EQ(not_folder.code, 2);
    EXPECT_EQ(not_folder.err, "tessaly-cli: 'missing' is not a folder\n");
}

TEST(Cli, RenamePlansWithDryRunThenRenames) {
    test::TempDir dir;
    // 2048 bytes are 2 KB, so the template gives "notes", the separator "_" and "2KB", with the
    // extension kept: notes_2KB.txt.
    dir.write("notes.txt", std::string(2048, 'n'));
    const std::string tmpl = R"([{"data_type": "Original Name", "separator": "_"}, {"data_type": "Size"}])";
    const auto planned = cli({"rename", dir.path().string(), "--template", tmpl, "--dry-run"});
    EXPECT_EQ(planned.code, 0) << planned.err;
    EXPECT_NE(planned.out.find("Would rename: notes.txt -> notes_2KB.txt"), std::string::npos) << planned.out;
    // The dry run printed the new name, but the file must still have its old one for the real run
    // below.
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));

    const auto run = cli({"rename", dir.path().string(), "--template", tmpl});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / "notes_2KB.txt"));
    EXPECT_FALSE(fs::exists(dir / "notes.txt"));

    // Without --template there is nothing to build a name from, so the call is rejected as a bad
    // argument.
    EXPECT_EQ(cli({"rename", dir.path().string()}).code, 2);
}

} // namespace
} // namespace tessaly
