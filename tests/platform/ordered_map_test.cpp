// Insertion order kept through erasures, with lookups right on both sides of
// the size where the hash index starts.
#include "platform/ordered_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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

// Single erases between sets and lookups, as a re-index does them, on a map
// that began as adopted entries, against a plain list: the same order, lookups and sizes at every step, walked or not.
TEST(OrderedMap, SingleErasesBetweenSetsMatchAPlainList) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // Entries taken whole to start with, as a stored map is.
        std::vector<std::pair<std::string, int>> model;
        for (int i = 0; i < 20; ++i) model.emplace_back("k" + std::to_string(i * 3), -i);
        OrderedMap<int> map = OrderedMap<int>::adopt(model);
        for (int step = 0; step < 3000; ++step) {
            const std::string key = "k" + std::to_string(random() % 60);
            const auto in_model = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == key; });
            switch (random() % 4) {
            case 0:
            case 1:
                map.set(key, step);
                if (in_model != model.end()) in_model->second = step;
                else model.emplace_back(key, step);
                break;
            case 2:
                map.erase(key);
                if (in_model != model.end()) model.erase(in_model);
                break;
            default:
                if (random() % 8 == 0) {  // a walk now and then closes up the erased entries
                    ASSERT_EQ(std::vector(map.begin(), map.end()), model);
                } else {
                    ASSERT_EQ(map.contains(key), in_model != model.end());
                    if (in_model != model.end()) {
                        ASSERT_EQ(*map.find(key), in_model->second);
                    }
                }
            }
            ASSERT_EQ(map.size(), model.size());
        }
        EXPECT_EQ(map.entries(), model);
    }
}

}  // namespace
}  // namespace vantel
