#include "hierarchy_resolution/file_catalogue.h"

#include "platform/file_system.h"
#include "platform/path_text.h"
#include "source_models/language_registry.h"
#include "source_models/tree_sitter_frontend.h"

namespace vantel::hierarchy_resolution {

namespace {

std::shared_ptr<const ClassCatalogue> catalogue_from_tree_sitter(const std::string& file_path) {
    auto catalogue = std::make_shared<ClassCatalogue>();
    for (auto& record : source_models::extract_classes_from_file(file_path)) {
        if (catalogue->contains(record.class_name)) continue;
        ClassInfo info;
        info.file = file_path;
        info.line = record.class_line;
        info.bases = std::move(record.base_names);
        info.methods = std::move(record.methods);
        for (auto& [name, line] : record.method_lines) info.method_lines.set(std::move(name), line);
        catalogue->set(record.class_name, std::move(info));
    }
    return catalogue;
}

// Python files (and files no language claims) are read through the Python
// front end; this build does not have it yet, so they yield nothing.
std::shared_ptr<const ClassCatalogue> catalogue_from_python(const std::string&) { return nullptr; }

}  // namespace

FileCatalogueState& file_catalogue_state() {
    static FileCatalogueState state;
    return state;
}

std::shared_ptr<const ClassCatalogue> ensure_file_classes(const std::string& file_path) {
    const auto mtime = file_mtime(file_path);
    if (!mtime) return nullptr;
    auto& cache = file_catalogue_state().catalogues;
    if (auto it = cache.find(file_path); it != cache.end() && it->second.mtime == *mtime) return it->second.classes;

    std::shared_ptr<const ClassCatalogue> classes;
    try {
        classes = !source_models::is_python(file_path) && source_models::is_supported(file_path)
                      ? catalogue_from_tree_sitter(file_path)
                      : catalogue_from_python(file_path);
    } catch (...) {
        return nullptr;
    }
    if (!classes) return nullptr;
    cache[file_path] = CachedCatalogue{*mtime, classes};
    return classes;
}

std::optional<ClassInfo> parse_class_info(const std::string& file_path, std::string_view class_name) {
    const auto classes = ensure_file_classes(file_path);
    if (!classes) return std::nullopt;
    const ClassInfo* info = classes->find(class_name);
    if (!info) return std::nullopt;
    return *info;
}

std::optional<std::vector<IndexedClass>> index_file_classes(const std::string& file_path) {
    if (source_models::is_python(file_path)) return std::nullopt;  // the Python front end is not in this build
    try {
        std::vector<IndexedClass> classes;
        for (auto& record : source_models::extract_classes_from_file(file_path))
            classes.push_back({std::move(record.class_name), record.class_line, std::move(record.base_names)});
        return classes;
    } catch (...) {
        return std::nullopt;
    }
}

bool python_file_defines_class(const std::string&, std::string_view) { return false; }

std::string relative_import_file(const std::string&, std::string_view) { return {}; }

std::optional<std::vector<FromImport>> module_from_imports(const std::string&) { return std::nullopt; }

void forget_file(const std::string& file_path) { file_catalogue_state().catalogues.erase(file_path); }

void forget_files_under(const std::string& normalised_prefix) {
    std::erase_if(file_catalogue_state().catalogues, [&](const auto& entry) {
        return normalize_path(entry.first).rfind(normalised_prefix, 0) == 0;
    });
}

}  // namespace vantel::hierarchy_resolution
