/*
 * Looks for a class outside the workspace index by trying one kind of place per function: the same
 * file, its directory, the modules its imports name, the installed packages, or the interpreter's
 * loaded classes. The file-based finders end in parse_class_info, which hands back a copy, and
 * records from the environment are relabelled as external on that copy. Import answers live in a
 * cache the caller passes in, while answers about the environment are kept in one process-wide
 * object. The installed-package search first narrows the files through a table of names read from
 * their text, then lets the real parse decide.
 */
#include "hierarchy_resolution/external_lookup.h"

#include <sys/stat.h>

#include <algorithm>

#include "hierarchy_resolution/file_catalogue.h"
#include "hierarchy_resolution/stdlib_names.h"
#include "platform/clock.h"
#include "platform/directory_walk.h"
#include "platform/file_reading.h"
#include "platform/file_system.h"
#include "platform/path_text.h"
#include "source_models/language_registry.h"

namespace vantel::hierarchy_resolution {

// Constructed on the first call and shared from then on, so the helper and both caches keep their
// contents between lookups.
InstalledEnvironment& installed_environment() {
    static InstalledEnvironment environment;
    return environment;
}

PythonEnvironment& python_environment() { return installed_environment().helper; }

// Attributes `__init__`, `_load`, `run` and `__str__`, all callable, give `__init__` and `run`:
// the underscore test also drops special methods other than `__init__`.
MethodList extract_own_methods(const std::vector<ClassAttribute>& attributes) {
    MethodList methods;
    for (const auto& attribute : attributes) {
        if (!attribute.name.empty() && attribute.name[0] == '_' && attribute.name != "__init__") continue;
        if (attribute.callable_or_descriptor) methods.push_back(attribute.name);
    }
    return methods;
}

// An empty list and an absent result differ: the first is a loaded class with no methods of its
// own that pass the filter, the second a class that was not found or not asked for.
std::optional<MethodList> inspect_class_methods_at_runtime(const std::string& class_name) {
    auto& cache = installed_environment().runtime_methods;
    // The stored value is itself an optional, so a non-null pointer to an empty one is a
    // remembered miss and ends the lookup here.
    if (const auto* stored = cache.find(class_name)) return *stored;
    std::optional<MethodList> result;
    if (!is_stdlib_class_name(class_name)) {
        if (auto attributes = python_environment().loaded_class_attributes(class_name))
            result = extract_own_methods(*attributes);
    }
    return cache.store(class_name, std::move(result));
}

namespace {

// Records leave the catalogue marked as workspace classes. Changing the mark here touches the
// caller's copy alone, so the cached catalogue keeps its own value.
std::optional<ClassInfo> as_external(std::optional<ClassInfo> record) {
    if (record) record->source = std::string(source_word::kExternal);
    return record;
}

}  // namespace

std::optional<ClassInfo> find_class_in_same_file(const std::string& class_name, const std::string& referencing_file) {
    return parse_class_info(referencing_file, class_name);
}

// Looks at the directory's own entries without descending, and the first file in listing order
// that defines the class wins. The referencing file is passed over because find_class_in_same_file
// covers it.
std::optional<ClassInfo> find_class_in_same_directory(const std::string& class_name, const std::string& referencing_file) {
    const std::string directory(directory_part(referencing_file));
    std::vector<std::string> names;
    if (directory.empty() || !list_directory(directory, names)) return std::nullopt;
    for (const auto& name : names) {
        if (!source_models::SUPPORTED_EXTENSIONS.count(source_models::file_extension(name))) continue;
        const std::string path = join_path(directory, name);
        if (path == referencing_file) continue;
        if (auto record = parse_class_info(path, class_name)) return record;
    }
    return std::nullopt;
}

// Keeps paths, not records: find goes back to the catalogue for the record. The set of names is
// the one seen at construction, so a class added to the directory later needs a new object.
DirectoryClasses::DirectoryClasses(const std::string& directory) {
    std::vector<std::string> names;
    if (directory.empty() || !list_directory(directory, names)) return;
    for (const auto& name : names) {
        if (!source_models::SUPPORTED_EXTENSIONS.count(source_models::file_extension(name))) continue;
        std::string path = join_path(directory, name);
        if (const auto classes = ensure_file_classes(path))
            for (const auto& [class_name, info] : *classes) files_by_class_[class_name].push_back(path);
    }
}

std::optional<ClassInfo> DirectoryClasses::find(const std::string& class_name, const std::string& referencing_file) const {
    const auto it = files_by_class_.find(class_name);
    if (it == files_by_class_.end()) return std::nullopt;
    // The record is fetched anew, so a file that no longer defines the class yields nothing and
    // the next path in listing order is tried.
    for (const auto& path : it->second)
        if (path != referencing_file)
            if (auto record = parse_class_info(path, class_name)) return record;
    return std::nullopt;
}

namespace {

// A package's class: its __init__.py first, then every .py file of its
// directories, depth-first with the rules of the workspace walk.
std::optional<ClassInfo> find_class_in_package(const std::optional<std::string>& init_file,
                                               const std::vector<std::string>& directories,
                                               const std::string& class_name) {
    // The walk below may meet this file again; the catalogue cache makes that second look cheap.
    if (init_file && source_models::ends_with_py(*init_file))
        if (auto record = parse_class_info(*init_file, class_name)) return record;
    for (const auto& directory : directories) {
        std::optional<ClassInfo> found;
        // Returning from the callback does not end the walk, so a hit has to starve it: the erase
        // below empties `subdirs` once `found` is set, and directories still visited after that
        // leave through the early return.
        walk_directory_tree(directory, [&](const std::string& dir, DirectoryListing& listing) {
            if (found) {
                listing.subdirs.clear();
                return;
            }
            for (const auto& name : listing.files) {
                if (!source_models::ends_with_py(name)) continue;
                if ((found = parse_class_info(join_path(dir, name), class_name))) break;
            }
            std::erase_if(listing.subdirs, [&](const std::string& d) { return found || source_models::SKIP_DIRS.count(d); });
        });
        if (found) return found;
    }
    return std::nullopt;
}

// The class in the module a relative `from` import names, found beside the
// referencing file: `from .m import X`, `from ..pkg.m import X`, `from .pkg import X`.
std::optional<ClassInfo> find_class_in_relative_module(const std::string& referencing_file, std::int64_t level,
                                                       const std::string& module, const std::string& class_name) {
    // Level 1 is the file's own directory and each further level climbs one. For `from ..pkg.m
    // import X` in /w/a/b/c.py the level is 2, so the target goes from /w/a/b to /w/a and then,
    // with the module parts joined, to /w/a/pkg/m.
    std::string target(directory_part(referencing_file));
    for (std::int64_t up = 1; up < level; ++up) target = std::string(directory_part(target));
    if (target.empty()) return std::nullopt;
    for (auto part : split_path(module, '.')) target = join_path(target, part);
    // A module file takes precedence over a package of the same name, and its answer is final even
    // when it lacks the class.
    if (is_regular_file(target + ".py")) return parse_class_info(target + ".py", class_name);
    const std::string init = join_path(target, "__init__.py");
    // The whole package is searched, since its `__init__.py` may only re-export a class that a
    // submodule defines.
    if (is_regular_file(init)) return find_class_in_package(init, {target}, class_name);
    return std::nullopt;
}

}  // namespace

std::optional<ClassInfo> resolve_from_module(const std::string& module, const std::string& class_name) {
    const auto location = python_environment().find_module(module);
    if (!location) return std::nullopt;
    if (!location->package_paths) {
        if (location->origin && source_models::ends_with_py(*location->origin))
            return as_external(parse_class_info(*location->origin, class_name));
        return std::nullopt;
    }
    return as_external(find_class_in_package(location->origin, *location->package_paths, class_name));
}

std::optional<ClassInfo> find_class_in_imports(const std::string& class_name, const std::string& referencing_file,
                                               ImportResolutionCache& cache) {
    std::string key = referencing_file;
    // A zero byte cannot occur in a path, so the file and class parts of the key cannot run
    // together, and forget_imports_of can match on the file part.
    key.push_back('\0');
    key += class_name;
    if (const auto* stored = cache.find(key)) return *stored;

    std::optional<ClassInfo> result;
    if (const auto imports = module_from_imports(referencing_file)) {
        for (const auto& statement : *imports) {
            // `from . import X` names no module, so there is no module file to look in.
            if (statement.module.empty()) continue;
            for (const auto& [imported, alias] : statement.names) {
                // For `from m import A as B` the class is asked for as B, matches through the
                // alias, and is then searched in m as A, the name its definition carries.
                if (alias.value_or(imported) != class_name) continue;
                // A relative import names a module beside the file before any
                // installed module that happens to share its last name.
                if (statement.level > 0)
                    result = find_class_in_relative_module(referencing_file, statement.level, statement.module, imported);
                if (!result) result = resolve_from_module(statement.module, imported);
                break;  // the rest of this statement's names are not looked at
            }
            // A statement that imports the name but leads to no record does not settle the matter;
            // a later import of the same name may still succeed.
            if (result) break;
        }
    }
    return cache.store(std::move(key), std::move(result));
}

void forget_imports_of(ImportResolutionCache& cache, const std::string& file_path) {
    // The trailing zero byte keeps the match to one file: without it, forgetting `a.py` would also
    // drop the keys of `a.pyi`.
    const std::string key_prefix = file_path + std::string(1, '\0');
    cache.erase_if([&](const std::string& key, const auto&) { return key.compare(0, key_prefix.size(), key_prefix) == 0; });
}

namespace {

// Bytes from 0x80 up count as part of a name so that UTF-8 letters stay whole. The parameter is
// unsigned because such bytes may be negative as plain char and would fail the last test.
bool identifier_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

constexpr double kPackageCheckSeconds = 1.0;

}  // namespace

// A failed stat leaves the numbers at zero, so a missing directory equals its own stamp while it
// stays missing and differs once it appears.
InstalledClassIndex::Stamp InstalledClassIndex::stamp_of(const std::string& path) {
    Stamp stamp;
    stamp.path = path;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        stamp.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        stamp.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        stamp.inode = static_cast<std::int64_t>(st.st_ino);
    }
    return stamp;
}

