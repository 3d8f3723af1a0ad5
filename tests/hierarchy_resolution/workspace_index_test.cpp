// Re-indexing one file of a restored index: only its own entries change,
// and what a pass over the whole index would also drop (rows and name lists
// stored empty) goes the first time.
#include "hierarchy_resolution/workspace_index.h"

#include <gtest/gtest.h>

namespace vantel::hierarchy_resolution {
namespace {

std::vector<std::string> keys(const auto& map) {
    std::vector<std::string> out;
    for (const auto& [key, value] : map) out.push_back(key);
    return out;
}

TEST(WorkspaceIndexRepair, ReindexingAFileChangesOnlyItsEntries) {
    const std::string root = "/nonexistent-root";
    const std::string a = root + "/a.py", b = root + "/b.py";
    WorkspaceIndex index;
    index.class_index.set("A", {a, 1});
    index.class_index.set("B", {b, 1});
    index.all_locations.set("A", {{a, 1}});
    index.all_locations.set("B", {{b, 1}, {a, 9}});
    index.all_locations.set("Gone", {});
    index.child_index.append_row({"A", a, {{"B", b, 1, {"A"}}}});
    index.child_index.append_row({"Q", "", {}});
    index.child_index.append_row({"Base", "", {{"A", a, 1, {"Base"}}}});

    const std::vector<IndexedClass> edited = {{"A2", 3, {"B"}}};
    reindex_file_classes(index, a, &edited, root);
    EXPECT_EQ(keys(index.class_index), (std::vector<std::string>{"B", "A2"}));
    EXPECT_EQ(keys(index.all_locations), (std::vector<std::string>{"B", "A2"}));
    EXPECT_EQ(*index.all_locations.find("B"), (std::vector<ClassLocation>{{b, 1}}));
    EXPECT_EQ(index.child_index.rows(), (std::vector<ChildIndexRow>{{"A", a, {{"B", b, 1, {"A"}}}},
                                                                    {"B", b, {{"A2", a, 3, {"B"}}}}}));

    // Again, now gone: its rows empty out and go, the others stay as they are.
    reindex_file_classes(index, a, nullptr, root);
    EXPECT_EQ(keys(index.class_index), (std::vector<std::string>{"B"}));
    EXPECT_EQ(keys(index.all_locations), (std::vector<std::string>{"B"}));
    EXPECT_EQ(index.child_index.rows(), (std::vector<ChildIndexRow>{{"A", a, {{"B", b, 1, {"A"}}}}}));

    // A name first defined in a file that drops it is answered by the next file.
    const std::vector<IndexedClass> again = {{"B", 4, {}}};
    reindex_file_classes(index, a, &again, root);
    reindex_file_classes(index, b, nullptr, root);
    ASSERT_NE(index.class_index.find("B"), nullptr);
    EXPECT_EQ(*index.class_index.find("B"), (ClassLocation{a, 4}));
    EXPECT_TRUE(index.child_index.rows().empty());
}

}  // namespace
}  // namespace vantel::hierarchy_resolution
