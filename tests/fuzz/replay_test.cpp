// Every committed fuzz seed and every input that once crashed a reader goes through its reader
// again, so a fault found by fuzzing stays fixed (and the sanitizer builds check them too).
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "back_function/media/isolated_tracks.hpp"
#include "fuzz/targets.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::fuzz {
namespace {
namespace fs = std::filesystem;

class FuzzInputs : public ::testing::TestWithParam<std::string_view> {};

TEST_P(FuzzInputs, ReadWithoutFault) {
    const Target target = target_named(GetParam());
    ASSERT_NE(target, nullptr);
    // Media tracks are read in the probe process, as in the program; inputs that send the library
    // astray end at its deadline, here a short one.
    media::set_probe_executable(TESSALY_MEDIA_PROBE);
    media::set_probe_deadline(std::chrono::seconds(1));
    int replayed = 0;
    for (const char* kind : {"seeds", "regressions"}) {
        const fs::path dir = fs::path(tessaly::test::source_dir()) / "fuzz" / kind / std::string(GetParam());
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string bytes = test::read_file(entry.path());
            SCOPED_TRACE(entry.path().string());
            target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0) << "no inputs for " << GetParam();
}

// Every target of fuzz/targets.cmake, so a new one is replayed from its first seed on.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(target_names()),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace tessaly::fuzz
