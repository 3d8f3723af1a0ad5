/*
 * Owns the one DescendantCaches of the process: a function-local static, built on the first call
 * and handed out by reference, so what one caller stores or erases is seen by all the others.
 */
#include "method_analysis/descendant_caches.h"

namespace vantel::method_analysis {

DescendantCaches& descendant_caches() {
    static DescendantCaches caches;
    return caches;
}

void drop_descendant_caches(const std::string& workspace_root) {
    auto& caches = descendant_caches();
    std::erase_if(caches.production, [&](const auto& e) { return e.first.workspace_root == workspace_root; });
    std::erase_if(caches.tests, [&](const auto& e) { return e.first.workspace_root == workspace_root; });
}

void drop_production_descendants(const std::string& workspace_root) {
    std::erase_if(descendant_caches().production, [&](const auto& e) { return e.first.workspace_root == workspace_root; });
}

}  // namespace vantel::method_analysis
