/*
 * Builds the ancestor map of one class by walking its base names depth first. The root class goes
 * into the map first, then each base is looked up from the file that mentions it, and the bases of
 * the record found are followed from that record's own file. Lookups run from the nearest source
 * outwards, and a name that none of them places becomes a placeholder record. The map, the set of
 * resolved names and the list of name collisions are shared by the whole walk, so what is recorded
 * depends on the order in which names are reached.
 */
#include "hierarchy_resolution/hierarchy_builder.h"

#include <unordered_set>

#include "hierarchy_resolution/file_catalogue.h"
#include "hierarchy_resolution/stdlib_names.h"
#include "platform/file_system.h"
#include "platform/path_text.h"

namespace vantel::hierarchy_resolution {

namespace {

ClassInfo placeholder(std::string_view source, std::vector<std::string> methods = {}) {
    ClassInfo info;
    info.source = std::string(source);
    info.methods = std::move(methods);
    return info;
}

std::vector<std::string> runtime_methods_or_empty(const std::string& name) {
    auto methods = inspect_class_methods_at_runtime(name);
    return methods ? *methods : std::vector<std::string>{};
}

// True for "Model", false for "models.Model" or "make_base(x)".
bool could_name_a_class(std::string_view name) {
    return name.find('.') == std::string_view::npos && name.find('(') == std::string_view::npos;
}

class Builder {
public:
    Builder(const HierarchySources& sources, int max_depth) : sources_(sources), max_depth_(max_depth) {}

    Hierarchy build(const std::string& class_name, const std::vector<std::string>& base_names,
                    const std::string& source_file, std::optional<int> class_line) {
        // The line picks among several definitions of the same name; without one the first
        // definition is taken.
        auto own = class_line ? parse_class_info_at(source_file, class_name, *class_line)
                              : parse_class_info(source_file, class_name);
        if (own) {
            map_.set(class_name, std::move(*own));
        } else {
            // The root stays a workspace class even when its definition can't be read, with the
            // caller's file and bases standing in for the record's.
            ClassInfo root = placeholder(source_word::kWorkspace, runtime_methods_or_empty(class_name));
            root.file = source_file;
            root.bases = base_names;
            map_.set(class_name, std::move(root));
        }
        // Marked before the walk, so a base that repeats the root's name can't replace the root's
        // record.
        resolved_.insert(class_name);
        // The caller's base names are walked, even when the root's own record was found.
        for (const auto& base : base_names) resolve(base, source_file, 1);
        return {std::move(map_), std::move(collisions_)};
    }

private:
    void resolve(const std::string& name, const std::string& referencing_file, int depth) {
        if (resolved_.count(name)) return;
        if (name == "object" || name == "type") {
            if (!map_.contains(name)) map_.set(name, placeholder(source_word::kStdlib));
            return;
        }
        // A name cut off here is not marked resolved, so a shorter path can still resolve it. With
        // a limit of 2, A(B, D), B(C) and C(D), D is first reached at depth 3 and gets a
        // placeholder, then is resolved at depth 1 as A's own base.
        if (depth > max_depth_) {
            if (!map_.contains(name)) map_.set(name, placeholder(source_word::kNotFound, runtime_methods_or_empty(name)));
            return;
        }
        // Marked before its bases are followed, which ends the recursion when classes name each
        // other in a cycle.
        resolved_.insert(name);

        std::optional<ClassInfo> record;
        // A dotted text or the dump of another expression is no class name in
        // any file, import or index, so only the later steps can place it.
        if (could_name_a_class(name)) {
            record = find_class_in_same_file(name, referencing_file);
            if (!record) record = find_class_in_imports(name, referencing_file, sources_.imports);
            if (!record) record = same_directory(name, referencing_file);
            if (!record)
                if (auto location = search_workspace_for_class(sources_.index, name, referencing_file))
                    record = parse_class_info(location->file, name);
        }
        // Tested after the workspace lookups, so a workspace class that shares a standard library
        // name wins. The walk stops here.
        if (!record && is_stdlib_class_name(name)) {
            map_.set(name, placeholder(source_word::kStdlib));
            return;
        }
        if (!record) record = find_class_in_site_packages(name);
        if (!record) {
            map_.set(name, placeholder(source_word::kNotFound, runtime_methods_or_empty(name)));
            return;
        }

        // A record in one of the workspace's own files is the workspace's,
        // however it was reached: a package installed for development is
        // imported from the workspace itself.
        if (record->source == source_word::kExternal && in_workspace(record->file))
            record->source = std::string(source_word::kWorkspace);

        // Must follow the source correction above, so that a workspace class without methods is
        // not inspected at runtime.
        if (record->methods.empty() && record->source == source_word::kExternal)
            if (auto methods = inspect_class_methods_at_runtime(name); methods && !methods->empty())
                record->methods = *methods;

        // Pruning comes before the bases are copied, so a dropped base is not followed either.
        if (record->source == source_word::kExternal) prune_bases(name, *record);
        const std::vector<std::string> bases = record->bases;
        const std::string file = record->file;
        map_.set(name, std::move(*record));
        for (const auto& base : bases) resolve(base, file, depth + 1);
    }

