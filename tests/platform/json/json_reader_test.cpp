/*
 * Checks the JSON reader mostly by parsing text and writing it back, which tests reader and writer
 * together. Other cases cover repeated keys, malformed input and the nesting limit.
 */
#include "platform/json/json_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/failure.h"
#include "platform/json/json_writer.h"

namespace vantel::json {
namespace {

TEST(JsonReader, RoundTripsThroughTheWriterInOrder) {
    const char* texts[] = {
        R"({"b":1,"a":{"y":[1,-2,3.5,true,false,null],"x":"\u00e9\ud83d\ude00"},"c":[]})",
        R"([9223372036854775807,-9223372036854775808,18446744073709551615,1e-05,0.5])",
        R"("plain")",
    };
    for (const char* text : texts) EXPECT_EQ(to_string(parse(text)), text);
}

TEST(JsonReader, DuplicateKeysKeepFirstPlaceAndLastValue) {
    EXPECT_EQ(to_string(parse(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
    // The same for an object large enough to use the map.
    std::string text = "{";
    // Keys k0 to k39 make 40 members; the repeated k3 replaces the value at index 3 and adds no
    // member.
    for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k3\":\"again\"}";
    const Value v = parse(text);
    ASSERT_EQ(v.as_object().size(), 40u);
    EXPECT_EQ(v.as_object()[3].second.as_string(), "again");
}

TEST(JsonReader, RejectsMalformedInputAsMalformedJson) {
    // Among these are a byte that is not UTF-8, a lone surrogate, an integer too large for 64 bits
    // and text after the end of the value. The 2000 open brackets must fail cleanly, not exhaust
    // the stack.
    const std::string cases[] = {
        "",
        "{",
        "{\"a\":}",
        "[1,]",
        "\"\xFF\"",
        "\"\\ud800\"",
        std::string(2000, '['),
        "123456789012345678901234567890",
        "{} {}",
    };
    for (const auto& text : cases) {
        try {
            parse(text);
            ADD_FAILURE() << "accepted: " << text.substr(0, 40);
        } catch (const Failure& f) {
            EXPECT_EQ(f.kind(), FailureKind::MalformedJson) << text.substr(0, 40);
        }
    }
}

TEST(JsonReader, AcceptsNestingUpToTheLimit) {
    // One level below kMaxDepth must still parse.
    const std::size_t depth = kMaxDepth - 1;
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(to_string(parse(text)), text);
}

}  // namespace
}  // namespace vantel::json
