#include "hierarchy_resolution/external_lookup.h"

#include <gtest/gtest.h>

namespace vantel::hierarchy_resolution {
namespace {

TEST(CappedCache, DropsTheEarliestHalfBeyondTheCap) {
    CappedCache<int> cache;
    for (int i = 0; i < 4097; ++i) cache.store("k" + std::to_string(i), i);
    EXPECT_EQ(cache.size(), 4097u);
    cache.store("k4097", 4097);  // the 4098th store first brings the cache down to 2049
    EXPECT_EQ(cache.size(), 2050u);
    EXPECT_EQ(cache.find("k2047"), nullptr);
    ASSERT_NE(cache.find("k2048"), nullptr);
    EXPECT_EQ(*cache.find("k4097"), 4097);

    CappedCache<int> halved(2);  // twice the weight per name
    for (int i = 0; i < 2050; ++i) halved.store("n" + std::to_string(i), i);
    EXPECT_EQ(halved.size(), 2049u - 1024u + 1u);
    EXPECT_EQ(halved.find("n1023"), nullptr);
    EXPECT_NE(halved.find("n1024"), nullptr);
}

TEST(ExternalLookup, OwnMethodsKeepCallablesAndInit) {
    const std::vector<ClassAttribute> attributes = {
        {"__module__", false}, {"size", false}, {"__init__", true}, {"_helper", true},
        {"draw", true},        {"area", true},  {"__repr__", true}, {"Inner", true},
    };
    EXPECT_EQ(extract_own_methods(attributes), (MethodList{"__init__", "draw", "area", "Inner"}));
    EXPECT_EQ(extract_own_methods({{"value", false}}), MethodList{});
}

TEST(ExternalLookup, StandardLibraryNamesAreNeverInspected) {
    python_environment().set_interpreter("/nonexistent/python");  // any question would give absent
    installed_environment().runtime_methods.store("Mixin", MethodList{});
    EXPECT_FALSE(inspect_class_methods_at_runtime("Logger").has_value());
    ASSERT_NE(installed_environment().runtime_methods.find("Logger"), nullptr);
    // An empty list is a result of its own, not "absent".
    const auto mixin = inspect_class_methods_at_runtime("Mixin");
    ASSERT_TRUE(mixin.has_value());
    EXPECT_TRUE(mixin->empty());
    installed_environment().runtime_methods.clear();
}

}  // namespace
}  // namespace vantel::hierarchy_resolution