    std::optional<ClassInfo> same_directory(const std::string& name, const std::string& referencing_file) {
        if (!sources_.memo) return find_class_in_same_directory(name, referencing_file);
        // The NUL separator can't occur in a path, so different file and name pairs never share a
        // key. Misses are remembered as well.
        std::string key = referencing_file;
        key.push_back('\0');
        key += name;
        auto& memo = sources_.memo->same_directory;
        if (auto it = memo.find(key); it != memo.end()) return it->second;
        if (sources_.memo->whole_directories) {
            const std::string directory(directory_part(referencing_file));
            auto& classes = sources_.memo->directories[directory];
            if (!classes) classes = std::make_unique<DirectoryClasses>(directory);
            return memo.emplace(std::move(key), classes->find(name, referencing_file)).first->second;
        }
        return memo.emplace(std::move(key), find_class_in_same_directory(name, referencing_file)).first->second;
    }

    bool in_workspace(const std::string& file) {
        if (sources_.workspace_root.empty()) return false;
        if (is_workspace_file(file, sources_.workspace_root)) return true;
        // The environment may name the files through other links than the root does.
        if (!real_root_) real_root_ = real_path(sources_.workspace_root);
        return is_workspace_file(real_path(file), *real_root_);
    }

    // An external class whose base shares its name with a workspace class
    // already in the map is not linked to it (that would show a false cycle).
    void prune_bases(const std::string& name, ClassInfo& record) {
        std::vector<std::string> kept;
        for (auto& base : record.bases) {
            const ClassInfo* entry = map_.find(base);
            // A base defined in the record's own file is kept, since there the shared name means
            // the same class.
            if (entry && entry->source == source_word::kWorkspace && entry->file != record.file) {
                collisions_.push_back(
                    {base, entry->file, entry->line, record.file, record.source, name});
                continue;
            }
            kept.push_back(std::move(base));
        }
        record.bases = std::move(kept);
    }

    const HierarchySources& sources_;
    int max_depth_;
    HierarchyMap map_;
    std::vector<NameCollision> collisions_;
    std::optional<std::string> real_root_;
    std::unordered_set<std::string> resolved_;
};

}  // namespace

// Direct bases count as depth 1, so a max_depth of 1 looks those up and leaves placeholders for
// their bases.
Hierarchy build_hierarchy(const std::string& class_name, const std::vector<std::string>& base_names,
                          const std::string& source_file, const HierarchySources& sources,
                          std::optional<int> class_line, int max_depth) {
    return Builder(sources, max_depth).build(class_name, base_names, source_file, class_line);
}

}  // namespace vantel::hierarchy_resolution
