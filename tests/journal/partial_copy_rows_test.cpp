// Tessaly's own partial copies (a move to another drive, a VIP backup, a settings file kept
// aside) give the rows of what happened to the file, never the temporary name's.
#include <gtest/gtest.h>

#include "back_function/journal/classifier.hpp"
#include "platform/file_content.hpp"
#include "tests/journal/journal_test_support.hpp"

namespace tessaly::journal {
namespace {
using test::ClassifierRig;
using test::UsnRec;
namespace R = reason;

constexpr std::uint64_t DATA_FOLDER = 10, BIN_FOLDER = 20, COPY = 300;
// The name begins with the prefix, which is what sets this file apart from the third case below,
// where the same prefix stands in the middle of a name.
const std::u16string PART = u".tessaly-part-0123456789abcdef";

// Each record carries file reference 300, so a sequence reads as the history of one file, and its
// parent is the data folder unless a case says otherwise.
UsnRec on_copy(std::uint32_t reasons, std::u16string name, std::uint64_t parent = DATA_FOLDER) {
    return {.file_ref = COPY, .parent_ref = parent, .reason = reasons, .name = std::move(name)};
}

struct Row {
    std::string action, src;
    std::optional<std::string> dest;
    bool operator==(const Row&) const = default;
};

struct PartialCopyCase {
    const char* label;
    std::vector<UsnRec> records;
    std::vector<Row> rows;
};

class PartialCopies : public ::testing::TestWithParam<PartialCopyCase> {};

TEST_P(PartialCopies, TellWhatHappenedToTheFile) {
    ClassifierRig rig;
    // Only folders are given paths here. The file's own reference is left out, so an expected path
    // such as C:\Data\report.txt has to come from the parent's path and the name in the record.
    rig.resolver.paths = {{DATA_FOLDER, "C:\\Data"}, {BIN_FOLDER, "C:\\$Recycle.Bin\\S-1-5-21-1000"}};
    rig.read(GetParam().records);
    std::vector<Row> got;
    for (const auto& e : rig.events)
        got.push_back({e.action_type, e.src_path, e.dest_path});
    // Comparing whole lists makes an extra row, a missing row or a wrong order fail, so the empty
    // list in the second case really demands silence.
    EXPECT_EQ(got, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartialCopies,
    ::testing::Values(
        PartialCopyCase{
            "WholeCopyPutInPlaceIsOneCreation",
            {on_copy(R::FILE_CREATE_FLAG, PART), on_copy(R::FILE_CREATE_FLAG | R::DATA_EXTEND_FLAG, PART),
             on_copy(R::RENAME_OLD_NAME_FLAG, PART), on_copy(R::RENAME_NEW_NAME_FLAG, u"report.txt")},
            {{"created", "C:\\Data\\report.txt", std::nullopt}}},
        PartialCopyCase{
            "CopyGivenUpLeavesNoRow",
            {on_copy(R::FILE_CREATE_FLAG, PART), on_copy(R::FILE_DELETE_FLAG | R::CLOSE_FLAG, PART)},
            {}},
        PartialCopyCase{"ANameThatOnlyHoldsThePrefixIsAnOrdinaryRename",
                        {on_copy(R::RENAME_OLD_NAME_FLAG, u"notes.tessaly-part-1"),
                         on_copy(R::RENAME_NEW_NAME_FLAG, u"notes.txt")},
                        {{"renamed", "C:\\Data\\notes.tessaly-part-1", "C:\\Data\\notes.txt"}}}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace tessaly::journal
