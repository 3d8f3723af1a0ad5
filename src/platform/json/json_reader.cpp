/*
 * Parses text with simdjson and copies the result into the program's own Value tree. The simdjson
 * elements point into the shared parser's buffers, which the next parse overwrites, so conversion
 * must finish before parse returns. The parser is a static used without a lock, so calls must not
 * overlap. Conversion recurses once per nesting level, and the parser's depth limit bounds that
 * recursion.
 */
#include "platform/json/json_reader.h"

#include <simdjson.h>

#include <string>
#include <unordered_map>

#include "platform/failure.h"

namespace vantel::json {

namespace {

Value convert(simdjson::dom::element element);

Value convert_object(simdjson::dom::object object) {
    // Serves only to reserve space and to choose the lookup method; duplicates can leave fewer
    // members than this.
    const std::size_t size = object.size();
    Object members;
    members.reserve(size);
    // Large objects find duplicate keys through a map keyed by views into the
    // parser's buffer (stable while we convert); small ones by a linear look.
    constexpr std::size_t kLinearLimit = 16;
    const bool use_map = size > kLinearLimit;
    std::unordered_map<std::string_view, std::size_t> positions;
    if (use_map) positions.reserve(size);
    for (auto field : object) {
        const std::string_view key = field.key;
        // An index equal to members.size() means "not seen yet" and leads to an append below.
        std::size_t found = members.size();
        if (use_map) {
            // The map holds indexes rather than pointers and records the index the new member is
            // about to get. For a repeated key emplace changes nothing and returns the first
            // entry.
            auto [it, inserted] = positions.emplace(key, members.size());
            if (!inserted) found = it->second;
        } else {
            for (std::size_t i = 0; i < members.size(); ++i)
                if (members[i].first == key) {
                    found = i;
                    break;
                }
        }
        // With {"a":1,"b":2,"a":3} the third field finds index 0, so the result is a=3, b=2.
        if (found < members.size())
            members[found].second = convert(field.value);
        else
            members.emplace_back(std::string(key), convert(field.value));
    }
    return Value(std::move(members));
}

Value convert(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
    // The type was just tested, so the unchecked accessors in this switch cannot meet another
    // type.
    case element_type::OBJECT: return convert_object(element.get_object().value_unsafe());
    case element_type::ARRAY: {
        Array items;
        auto array = element.get_array().value_unsafe();
        items.reserve(array.size());
        for (auto item : array) items.push_back(convert(item));
        return Value(std::move(items));
    }
    case element_type::STRING: return Value(element.get_string().value_unsafe());
    case element_type::INT64: return Value(static_cast<long long>(element.get_int64().value_unsafe()));
    // simdjson uses this type only for integers too large for a signed 64-bit value.
    case element_type::UINT64: return Value(static_cast<unsigned long long>(element.get_uint64().value_unsafe()));
    case element_type::DOUBLE: return Value(element.get_double().value_unsafe());
    case element_type::BOOL: return Value(element.get_bool().value_unsafe());
    case element_type::NULL_VALUE: return Value(nullptr);
    }
    return Value(nullptr);
}

}  // namespace

Value parse(std::string_view text) {
    // One parser for the process: its buffers are reused from line to line.
    static simdjson::dom::parser parser(simdjson::SIMDJSON_MAXSIZE_BYTES);
    static bool configured = false;
    if (!configured) {
        // Sets the depth limit and reserves no document space; later parses grow the buffers as
        // needed. On failure the flag stays false, so the next call tries again.
        if (parser.allocate(0, kMaxDepth) != simdjson::SUCCESS) throw Failure(FailureKind::Internal, "JSON parser allocation failed");
        configured = true;
    }
    simdjson::dom::element root;
    // The last argument lets simdjson copy the input when it lacks the padding its wide reads
    // need, so any string_view will do.
    const auto error = parser.parse(text.data(), text.size(), true).get(root);
    if (error != simdjson::SUCCESS)
        throw Failure(FailureKind::MalformedJson, std::string("malformed JSON: ") + simdjson::error_message(error));
    return convert(root);
}

}  // namespace vantel::json
