// Interning through the table's growth: ids stay, texts stay put, lookups agree.
#include "platform/string_pool.h"

#include <gtest/gtest.h>

#include <string>

namespace vantel {
namespace {

TEST(StringPool, IdsAndTextsSurviveGrowth) {
    StringPool pool;
    EXPECT_EQ(pool.find("absent"), StringPool::kNone);
    const std::uint32_t first = pool.intern("first");
    const std::string* first_text = &pool.text(first);
    for (int i = 0; i < 5000; ++i) {
        const std::string text = "text_" + std::to_string(i);
        EXPECT_EQ(pool.intern(text), static_cast<std::uint32_t>(i + 1));
    }
    EXPECT_EQ(pool.intern("first"), first);
    EXPECT_EQ(&pool.text(first), first_text);
    EXPECT_EQ(pool.size(), 5001u);
    for (int i = 0; i < 5000; i += 97) EXPECT_EQ(pool.find("text_" + std::to_string(i)), static_cast<std::uint32_t>(i + 1));
    EXPECT_EQ(pool.find("text_5000"), StringPool::kNone);
    EXPECT_EQ(pool.intern(""), 5001u);  // the empty text is a text like any other
    pool.clear();
    EXPECT_EQ(pool.find("first"), StringPool::kNone);
    EXPECT_EQ(pool.intern("again"), 0u);
}

}  // namespace
}  // namespace vantel
