// A value of the rule settings as pyproject.toml gave it. A configured
// severity is reported back as written, whatever its type, so the settings
// keep every TOML value rather than only the ones the rules understand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vantel::rules {

class SettingValue;
using SettingArray = std::vector<SettingValue>;
// Members in the order the TOML reader lists them.
using SettingTable = std::vector<std::pair<std::string, SettingValue>>;

class SettingValue {
public:
    enum class Kind : std::uint8_t { Null, Bool, Integer, Double, String, Array, Table };

    SettingValue() = default;
    SettingValue(std::nullptr_t) {}
    SettingValue(bool b) : data_(b) {}
    SettingValue(int i) : data_(static_cast<std::int64_t>(i)) {}
    SettingValue(long i) : data_(static_cast<std::int64_t>(i)) {}
    SettingValue(long long i) : data_(static_cast<std::int64_t>(i)) {}
    SettingValue(double d) : data_(d) {}
    SettingValue(const char* s) : data_(std::string(s)) {}
    SettingValue(std::string s) : data_(std::move(s)) {}
    SettingValue(std::string_view s) : data_(std::string(s)) {}
    SettingValue(SettingArray a) : data_(std::move(a)) {}
    SettingValue(SettingTable t) : data_(std::move(t)) {}

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_string() const { return kind() == Kind::String; }

    bool as_bool() const { return std::get<bool>(data_); }
    std::int64_t as_integer() const { return std::get<std::int64_t>(data_); }
    double as_double() const { return std::get<double>(data_); }
    const std::string& as_string() const { return std::get<std::string>(data_); }
    const SettingArray& as_array() const { return std::get<SettingArray>(data_); }
    const SettingTable& as_table() const { return std::get<SettingTable>(data_); }

    // Member lookup on a table (null when this is no table or the key is absent).
    const SettingValue* find(std::string_view key) const {
        if (kind() != Kind::Table) return nullptr;
        for (const auto& [k, v] : as_table())
            if (k == key) return &v;
        return nullptr;
    }

    friend bool operator==(const SettingValue&, const SettingValue&) = default;

private:
    // Alternatives in Kind order.
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, SettingArray, SettingTable> data_;
};

}  // namespace vantel::rules
