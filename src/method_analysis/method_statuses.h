// Who wins for each method along an MRO, and what that means for each
// class that defines it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hierarchy_resolution/class_info.h"
#include "method_analysis/descendant_records.h"

namespace vantel::method_analysis {

enum class MethodStatusWord : unsigned char { Owns, Overrides, Shadowed, Abstract, Cooperative, Overridden };

std::string_view status_word(MethodStatusWord status);

// Fields in record order.
struct MethodStatus {
    std::string name;
    std::string defined_in;
    std::string effective_class;
    MethodStatusWord status = MethodStatusWord::Owns;
    std::string file;
    int line = 0;
    std::string docstring;
    std::vector<std::string> overridden_by;
    std::vector<std::string> overriders_with_super;
    std::vector<std::string> overriders_without_super;
    bool has_downstream_overrides = false;
};

// Sorted with the cursor method's records first, then by name and class.
std::vector<MethodStatus> compute_method_statuses(const std::vector<std::string>& mro_chain,
                                                  const hierarchy_resolution::HierarchyMap& hierarchy,
                                                  const std::optional<std::string>& cursor_method,
                                                  const DescendantMethodMap* descendant_method_map = nullptr);

// The first class of the chain (present in the map) that defines the method.
std::optional<std::string> find_effective_class(std::string_view method_name, const std::vector<std::string>& mro_chain,
                                                const hierarchy_resolution::HierarchyMap& hierarchy);
// How many classes of the chain (present in the map) define the method.
int count_definitions(std::string_view method_name, const std::vector<std::string>& mro_chain,
                      const hierarchy_resolution::HierarchyMap& hierarchy);
bool is_abstract_method(const hierarchy_resolution::ClassInfo& class_info, std::string_view method_name);

}  // namespace vantel::method_analysis
