// Finding classes beyond the workspace index: what the Python environment
// has loaded, and the standard library by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hierarchy_resolution/capped_cache.h"
#include "hierarchy_resolution/class_info.h"
#include "hierarchy_resolution/python_environment.h"

namespace vantel::hierarchy_resolution {

using MethodList = std::vector<std::string>;

// What the imports of workspace files were found to name, key: file "\0"
// class name. Each workspace session keeps its own, dropped with the file.
// Absent results are cached too.
using ImportResolutionCache = CappedCache<std::optional<ClassInfo>>;

// Which top-level files of the installed packages may define a class: the
// names written after "class " in each, read once, so that a name no file
// writes costs a search in a sorted table instead of reading every file.
// The table is read again when a site directory changes, or a package
// directory does (looked at no more than once a second).
class InstalledClassIndex {
public:
    // The files, in search order, whose text holds "class " and then
    // `class_name` (perhaps followed by more of a longer name): the only
    // ones that can define it as written.
    std::vector<std::string> candidates(const std::vector<std::string>& site_dirs, const std::string& class_name);
    void clear();

private:
    struct Stamp {
        std::string path;
        std::int64_t mtime_ns = 0, ctime_ns = 0, inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stamp_of(const std::string& path);
    bool current(const std::vector<std::string>& site_dirs);
    void build(const std::vector<std::string>& site_dirs);

    bool built_ = false;
    std::vector<std::string> site_dirs_;
    std::vector<Stamp> site_stamps_, package_stamps_;
    double next_package_check_ = 0;  // monotonic seconds
    std::vector<std::string> files_;  // in search order
    std::vector<std::pair<std::string, std::uint32_t>> names_;  // sorted: name after "class ", file ordinal
};

// The process-wide part of the lookups: the Python environment's helper
// interpreter and the caches of what the environment holds, keyed by class
// name alone and the same for every workspace. Absent results are cached too.
struct InstalledEnvironment {
    PythonEnvironment helper;
    CappedCache<std::optional<ClassInfo>> installed_packages;  // key: class name
    InstalledClassIndex installed_classes;
    CappedCache<std::optional<MethodList>> runtime_methods{2};  // key: class name
};

InstalledEnvironment& installed_environment();

// Finders: each takes a class name as a base list writes it and returns a
// copy of the record it finds, or nothing.
std::optional<ClassInfo> find_class_in_same_file(const std::string& class_name, const std::string& referencing_file);
std::optional<ClassInfo> find_class_in_same_directory(const std::string& class_name, const std::string& referencing_file);

// Which files of a directory define each class name, in listing order: the
// same answers as find_class_in_same_directory, with the directory read once.
class DirectoryClasses {
public:
    explicit DirectoryClasses(const std::string& directory);
    std::optional<ClassInfo> find(const std::string& class_name, const std::string& referencing_file) const;

private:
    std::unordered_map<std::string, std::vector<std::string>> files_by_class_;
};
// Through the referencing file's module-level `from ... import` statements (cached).
std::optional<ClassInfo> find_class_in_imports(const std::string& class_name, const std::string& referencing_file,
                                               ImportResolutionCache& cache);
// Drops the cached import answers of one file.
void forget_imports_of(ImportResolutionCache& cache, const std::string& file_path);
// In a module or package of the Python environment.
std::optional<ClassInfo> resolve_from_module(const std::string& module, const std::string& class_name);
// In the top directories of the installed packages (cached).
std::optional<ClassInfo> find_class_in_site_packages(const std::string& class_name);

// The callable (or descriptor) own attributes of a loaded class, in
// definition order; private names are left out, __init__ excepted.
MethodList extract_own_methods(const std::vector<ClassAttribute>& attributes);

// The own methods of a class the Python environment's interpreter loaded
// at its start (cached, misses too); standard-library names are never
// asked for.
std::optional<MethodList> inspect_class_methods_at_runtime(const std::string& class_name);

}  // namespace vantel::hierarchy_resolution
