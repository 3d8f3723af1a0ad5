/*
 * Pins the sizes of the two standard-library name tables and what the name lookup answers for a
 * set of sample texts.
 */
#include "hierarchy_resolution/stdlib_names.h"

#include <gtest/gtest.h>

namespace vantel::hierarchy_resolution {
namespace {

TEST(StdlibNames, RecognisesListedClassesAndModulePrefixes) {
    EXPECT_EQ(STDLIB_CLASSES.size(), 184u);
    EXPECT_EQ(STDLIB_MODULE_PREFIXES.size(), 33u);
    // A module counts with its dot and at the start of the text: "abc." passes, "typing" and
    // "mypkg.Logger" do not.
    const std::pair<const char*, bool> cases[] = {
        {"Logger", true},        {"typing.Generic", true}, {"collections.abc.Mapping", true},
        {"object", true},        {"tzinfo", true},         {"mypkg.Logger", false},
        {"Widget", false},       {"", false},              {"typing", false},
        {".typing", false},      {"abc.", true},           {"logger", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(is_stdlib_class_name(text), expected) << text;
}

}  // namespace
}  // namespace vantel::hierarchy_resolution
