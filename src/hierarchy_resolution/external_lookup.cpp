#include "hierarchy_resolution/external_lookup.h"

#include "hierarchy_resolution/stdlib_names.h"

namespace vantel::hierarchy_resolution {

ExternalLookupCaches& external_lookup_caches() {
    static ExternalLookupCaches caches;
    return caches;
}

MethodList extract_own_methods(const std::vector<ClassAttribute>& attributes) {
    MethodList methods;
    for (const auto& attribute : attributes) {
        if (!attribute.name.empty() && attribute.name[0] == '_' && attribute.name != "__init__") continue;
        if (attribute.callable_or_descriptor) methods.push_back(attribute.name);
    }
    return methods;
}

std::optional<MethodList> inspect_class_methods_at_runtime(const std::string& class_name) {
    auto& cache = external_lookup_caches().runtime_methods;
    if (const auto* stored = cache.find(class_name)) return *stored;
    std::optional<MethodList> result;
    if (!is_stdlib_class_name(class_name)) {
        if (auto attributes = python_environment().loaded_class_attributes(class_name))
            result = extract_own_methods(*attributes);
    }
    return cache.store(class_name, std::move(result));
}

}  // namespace vantel::hierarchy_resolution