void InstalledClassIndex::clear() {
    built_ = false;
    site_dirs_.clear();
    site_stamps_.clear();
    package_stamps_.clear();
    files_.clear();
    names_.clear();
}

// Runs the checks from cheap to dear: the list of site directories, then a stat of each of those,
// then, at most once per interval, a stat of each package directory.
bool InstalledClassIndex::current(const std::vector<std::string>& site_dirs) {
    if (!built_ || site_dirs != site_dirs_) return false;
    for (const auto& stamp : site_stamps_)
        if (!(stamp_of(stamp.path) == stamp)) return false;
    const double now = monotonic_seconds();
    // With a check made at 10.0 the next is due at 11.0, so a call at 10.4 is answered from the
    // site stamps alone.
    if (now < next_package_check_) return true;
    next_package_check_ = now + kPackageCheckSeconds;
    for (const auto& stamp : package_stamps_)
        if (!(stamp_of(stamp.path) == stamp)) return false;
    return true;
}

// The same walk the text search made: each site directory, each package
// directory in it not starting with '.' or '_', each .py file in that.
void InstalledClassIndex::build(const std::vector<std::string>& site_dirs) {
    clear();
    site_dirs_ = site_dirs;
    for (const auto& packages : site_dirs) {
        // Stamped before it is listed, so a change made during the walk shows up as a mismatch on
        // the next call. The stamp is kept even when listing fails, which lets a directory that
        // appears later trigger a rebuild.
        site_stamps_.push_back(stamp_of(packages));
        std::vector<std::string> entries;
        if (!list_directory(packages, entries)) continue;
        for (const auto& entry : entries) {
            if (entry.empty() || entry[0] == '.' || entry[0] == '_') continue;
            const std::string package = join_path(packages, entry);
            std::vector<std::string> files;
            if (!list_directory(package, files)) continue;  // not a directory, or unreadable
            package_stamps_.push_back(stamp_of(package));
            for (const auto& name : files) {
                if (!source_models::ends_with_py(name)) continue;
                std::string path = join_path(package, name);
                auto text = try_read_file_bytes(path);
                if (!text) continue;
                if (!is_valid_utf8(*text)) *text = drop_invalid_utf8(*text);
                // This is the place the file will take in `files_` if a name is found in it. Files
                // without one are not added and use up no ordinal.
                const auto ordinal = static_cast<std::uint32_t>(files_.size());
                bool any = false;
                // Taken only after the invalid bytes are dropped, since that assignment replaces
                // the text the view points into.
                const std::string_view view(*text);
                // A text scan, not a parse: the words inside a comment or string match too. That
                // only adds candidates, which the later parse rejects. In `class Foo(Bar):` the
                // match is at 0, the name starts at 6 and ends at 9, giving Foo.
                for (auto at = view.find("class "); at != std::string_view::npos; at = view.find("class ", at + 1)) {
                    const std::size_t start = at + 6;
                    std::size_t end = start;
                    while (end < view.size() && identifier_byte(static_cast<unsigned char>(view[end]))) ++end;
                    if (end == start) continue;
                    names_.emplace_back(std::string(view.substr(start, end - start)), ordinal);
                    any = true;
                }
                if (any) files_.push_back(std::move(path));
            }
        }
    }
    // Pairs sort by name and then ordinal, which lets candidates find a name by binary search and
    // brings repeats within one file together for removal.
    std::sort(names_.begin(), names_.end());
    names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
    names_.shrink_to_fit();
    built_ = true;
}

