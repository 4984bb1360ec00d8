// Why each folder of a sorting plan is made: the structure's folders say so, a group's missing
// destination elsewhere names its group.
#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "back_function/sorting/folder_structure.hpp"
#include "back_function/sorting/sorting_plan.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::sorting {
namespace {
using config::Json;

TEST(PlanFolderLabels, ADestinationOutsideTheStructureNamesItsGroup) {
    test::TempDir dir;
    dir.write("src/a.txt", "a");
    const std::string root = common::to_utf8(dir / "src");
    const std::string elsewhere = common::to_utf8(dir / "archive" / "texts");
    const Json structure = folder_pairs(Json::parse(R"({"Inside": {}})"), root);
    const Json groups = Json::array(
        {Json{{"name", "Texts"}, {"destination", elsewhere}, {"criteria", Json::array()}},
         Json{{"name", "Kept in"}, {"destination", root + "/Inside"}, {"criteria", Json::array()}}});
    const SortPlan plan = plan_sorting(structure, root, groups, {});
    std::map<std::string, std::string> labels;
    for (const auto& op : plan.plan.operations)
        if (op.kind == runs::OperationKind::CreateFolder) labels[op.source] = op.label;
    EXPECT_EQ(labels[root + "/Inside"], "folder structure");
    // The missing parent is made for the same group.
    EXPECT_EQ(labels[common::to_utf8(dir / "archive")], "destination of group \"Texts\"");
    EXPECT_EQ(labels[elsewhere], "destination of group \"Texts\"");
    EXPECT_EQ(labels.size(), 3u);
}

} // namespace
} // namespace tessaly::sorting
