// An ordered JSON value: objects keep their members in insertion order,
// because every record on the wire has a fixed member order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vantel::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

// JSON text written already, copied into the output as it stands: a long
// list is written straight from its records instead of through values.
struct Serialized {
    std::string text;
    friend bool operator==(const Serialized&, const Serialized&) = default;
};

enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Double, String, Array, Object, Serialized };

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(int i) : data_(static_cast<std::int64_t>(i)) {}
    Value(long i) : data_(static_cast<std::int64_t>(i)) {}
    Value(long long i) : data_(static_cast<std::int64_t>(i)) {}
    Value(unsigned i) : data_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long i) { set_unsigned(i); }
    Value(unsigned long long i) { set_unsigned(i); }
    Value(double d) : data_(d) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}
    Value(Serialized text) : data_(std::move(text)) {}

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_integer() const { return kind() == Kind::Int || kind() == Kind::UInt; }
    bool is_number() const { return is_integer() || kind() == Kind::Double; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    bool as_bool() const { return std::get<bool>(data_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
    std::uint64_t as_uint() const { return std::get<std::uint64_t>(data_); }
    double as_double() const { return std::get<double>(data_); }
    const std::string& as_string() const { return std::get<std::string>(data_); }
    const Array& as_array() const { return std::get<Array>(data_); }
    Array& as_array() { return std::get<Array>(data_); }
    const Object& as_object() const { return std::get<Object>(data_); }
    Object& as_object() { return std::get<Object>(data_); }
    const Serialized& as_serialized() const { return std::get<Serialized>(data_); }

    // Python's notion of truth: null, false, 0, 0.0, "", [] and {} are false.
    bool truthy() const;

    // Member lookup on an object (null when this is no object or the key is absent).
    const Value* find(std::string_view key) const;
    // Appends a member; the caller keeps keys unique.
    Value& add(std::string key, Value value);

    friend bool operator==(const Value&, const Value&) = default;

private:
    void set_unsigned(unsigned long long i) {
        if (i <= static_cast<unsigned long long>(INT64_MAX)) data_ = static_cast<std::int64_t>(i);
        else data_ = static_cast<std::uint64_t>(i);
    }
    std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object, Serialized> data_;
};

}  // namespace vantel::json
