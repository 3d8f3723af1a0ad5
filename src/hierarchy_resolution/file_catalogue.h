// The classes defined in one source file, as class-info records, cached by
// file path and modification time so that each file is read at most once
// per modification.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <cstdint>
#include <list>
#include <vector>

#include "hierarchy_resolution/class_info.h"
#include "python_frontend/syntax_tree.h"
#include "python_frontend/tokenizer.h"

namespace vantel::hierarchy_resolution {

// Class name to record, in walk order; the first definition of a name wins.
using ClassCatalogue = OrderedMap<ClassInfo>;

// What resolving a base's file needs to know of one Python file.
struct PythonFileFacts {
    std::unordered_set<std::string> class_names;  // every class, at any depth
    struct RelativeImport {
        std::string module;  // the dotted text after the leading dots
        std::int64_t level = 0;
        std::string name;
        std::optional<std::string> asname;
    };
    std::vector<RelativeImport> relative_imports;  // `from .m import n`, anywhere, in walk order
    // Functions of the module body, plain or async, in source order, with
    // the line of each definition itself (decorators not counted).
    std::vector<std::pair<std::string, int>> module_functions;
    // The line of the first module function of that name.
    std::optional<int> module_function_line(std::string_view name) const;
};

// A file's class definitions by name, each name's in walk order.
using ClassDefinitionsByName = std::unordered_map<std::string_view, std::vector<const python::Node*>>;

struct CachedTree {
    double mtime = 0;
    std::shared_ptr<const python::Tree> tree;
    // The tree's class definitions in walk order, listed on first request.
    std::shared_ptr<const std::vector<const python::Node*>> classes;
    std::shared_ptr<const ClassDefinitionsByName> by_name;  // listed with `classes`
    std::shared_ptr<const python::SyntaxProblem> problem;     // why there is no tree, when there is none
};

struct CachedFacts {
    double mtime = 0;
    std::shared_ptr<const PythonFileFacts> facts;
};

struct CachedCatalogue {
    double mtime = 0;
    std::shared_ptr<const ClassCatalogue> classes;
};

// Trees take tens of bytes per source byte, and the files whose trees are
// read again (the cursor's, the bases' files VTN006 compares, a call chain's)
// change as the user moves about: past either bound the least recently used
// trees go, and are parsed again if asked for.
inline constexpr std::size_t SYNTAX_TREE_CACHE_BYTES = std::size_t{128} << 20;
inline constexpr std::size_t SYNTAX_TREE_CACHE_FILES = 512;

// The syntax trees by path, least recently used dropped first.
class SyntaxTreeCache {
public:
    // The path's entry, now the most recently used; null when there is none.
    CachedTree* find(const std::string& path);
    // The same without changing the order, for readers that only look.
    const CachedTree* peek(const std::string& path) const;
    // Stores the entry in place of any other for the path, then drops the
    // least recently used others until the cache is within its bounds.
    CachedTree& store(const std::string& path, CachedTree entry);
    void erase(const std::string& path);
    template <typename Drop>
    void erase_if(Drop drop) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (drop(it->first)) {
                bytes_ -= it->second.bytes;
                order_.erase(it->second.order);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }
    void clear();
    std::size_t size() const { return entries_.size(); }
    std::size_t bytes() const { return bytes_; }
    // For tests: smaller bounds, applied from the next store on.
    void set_bounds(std::size_t bytes, std::size_t files) {
        max_bytes_ = bytes;
        max_files_ = files;
    }

private:
    struct Entry {
        CachedTree value;
        std::size_t bytes = 0;
        std::list<std::string>::iterator order;
    };
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> order_;  // most recently used first
    std::size_t bytes_ = 0;
    std::size_t max_bytes_ = SYNTAX_TREE_CACHE_BYTES;
    std::size_t max_files_ = SYNTAX_TREE_CACHE_FILES;
};

// The process-wide per-file caches.
struct FileCatalogueState {
    SyntaxTreeCache syntax_trees;
    // Kept apart from the trees: a cold build learns these of every file
    // without keeping every tree in memory.
    std::unordered_map<std::string, CachedFacts> python_facts;
    std::unordered_map<std::string, CachedCatalogue> catalogues;
};

FileCatalogueState& file_catalogue_state();

// The Python syntax tree of the file, or nothing when it cannot be read,
// decoded or parsed. A file that does not decode or parse is remembered as
// such until its modification time changes; a read failure is not.
std::shared_ptr<const python::Tree> cached_parse(const std::string& file_path);

// The same, for a request that must report why a file yields no tree: the
// remembered problem of a file that does not decode or parse is thrown, and
// a file that cannot be read is read afresh for its failure.
std::shared_ptr<const python::Tree> cached_parse_or_throw(const std::string& file_path);

// Why the file, unchanged since, did not decode or parse (CPython's error,
// where it puts it); null when it parsed or could not be read.
std::shared_ptr<const python::SyntaxProblem> cached_syntax_problem(const std::string& file_path);

// The first function (plain or async) of that name among the class body's own statements.
const python::Node* find_method_in_class(const python::Tree& tree, const python::Node* class_definition,
                                         std::string_view method_name);

// The line to navigate to for a definition: after its last decorator, else its own.
int def_line(const python::Node* definition);

// Whether the method calls its own name through super() anywhere inside it.
bool method_calls_super_same_name(const python::Tree& tree, const python::Node* method);

// Every class of the file, or nothing when it cannot be read or parsed
// (failures are not cached). The map is shared: callers must not change it.
std::shared_ptr<const ClassCatalogue> ensure_file_classes(const std::string& file_path);

// A copy of one class's record that the caller may change.
std::optional<ClassInfo> parse_class_info(const std::string& file_path, std::string_view class_name);

// One class's record read in place, kept alive by its file's catalogue: for
// readers that only look, since a record may hold a great many methods.
struct ClassRecord {
    std::shared_ptr<const ClassCatalogue> catalogue;
    const ClassInfo* info = nullptr;
    explicit operator bool() const { return info != nullptr; }
    const ClassInfo* operator->() const { return info; }
    const ClassInfo& operator*() const { return *info; }
};
// The first definition of the name in the file, as parse_class_info finds it.
ClassRecord find_class_record(const std::string& file_path, std::string_view class_name);
// The same for the definition of that name at that line, for a file that
// defines the name more than once (nested, or under conditions); the first
// definition when none stands there.
std::optional<ClassInfo> parse_class_info_at(const std::string& file_path, std::string_view class_name, int line);

// One class definition as the workspace index records it: its name, line,
// and the base texts a child entry keeps.
struct IndexedClass {
    std::string name;
    int line = 0;
    std::vector<std::string> bases;
};

// A file's classes in walk order for the workspace index. Absent when the
// file cannot be read, parsed or extracted.
std::optional<std::vector<IndexedClass>> index_file_classes(const std::string& file_path);
// The same, of a parsed Python file.
std::vector<IndexedClass> indexed_classes_of(const python::Tree& tree);
// Every class definition of a parsed Python file, at any depth, in walk
// order (module-level classes first, in source order, then deeper ones).
std::vector<const python::Node*> class_definitions(const python::Tree& tree);
// The same for a file's cached tree, listed once per version of the file;
// `tree` keeps the nodes alive. Both null when the file does not parse.
struct FileClassDefinitions {
    std::shared_ptr<const python::Tree> tree;
    std::shared_ptr<const std::vector<const python::Node*>> classes;
    std::shared_ptr<const ClassDefinitionsByName> by_name;
};
FileClassDefinitions cached_class_definitions(const std::string& file_path);
// The definition of the name at that line when there is one (a file may
// define a name twice), else its first in walk order; null when none. Found
// by name: the classes of a file are each asked about, and a file may hold
// tens of thousands.
const python::Node* find_class_definition(const FileClassDefinitions& file, std::string_view name, int line);
// A class header's bases that name a class: names and attribute chains, as
// source text; subscriptions, calls and keywords are left out.
std::vector<std::string> class_base_names(const python::Tree& tree, const python::Node* cls);
// What resolving a base's file needs to know of a parsed Python file.
std::shared_ptr<const PythonFileFacts> facts_of_tree(const python::Tree& tree);

// The file's tree for one reading: the cached one when it is current, else
// parsed afresh and not kept. A file that does not parse is remembered as
// such for that modification time, as cached_parse does.
std::shared_ptr<const python::Tree> passing_parse(const std::string& file_path, double mtime);

// The facts of a Python file (cached by modification time), or nothing when it does not parse.
std::shared_ptr<const PythonFileFacts> python_file_facts(const std::string& file_path);

// Stores the facts a cold build read, under the modification time it saw.
void remember_python_facts(const std::string& file_path, double mtime, std::shared_ptr<const PythonFileFacts> facts);

// The file a relative `from ... import` of the child file names for the base
// text, or "" when none does.
std::string relative_import_file(const std::string& child_file, const PythonFileFacts& child_facts,
                                 std::string_view base_text);

// A `from M import a as b, c` statement at module level: M without its
// leading dots, how many dots, and each imported name with its alias.
struct FromImport {
    std::string module;
    std::int64_t level = 0;  // the number of leading dots
    std::vector<std::pair<std::string, std::optional<std::string>>> names;
};

// The module-level from-imports of a Python file in source order (statements
// nested in blocks, functions or classes are not included); absent when the
// file does not parse.
std::optional<std::vector<FromImport>> module_from_imports(const std::string& file_path);

// Forgets what the caches hold for one path, or for every path whose
// normalised text starts with the prefix.
void forget_file(const std::string& file_path);
void forget_files_under(const std::string& normalised_prefix);

}  // namespace vantel::hierarchy_resolution
