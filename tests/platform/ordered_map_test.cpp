// Insertion order kept through erasures, with lookups right on both sides of
// the size where the hash index starts.
#include "platform/ordered_map.h"

#include <gtest/gtest.h>

#include <string>

namespace vantel {
namespace {

TEST(OrderedMap, ErasingKeepsOrderAndLookups) {
    for (int size : {5, 13, 14, 40}) {
        for (int step : {1, 2, 3, 7}) {
            SCOPED_TRACE("size " + std::to_string(size) + " dropping every " + std::to_string(step));
            OrderedMap<int> map;
            for (int i = 0; i < size; ++i) map.set("k" + std::to_string(i), i);
            map.erase_if([&](const std::string&, int v) { return v % step == 0; });
            map.erase("k1");
            std::vector<int> expected;
            for (int i = 0; i < size; ++i)
                if (i % step != 0 && i != 1) expected.push_back(i);
            std::vector<int> seen;
            for (const auto& [key, value] : map) {
                seen.push_back(value);
                ASSERT_NE(map.find(key), nullptr);
                EXPECT_EQ(*map.find(key), value);
            }
            EXPECT_EQ(seen, expected);
            for (int i = 0; i < size; ++i)
                EXPECT_EQ(map.contains("k" + std::to_string(i)), i % step != 0 && i != 1);
            map.set("new", -1);  // goes last, found by the index as well
            EXPECT_EQ(map.entries().back().first, "new");
            EXPECT_EQ(*map.find("new"), -1);
        }
    }
}

}  // namespace
}  // namespace vantel
