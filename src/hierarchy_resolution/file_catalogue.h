// The classes defined in one source file, as class-info records, cached by
// file path and modification time so that each file is read at most once
// per modification.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "hierarchy_resolution/class_info.h"

namespace vantel::hierarchy_resolution {

// Class name to record, in walk order; the first definition of a name wins.
using ClassCatalogue = OrderedMap<ClassInfo>;

struct CachedCatalogue {
    double mtime = 0;
    std::shared_ptr<const ClassCatalogue> classes;
};

// The process-wide per-file caches.
struct FileCatalogueState {
    std::unordered_map<std::string, CachedCatalogue> catalogues;
};

FileCatalogueState& file_catalogue_state();

// Every class of the file, or nothing when it cannot be read or parsed
// (failures are not cached). The map is shared: callers must not change it.
std::shared_ptr<const ClassCatalogue> ensure_file_classes(const std::string& file_path);

// A copy of one class's record that the caller may change.
std::optional<ClassInfo> parse_class_info(const std::string& file_path, std::string_view class_name);

// Forgets what the caches hold for one path, or for every path whose
// normalised text starts with the prefix.
void forget_file(const std::string& file_path);
void forget_files_under(const std::string& normalised_prefix);

}  // namespace vantel::hierarchy_resolution
