/*
 * Checks how a file name is cut into a base and an extension that keeps its dot, through a table
 * of names run as one parameterized test.
 */
#include "back_function/common/file_name.hpp"

#include <gtest/gtest.h>

namespace tessaly::common {
namespace {

struct SplitCase {
    const char* name;
    const char* base;
    const char* ext;
};

class SplitNameTest : public ::testing::TestWithParam<SplitCase> {};

// In each case base and extension joined give the name back. Dots at the start never open an
// extension, so ".profile" and "..." have none, while the last dot of "trailing." does and leaves
// "." as the extension.
TEST_P(SplitNameTest, SplitsAtTheLastDotButNotLeadingDots) {
    const auto [base, ext] = split_name(GetParam().name);
    EXPECT_EQ(base, GetParam().base);
    EXPECT_EQ(ext, GetParam().ext);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitNameTest,
                         ::testing::Values(SplitCase{"photo.jpg", "photo", ".jpg"},
                                           SplitCase{"archive.tar.gz", "archive.tar", ".gz"},
                                           SplitCase{".profile", ".profile", ""},
                                           SplitCase{"..hidden.txt", "..hidden", ".txt"},
                                           SplitCase{"noext", "noext", ""},
                                           SplitCase{"trailing.", "trailing", "."},
                                           SplitCase{"...", "...", ""}, SplitCase{"", "", ""},
                                           SplitCase{"звіт.docx", "звіт", ".docx"}));

} // namespace
} // namespace tessaly::common
