// JSON text output. Everything written is pure ASCII: other characters
// become \u escapes (surrogate pairs beyond the BMP), and bytes that are not
// valid UTF-8 become \udcXX, as Python writes surrogate-escaped file names.
// Doubles are written as Python's repr writes them, so a value read back
// is the same double and looks the same as in any Python tool's output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json_value.h"

namespace vantel::json {

struct WriterOptions {
    std::string_view item_separator = ",";
    std::string_view key_separator = ":";
};

// Python's json.dumps default separators, used for the index cache file.
inline constexpr WriterOptions kSpacedSeparators{", ", ": "};

class Writer {
public:
    explicit Writer(std::string& out, WriterOptions options = {}) : out_(out), options_(options) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    void null();
    void boolean(bool b);
    void integer(std::int64_t i);
    void unsigned_integer(std::uint64_t i);
    void number(double d);
    void string(std::string_view s);
    void value(const Value& v);
    // The output, for appending one value's JSON text in place.
    std::string& begin_raw_value() {
        before_value();
        return out_;
    }
    // Members (or items) already serialised, separated by the item separator,
    // appended to the open object (or array).
    void raw_members(std::string_view json_text);
    // More of the text passed to raw_members, continued.
    void raw_text(std::string_view json_text) { out_ += json_text; }
    const WriterOptions& options() const { return options_; }

    // key(name) followed by the value.
    template <typename T>
    void member(std::string_view name, const T& v) {
        key(name);
        write_any(v);
    }

private:
    void before_value();
    void write_any(const Value& v) { value(v); }
    void write_any(std::string_view s) { string(s); }
    void write_any(const std::string& s) { string(s); }
    void write_any(const char* s) { string(s); }
    void write_any(bool b) { boolean(b); }
    void write_any(int i) { integer(i); }
    void write_any(long i) { integer(i); }
    void write_any(long long i) { integer(i); }
    void write_any(double d) { number(d); }
    void write_any(std::nullptr_t) { null(); }

    std::string& out_;
    WriterOptions options_;
    std::vector<bool> first_;  // per open container: nothing written in it yet
    bool after_key_ = false;
};

void append_escaped_string(std::string& out, std::string_view s);
void append_double(std::string& out, double d);

std::string to_string(const Value& v, WriterOptions options = {});

}  // namespace vantel::json
