/*
 * Implements truth testing, lookup and appending for JSON values. Objects are plain vectors, so
 * lookup is linear and returns the first match.
 */
#include "platform/json/json_value.h"

namespace vantel::json {

bool Value::truthy() const {
    switch (kind()) {
    case Kind::Null: return false;
    case Kind::Bool: return as_bool();
    case Kind::Int: return as_int() != 0;
    // Unsigned storage is used only above INT64_MAX, so the value cannot be zero.
    case Kind::UInt: return true;
    case Kind::Double: return as_double() != 0.0;
    case Kind::String: return !as_string().empty();
    case Kind::Array: return !as_array().empty();
    case Kind::Object: return !as_object().empty();
    case Kind::Serialized: return true;
    }
    return false;
}

const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    for (const auto& [k, v] : as_object())
        if (k == key) return &v;
    return nullptr;
}

// Throws std::bad_variant_access unless this is an object. The returned reference may dangle after
// the next add.
Value& Value::add(std::string key, Value value) {
    auto& members = as_object();
    members.emplace_back(std::move(key), std::move(value));
    return members.back().second;
}

}  // namespace vantel::json
