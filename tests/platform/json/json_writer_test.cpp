/*
 * Pins the writer's output character by character. The append functions are checked alone first,
 * with finite doubles also parsed back. Whole documents then take both routes: a Value tree
 * through to_string, and direct calls on Writer.
 */
#include "platform/json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/json/json_reader.h"

namespace vantel::json {
namespace {

TEST(JsonWriter, DoublesAreWrittenAsPythonReprWritesThem) {
    // Pairs of cases straddle each change of notation: 1e-4 stays positional but 1e-5 takes an
    // exponent, as do 1e15 and 1e16.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1e-4, "0.0001"},
        {1e-5, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {123456789012345680.0, "1.2345678901234568e+17"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {1700000000.123456, "1700000000.123456"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& [value, text] : cases) {
        std::string out;
        append_double(out, value);
        EXPECT_EQ(out, text) << value;
        // NaN is written as null and never equals itself, so it cannot make the round trip. Since
        // -0.0 == 0.0, only the text comparison checks the sign of zero.
        if (std::isfinite(value)) {
            EXPECT_EQ(parse(out).as_double(), value) << out;
        }
    }
}

TEST(JsonWriter, StringsArePureAsciiWithPythonStyleEscapes) {
    // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give d83d and its lower ten,
    // 0x200, give de00. An undecodable byte becomes 0xDC00 plus its value, so 0xFF gives dcff.
    const std::pair<std::string, const char*> cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\xC3\xA9", R"("\u00e9")"},
        {"\xE2\x82\xAC", R"("\u20ac")"},
        {"\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},
        {"bad\xFF\xC3", R"("bad\udcff\udcc3")"},          // stray bytes as surrogate escapes
        {"\xED\xA0\x80", R"("\udced\udca0\udc80")"},       // an encoded surrogate is not UTF-8
        {"\xC0\xAF", R"("\udcc0\udcaf")"},                 // overlong form
    };
    for (const auto& [input, text] : cases) {
        std::string out;
        append_escaped_string(out, input);
        EXPECT_EQ(out, text);
    }
}

TEST(JsonWriter, KeepsMemberOrderAndHonoursSeparators) {
    Value v(Object{{"z", 1}, {"a", Array{true, nullptr, "x"}}, {"m", Object{}}});
    v.add("big", 18446744073709551615ull);
    // Reached by subtraction because 9223372036854775808 does not fit in a long long.
    v.add("neg", -9223372036854775807ll - 1);
    EXPECT_EQ(to_string(v), R"({"z":1,"a":[true,null,"x"],"m":{},"big":18446744073709551615,"neg":-9223372036854775808})");
    EXPECT_EQ(to_string(v, kSpacedSeparators),
              R"({"z": 1, "a": [true, null, "x"], "m": {}, "big": 18446744073709551615, "neg": -9223372036854775808})");

    std::string out;
    Writer w(out, kSpacedSeparators);
    w.begin_object();
    w.member("k", "v");
    w.key("list");
    w.begin_array();
    w.integer(1);
    // The empty object counts as an element, so a separator precedes it.
    w.begin_object();
    w.end_object();
    w.end_array();
    w.member("d", 2.0);
    w.end_object();
    EXPECT_EQ(out, R"({"k": "v", "list": [1, {}], "d": 2.0})");
}

}  // namespace
}  // namespace vantel::json