std::vector<std::string> InstalledClassIndex::candidates(const std::vector<std::string>& site_dirs,
                                                         const std::string& class_name) {
    if (!current(site_dirs)) build(site_dirs);
    std::vector<std::uint32_t> ordinals;
    // With Base in file 3, BaseModel in file 1 and Basic in file 2, asking for Base starts at the
    // first, takes 3 and 1, and stops at Basic. Ordinal 0 in the search key lands on the first
    // entry of a name.
    for (auto it = std::lower_bound(names_.begin(), names_.end(), std::make_pair(class_name, std::uint32_t{0}));
         it != names_.end() && it->first.compare(0, class_name.size(), class_name) == 0; ++it)
        ordinals.push_back(it->second);
    // The table is in name order, so sorting the ordinals restores the search order; in the
    // example 3 and 1 become 1 and 3.
    std::sort(ordinals.begin(), ordinals.end());
    ordinals.erase(std::unique(ordinals.begin(), ordinals.end()), ordinals.end());
    std::vector<std::string> paths;
    paths.reserve(ordinals.size());
    for (const auto ordinal : ordinals) paths.push_back(files_[ordinal]);
    return paths;
}

std::optional<ClassInfo> find_class_in_site_packages(const std::string& class_name) {
    auto& environment = installed_environment();
    if (const auto* stored = environment.installed_packages.find(class_name)) return *stored;

    // A text that cannot be a class name is written after "class " in no file.
    std::optional<ClassInfo> result;
    // Dotted bases such as `pkg.Base` fail here on the dot. The empty name must be refused as
    // well, because as a prefix it would match the whole table and have every file in it parsed.
    const bool name_like = !class_name.empty() && std::all_of(class_name.begin(), class_name.end(), [](char c) {
        return identifier_byte(static_cast<unsigned char>(c));
    });
    if (name_like) {
        for (const auto& path :
             environment.installed_classes.candidates(environment.helper.package_directories(), class_name))
            if ((result = as_external(parse_class_info(path, class_name)))) break;
    }
    return environment.installed_packages.store(class_name, std::move(result));
}

}  // namespace vantel::hierarchy_resolution
