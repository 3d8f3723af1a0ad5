/*
 * Finds names by linear scan in short lists and by hash set in longer ones. The set holds views
 * into the stored strings, so a push or reserve that moves the buffer has to rebuild it before the
 * next lookup.
 */
#include "hierarchy_resolution/class_info.h"

#include <algorithm>

namespace vantel::hierarchy_resolution {

bool NameList::contains(std::string_view name) const {
    if (!index_.empty()) return index_.count(name) > 0;
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

void NameList::push_back(std::string name) {
    const auto* before = names_.data();
    names_.push_back(std::move(name));
    if (names_.size() <= kLinearLimit) return;
    // A grown buffer moved every short string's characters with it.
    if (names_.data() != before || index_.empty()) reindex();
    else index_.insert(names_.back());
}

// Reserving adds no entries to the index, so a short list is still scanned until its 13th name
// builds the set.
void NameList::reserve(std::size_t n) {
    const auto* before = names_.data();
    names_.reserve(n);
    if (n > kLinearLimit) index_.reserve(n);
    if (names_.data() != before && !index_.empty()) reindex();
}

void NameList::reindex() {
    index_.clear();
    if (names_.size() <= kLinearLimit) return;
    index_.reserve(names_.size());
    for (const auto& name : names_) index_.insert(name);
}

bool ClassInfo::defines(std::string_view method) const { return methods.contains(method); }

bool ClassInfo::calls_super_same_name(std::string_view method) const {
    return methods_calling_super_same_name.contains(method);
}

}  // namespace vantel::hierarchy_resolution
