// Base names that resolve as standard library without any search.
#pragma once

#include <string_view>
#include <unordered_set>

namespace vantel::hierarchy_resolution {

extern const std::unordered_set<std::string_view> STDLIB_CLASSES;
extern const std::unordered_set<std::string_view> STDLIB_MODULE_PREFIXES;

// True for a listed class name, or for a dotted text whose first segment is
// a listed module.
bool is_stdlib_class_name(std::string_view base_text);

}  // namespace vantel::hierarchy_resolution
