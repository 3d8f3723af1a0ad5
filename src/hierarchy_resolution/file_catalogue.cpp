/*
 * Turns source files into class records, import facts and class positions, and keeps the results
 * in process-wide caches that are valid for one modification time of a file. Python goes through
 * the project's own parser and other supported languages through tree-sitter, and both end in the
 * same record type. Two ways of parsing coexist: cached_parse keeps the tree for later readers,
 * while passing_parse lends it for one extraction and stores nothing but a failure. Most readers
 * return null or an empty optional for a file that cannot be read or parsed. The forget functions
 * clear a file from each cache together.
 */
#include "hierarchy_resolution/file_catalogue.h"

#include <unordered_set>

#include "platform/file_reading.h"
#include "platform/file_system.h"
#include "python_frontend/docstring.h"
#include "python_frontend/dump.h"
#include "python_frontend/parser.h"
#include "python_frontend/tree_access.h"
#include "python_frontend/unparse.h"
#include "source_models/python_source_model.h"
#include "platform/path_text.h"
#include "source_models/language_registry.h"
#include "source_models/tree_sitter_frontend.h"

namespace vantel::hierarchy_resolution {

namespace {

ClassInfo tree_sitter_class_info(source_models::TreeSitterClass record, const std::string& file_path) {
    ClassInfo info;
    info.file = file_path;
    info.line = record.class_line;
    info.bases = std::move(record.base_names);
    info.methods = std::move(record.methods);
    for (auto& [name, line] : record.method_lines) info.method_lines.set(std::move(name), line);
    return info;
}

// The first definition of a name in a file is the one the catalogue keeps; parse_class_info_at is
// the way to a later one.
std::shared_ptr<const ClassCatalogue> catalogue_from_tree_sitter(const std::string& file_path) {
    auto catalogue = std::make_shared<ClassCatalogue>();
    for (auto& record : source_models::extract_classes_from_file(file_path)) {
        if (catalogue->contains(record.class_name)) continue;
        // Copied before the call, because the record is moved in the second argument and the order
        // in which arguments are evaluated is not fixed.
        std::string name = record.class_name;
        catalogue->set(std::move(name), tree_sitter_class_info(std::move(record), file_path));
    }
    return catalogue;
}

using python::NodeKind;
namespace ast = python::ast;

// A base as the catalogue writes it: names and attribute chains as source
// text; any other expression as its structural dump, which names no class.
std::string base_text(const python::Tree& tree, const python::Node* base) {
    if (base->kind == NodeKind::Name) return std::string(ast::Name(base).id(tree));
    if (base->kind == NodeKind::Attribute) return python::unparse_expression(tree, base);
    return python::dump(tree, base);
}

// The bases a child entry keeps: only names and attribute chains.
std::vector<std::string> index_bases(const python::Tree& tree, const python::Node* cls) {
    std::vector<std::string> bases;
    for (const python::Node* base : ast::ClassDef(cls).bases())
        if (base->kind == NodeKind::Name || base->kind == NodeKind::Attribute) bases.push_back(base_text(tree, base));
    return bases;
}

ClassInfo python_class_info(const python::Tree& tree, const python::Node* cls, const std::string& file_path) {
    ClassInfo info;
    info.file = file_path;
    info.line = static_cast<int>(cls->lineno);
    const ast::ClassDef definition(cls);
    for (const python::Node* base : definition.bases()) info.bases.push_back(base_text(tree, base));
    // An upper bound, since the body also holds statements that are not methods. Reserving it up
    // front spares the name lists a rebuild of their index each time the buffer would have grown.
    const std::size_t members = definition.body().size();
    info.methods.reserve(members);
    info.method_lines.reserve(members);
    info.method_docstrings.reserve(members);
    info.method_body_shapes.reserve(members);
    for (const python::Node* member : definition.body()) {
        // Only direct members of the body are taken; a method defined under an `if` inside the
        // class is not recorded.
        if (!python::is_function_def(member)) continue;
        const ast::FunctionDef function(member);
        std::string name(function.name(tree));
        // A name can be defined more than once, as with a property's getter and setter, and is
        // listed once, at its first place.
        if (!info.methods.contains(name)) info.methods.push_back(name);
        info.method_lines.set(name, def_line(member));
        info.method_docstrings.set(name, python::get_docstring(tree, member).value_or(""));
        std::vector<std::string> decorators;
        for (const python::Node* decorator : function.decorator_list())
            decorators.push_back(source_models::decorator_to_string(tree, decorator));
        info.method_body_shapes.set(name, source_models::classify_body_shape(tree, member, decorators));
        // One definition that calls super is enough to list the name, and the second test keeps it
        // from being listed twice.
        if (method_calls_super_same_name(tree, member) && !info.calls_super_same_name(name))
            info.methods_calling_super_same_name.push_back(name);
    }
    info.docstring = python::get_docstring(tree, cls).value_or("");
    return info;
}

// The catalogue, the facts and the class index go through this one walk, so they agree on which
// classes a file has and in what order.
template <typename Visit>
void for_each_class(const python::Tree& tree, Visit visit) {
    python::walk_statements(tree.root, [&](const python::Node* node) {
        if (node->kind == NodeKind::ClassDef) visit(node);
    });
}


// The records are kept, not the tree: hierarchy builds and scans read the
// classes of far more files than anyone needs the trees of.
std::shared_ptr<const ClassCatalogue> catalogue_from_python(const std::string& file_path, double mtime) {
    // Null here means an unreadable file or a syntax error, and ensure_file_classes then stores no
    // catalogue for it.
    const auto tree = passing_parse(file_path, mtime);
    if (!tree) return nullptr;
    auto catalogue = std::make_shared<ClassCatalogue>();
    for_each_class(*tree, [&](const python::Node* cls) {
        const std::string_view name = ast::ClassDef(cls).name(*tree);
        // The name is a view that depends on the tree, so it is copied into the catalogue, which
        // outlives the tree.
        if (!catalogue->contains(name)) catalogue->set(std::string(name), python_class_info(*tree, cls, file_path));
    });
    return catalogue;
}

}  // namespace

// Class names and relative imports are gathered from the statement walk, but functions only from
// the top level of the module, so methods and nested functions are left out.
std::shared_ptr<const PythonFileFacts> facts_of_tree(const python::Tree& tree) {
    auto facts = std::make_shared<PythonFileFacts>();
    for_each_class(tree, [&](const python::Node* cls) { facts->class_names.emplace(ast::ClassDef(cls).name(tree)); });
    python::walk_statements(tree.root, [&](const python::Node* node) {
        if (node->kind != NodeKind::ImportFrom) return;
        const ast::ImportFrom from(node);
        const auto module = from.module(tree);
        const auto level = from.level();
        // Keeps relative imports that name a module: `from ..pkg.m import A as B` is stored as
        // pkg.m, level 2, A, B, while `from . import x` and absolute imports are dropped.
        if (!module || level < 1) return;
        for (const python::Node* entry : from.names()) {
            const ast::Alias alias(entry);
            const auto asname = alias.asname(tree);
            facts->relative_imports.push_back({std::string(*module), level, std::string(alias.name(tree)),
                                               asname ? std::optional<std::string>(std::string(*asname)) : std::nullopt});
        }
    });
    for (const python::Node* statement : ast::Module(tree.root).body())
        if (python::is_function_def(statement))
            facts->module_functions.emplace_back(std::string(ast::FunctionDef(statement).name(tree)),
                                                 static_cast<int>(statement->lineno));
    return facts;
}

// When a function is defined twice, the line of the first definition is returned.
std::optional<int> PythonFileFacts::module_function_line(std::string_view name) const {
    for (const auto& [function, line] : module_functions)
        if (function == name) return line;
    return std::nullopt;
}

// The nodes belong to the tree, so the caller has to keep the tree alive for as long as it uses
// them.
std::vector<const python::Node*> class_definitions(const python::Tree& tree) {
    std::vector<const python::Node*> classes;
    for_each_class(tree, [&](const python::Node* cls) { classes.push_back(cls); });
    return classes;
}

// The lists hold pointers into the tree. The result carries the tree along with them, so they stay
// valid even after the cache evicts the entry.
FileClassDefinitions cached_class_definitions(const std::string& file_path) {
    FileClassDefinitions out;
    out.tree = cached_parse(file_path);
    if (!out.tree) return out;
    CachedTree* cached = file_catalogue_state().syntax_trees.find(file_path);
    // Lists are reused only when they were built from this very tree; nodes of another parse of
    // the same path would not belong to `out.tree`.
    if (cached && cached->tree == out.tree && cached->classes) {
        out.classes = cached->classes;
        out.by_name = cached->by_name;
        return out;
    }
    out.classes = std::make_shared<const std::vector<const python::Node*>>(class_definitions(*out.tree));
    auto by_name = std::make_shared<ClassDefinitionsByName>();
    for (const python::Node* cls : *out.classes) (*by_name)[ast::ClassDef(cls).name(*out.tree)].push_back(cls);
    out.by_name = std::move(by_name);
    // The entry pointer from above is still good, as nothing in between stores into or erases from
    // the cache. Saving the lists lets the next call skip the walk.
    if (cached && cached->tree == out.tree) {
        cached->classes = out.classes;
        cached->by_name = out.by_name;
    }
    return out;
}

const python::Node* find_class_definition(const FileClassDefinitions& file, std::string_view name, int line) {
    if (!file.tree || !file.by_name) return nullptr;
    const auto found = file.by_name->find(name);
    if (found == file.by_name->end()) return nullptr;
    // A name enters the map only together with a node, so the list is not empty and `front()`
    // below has something to return.
    for (const python::Node* cls : found->second)
        if (static_cast<int>(cls->lineno) == line) return cls;
    return found->second.front();
}

std::vector<std::string> class_base_names(const python::Tree& tree, const python::Node* cls) {
    return index_bases(tree, cls);
}

// Unlike the catalogue, this keeps each definition of a repeated name, told apart by its line.
std::vector<IndexedClass> indexed_classes_of(const python::Tree& tree) {
    std::vector<IndexedClass> classes;
    for_each_class(tree, [&](const python::Node* cls) {
        classes.push_back({std::string(ast::ClassDef(cls).name(tree)), static_cast<int>(cls->lineno), index_bases(tree, cls)});
    });
    return classes;
}

std::shared_ptr<const python::Tree> cached_parse(const std::string& file_path) {
    // Read before the bytes: if the file is written in between, the entry carries the older time
    // and the next call parses again.
    const auto mtime = file_mtime(file_path);
    if (!mtime) return nullptr;
    auto& cache = file_catalogue_state().syntax_trees;
    // The cached tree may be null, which is the remembered failure of an earlier parse. It is
    // returned as it is, with no new attempt until the time changes.
    if (const CachedTree* cached = cache.find(file_path); cached && cached->mtime == *mtime) return cached->tree;
    const auto bytes = try_read_file_bytes(file_path);
    if (!bytes) return nullptr;
    // Parsing the same bytes again gives the same error: it is remembered
    // for this modification time so that neither lookups nor reports pay again.
    python::ParseResult parsed = python::parse_module_bytes(*bytes);
    std::shared_ptr<const python::Tree> tree = std::move(parsed.tree);
    // Exactly one of tree and problem is set in an entry stored here; cached_syntax_problem relies
    // on this to tell failure from success.
    auto problem = tree ? nullptr : std::make_shared<const python::SyntaxProblem>(std::move(parsed.error));
    cache.store(file_path, CachedTree{*mtime, tree, nullptr, nullptr, std::move(problem)});
    return tree;
}

// Null has two meanings: the file parses, or it could not be read at all. The first call brings
// the cache up to date, so the entry looked up next belongs to the current text.
std::shared_ptr<const python::SyntaxProblem> cached_syntax_problem(const std::string& file_path) {
    if (cached_parse(file_path)) return nullptr;
    const auto mtime = file_mtime(file_path);
    const CachedTree* cached = mtime ? file_catalogue_state().syntax_trees.find(file_path) : nullptr;
    // The time is compared again so that an error found in an earlier text is not reported for a
    // file that has since changed.
    return cached && cached->mtime == *mtime ? cached->problem : nullptr;
}

std::shared_ptr<const python::Tree> cached_parse_or_throw(const std::string& file_path) {
    if (auto tree = cached_parse(file_path)) return tree;
    if (const auto problem = cached_syntax_problem(file_path)) python::throw_syntax_problem(*problem, file_path);
    // Reached when there is neither a tree nor a remembered problem, as with an unreadable file.
    // This reading goes past the cache, and its result is not stored.
    return python::parse_module_or_throw(read_file_bytes(file_path), file_path);
}

const python::Node* find_method_in_class(const python::Tree& tree, const python::Node* class_definition,
                                         std::string_view method_name) {
    for (const python::Node* member : ast::ClassDef(class_definition).body())
        if (python::is_function_def(member) && ast::FunctionDef(member).name(tree) == method_name) return member;
    return nullptr;
}

int def_line(const python::Node* definition) {
    const python::NodeRange decorators = definition->kind == NodeKind::ClassDef
                                             ? ast::ClassDef(definition).decorator_list()
                                             : ast::FunctionDef(definition).decorator_list();
    if (!decorators.empty()) return static_cast<int>(decorators.back()->end_lineno) + 1;
    return static_cast<int>(definition->lineno);
}

// Matches `super().name(...)` and `super(A, self).name(...)` alike, because only the callee of the
// inner call is checked. A super call to a different method does not count, nor does a call
// through a variable that holds the super object.
bool method_calls_super_same_name(const python::Tree& tree, const python::Node* method) {
    const std::string_view name = ast::FunctionDef(method).name(tree);
    for (const python::Node* node : python::walk(const_cast<python::Node*>(method))) {
        if (node->kind != NodeKind::Call) continue;
        const python::Node* callee = ast::Call(node).func();
        if (callee->kind != NodeKind::Attribute) continue;
        const ast::Attribute attribute(callee);
        if (attribute.attr(tree) != name) continue;
        const python::Node* object = attribute.value();
        if (object->kind == NodeKind::Call && python::is_name(tree, ast::Call(object).func(), "super"))
            return true;
    }
    return false;
}

namespace {

// What an entry keeps alive: the tree with its text, and the class lists.
std::size_t entry_bytes(const std::string& path, const CachedTree& entry) {
    // An entry for a failed parse has no tree and is charged just the fixed part and its path,
    // though it still counts as one file against the limit. Capacity is used for the source
    // because that is the memory actually held.
    std::size_t bytes = sizeof(CachedTree) + path.size() + 64;
    if (entry.tree) bytes += entry.tree->source.capacity() + entry.tree->retained_bytes();
    return bytes;
}

}  // namespace

// Finding an entry also marks it as the most recently used. The splice moves the list node itself,
// so the iterator saved in the entry stays valid and nothing is allocated.
CachedTree* SyntaxTreeCache::find(const std::string& path) {
    auto it = entries_.find(path);
    if (it == entries_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second.order);
    return &it->second.value;
}

// Leaves the order of use alone, so a look from here does not protect an entry from eviction.
const CachedTree* SyntaxTreeCache::peek(const std::string& path) const {
    auto it = entries_.find(path);
    return it == entries_.end() ? nullptr : &it->second.value;
}

CachedTree& SyntaxTreeCache::store(const std::string& path, CachedTree entry) {
    // Takes out the old entry's bytes and its place in the order; otherwise a path stored twice
    // would be counted twice and listed twice.
    erase(path);
    // Measured before the entry is moved from, when it still holds its tree.
    const std::size_t bytes = entry_bytes(path, entry);
    order_.push_front(path);
    auto& stored = entries_[path];
    stored = Entry{std::move(entry), bytes, order_.begin()};
    bytes_ += bytes;
    // The newest entry stays even when it alone is past the bound: its reader is about to use it.
    while (entries_.size() > 1 && (bytes_ > max_bytes_ || entries_.size() > max_files_)) {
        // Entries leave from the least recently used end. With a bound of 100 and entries of 60
        // and 30, adding 50 makes 140; dropping the 60 leaves 80 and the loop stops. The path is
        // popped last because it is the key for the lookup.
        auto oldest = entries_.find(order_.back());
        bytes_ -= oldest->second.bytes;
        entries_.erase(oldest);
        order_.pop_back();
    }
    // The new entry sits at the front and the loop stops at one entry, so it is not evicted and
    // the reference can be handed out.
    return stored.value;
}

void SyntaxTreeCache::erase(const std::string& path) {
    auto it = entries_.find(path);
    if (it == entries_.end()) return;
    // Subtracts the size recorded at store time, not a fresh measurement, so the total comes out
    // even whatever happened to the entry since.
    bytes_ -= it->second.bytes;
    order_.erase(it->second.order);
    entries_.erase(it);
}

void SyntaxTreeCache::clear() {
    entries_.clear();
    order_.clear();
    bytes_ = 0;
}

FileCatalogueState& file_catalogue_state() {
    static FileCatalogueState state;
    return state;
}

// Null covers a missing file, an unreadable one and one that fails to parse, whereas a file
// without classes gives an empty catalogue. Failures are not stored in this cache; a Python syntax
// error is remembered with the syntax trees instead.
std::shared_ptr<const ClassCatalogue> ensure_file_classes(const std::string& file_path) {
    const auto mtime = file_mtime(file_path);
    if (!mtime) return nullptr;
    auto& cache = file_catalogue_state().catalogues;
    // Tests for an equal time, not a newer one, so putting back an older copy of a file also
    // causes a fresh reading.
    if (auto it = cache.find(file_path); it != cache.end() && it->second.mtime == *mtime) return it->second.classes;

    std::shared_ptr<const ClassCatalogue> classes;
    try {
        // Only a supported language other than Python goes to tree-sitter. Everything else is read
        // as Python, a file with an unknown extension included.
        classes = !source_models::is_python(file_path) && source_models::is_supported(file_path)
                      ? catalogue_from_tree_sitter(file_path)
                      : catalogue_from_python(file_path, *mtime);
    } catch (...) {
        return nullptr;
    }
    if (!classes) return nullptr;
    // Replaces the outdated catalogue in the cache; callers that still hold the old one keep it
    // alive through their shared pointer.
    cache[file_path] = CachedCatalogue{*mtime, classes};
    return classes;
}

// Returns a copy that the caller may change, as the external lookups do with `source`.
// find_class_record avoids the copy.
std::optional<ClassInfo> parse_class_info(const std::string& file_path, std::string_view class_name) {
    const ClassRecord record = find_class_record(file_path, class_name);
    if (!record) return std::nullopt;
    return *record;
}

// `info` points into the catalogue, so the record holds both: the pointer stays valid even if the
// cache replaces the catalogue meanwhile.
ClassRecord find_class_record(const std::string& file_path, std::string_view class_name) {
    ClassRecord record{ensure_file_classes(file_path), nullptr};
    if (record.catalogue) record.info = record.catalogue->find(class_name);
    return record;
}

std::optional<ClassInfo> parse_class_info_at(const std::string& file_path, std::string_view class_name, int line) {
    const auto classes = ensure_file_classes(file_path);
    if (!classes) return std::nullopt;
    const ClassInfo* first = classes->find(class_name);
    if (!first) return std::nullopt;
    if (first->line == line) return *first;
    // A failure in this second search is not passed on: the first definition is still a usable
    // answer, and the same one is given when no definition starts at the line.
    try {
        if (source_models::is_python(file_path)) {
            const auto definitions = cached_class_definitions(file_path);
            if (definitions.tree)
                for (const python::Node* cls : *definitions.classes)
                    if (static_cast<std::int64_t>(cls->lineno) == line &&
                        ast::ClassDef(cls).name(*definitions.tree) == class_name)
                        return python_class_info(*definitions.tree, cls, file_path);
        } else if (source_models::is_supported(file_path)) {
            for (auto& record : source_models::extract_classes_from_file(file_path))
                if (record.class_line == line && record.class_name == class_name)
                    return tree_sitter_class_info(std::move(record), file_path);
        }
    } catch (...) {
    }
    return *first;
}

// An empty optional means the file could not be indexed, an empty list that it has no classes.
// Python files go through cached_parse here, so their tree stays in the cache for later readers.
std::optional<std::vector<IndexedClass>> index_file_classes(const std::string& file_path) {
    if (source_models::is_python(file_path)) {
        const auto tree = cached_parse(file_path);
        if (!tree) return std::nullopt;
        return indexed_classes_of(*tree);
    }
    try {
        std::vector<IndexedClass> classes;
        for (auto& record : source_models::extract_classes_from_file(file_path))
            classes.push_back({std::move(record.class_name), record.class_line, std::move(record.base_names)});
        return classes;
    } catch (...) {
        return std::nullopt;
    }
}


// The caller passes the time it read itself, so its own cache entry and a failure stored here
// carry the same one. A tree parsed here is freed once the caller lets go of it.
std::shared_ptr<const python::Tree> passing_parse(const std::string& file_path, double mtime) {
    // A null tree in a current entry is a known syntax error and is returned without reading the
    // file again.
    auto& trees = file_catalogue_state().syntax_trees;
    // Looked at, not used: a reading that keeps no tree does not keep one in the cache either.
    if (const CachedTree* cached = trees.peek(file_path); cached && cached->mtime == mtime) return cached->tree;
    const auto bytes = try_read_file_bytes(file_path);
    if (!bytes) return nullptr;
    python::ParseResult parsed = python::parse_module_bytes(*bytes);
    if (parsed.ok()) return std::move(parsed.tree);
    // The same bytes fail the same way.
    trees.store(file_path, CachedTree{mtime, nullptr, nullptr, nullptr,
                                      std::make_shared<const python::SyntaxProblem>(std::move(parsed.error))});
    return nullptr;
}

// No entry is made for a file that fails to parse, yet asking again stays cheap, because
// passing_parse has the failure on record.
std::shared_ptr<const PythonFileFacts> python_file_facts(const std::string& file_path) {
    const auto mtime = file_mtime(file_path);
    if (!mtime) return nullptr;
    auto& cache = file_catalogue_state().python_facts;
    if (auto it = cache.find(file_path); it != cache.end() && it->second.mtime == *mtime) return it->second.facts;
    // Parent resolution asks this of every file of a directory: the few
    // facts are kept, not the tree.
    const auto tree = passing_parse(file_path, *mtime);
    if (!tree) return nullptr;
    auto facts = facts_of_tree(*tree);
    cache[file_path] = CachedFacts{*mtime, facts};
    return facts;
}

// For callers that already have the facts. The time has to be that of the text they came from,
// since python_file_facts accepts the entry on an equal time alone.
void remember_python_facts(const std::string& file_path, double mtime, std::shared_ptr<const PythonFileFacts> facts) {
    file_catalogue_state().python_facts[file_path] = CachedFacts{mtime, std::move(facts)};
}

std::string relative_import_file(const std::string& child_file, const PythonFileFacts& child_facts,
                                 std::string_view base_text) {
    for (const auto& import : child_facts.relative_imports) {
        // `from .m import A as B` matches both A and B here, whereas find_class_in_imports accepts
        // only the alias.
        if (import.name != base_text && import.asname.value_or(import.name) != base_text) continue;
        std::string directory(directory_part(child_file));
        // For a child at /w/a/c.py and `from ..m import X`, level 2 climbs once from /w/a to /w,
        // and the files tried are /w/m.py and then /w/m/__init__.py. If neither exists, the next
        // matching import is tried.
        for (std::int64_t up = 1; up < import.level; ++up) directory = std::string(directory_part(directory));
        std::string target = directory;
        for (auto part : split_path(import.module, '.')) target = join_path(target, part);
        if (is_regular_file(target + ".py")) return target + ".py";
        if (is_regular_file(join_path(target, "__init__.py"))) return join_path(target, "__init__.py");
    }
    return {};
}

std::optional<std::vector<FromImport>> module_from_imports(const std::string& file_path) {
    // Asked of every file a hierarchy passes through (and cached per file by
    // the caller): the tree is not kept for it.
    const auto mtime = file_mtime(file_path);
    const auto tree = mtime ? passing_parse(file_path, *mtime) : nullptr;
    if (!tree) return std::nullopt;
    std::vector<FromImport> imports;
    // Reads only the top level of the module, so an import inside a function or an `if` is not
    // reported, although facts_of_tree collects its relative imports from the statement walk.
    for (const python::Node* statement : ast::Module(tree->root).body()) {
        if (statement->kind != NodeKind::ImportFrom) continue;
        const ast::ImportFrom from(statement);
        FromImport entry;
        // `from . import x` has no module and is kept with an empty name and level 1, leaving it
        // to the caller to pass over.
        entry.module = std::string(from.module(*tree).value_or(std::string_view()));
        entry.level = from.level();
        for (const python::Node* name : from.names()) {
            const ast::Alias alias(name);
            const auto asname = alias.asname(*tree);
            entry.names.emplace_back(std::string(alias.name(*tree)),
                                     asname ? std::optional<std::string>(std::string(*asname)) : std::nullopt);
        }
        imports.push_back(std::move(entry));
    }
    return imports;
}

// The time checks alone would leave a deleted file's entries in place, because the readers return
// before touching the cache when there is no time to compare.
void forget_file(const std::string& file_path) {
    source_models::forget_tree_sitter_file(file_path);
    file_catalogue_state().syntax_trees.erase(file_path);
    file_catalogue_state().python_facts.erase(file_path);
    file_catalogue_state().catalogues.erase(file_path);
}

void forget_files_under(const std::string& normalised_prefix) {
    // Keys are stored as the callers wrote them, so each is normalised before the comparison; the
    // prefix has to arrive normalised already. Searching backwards from position 0 tests the start
    // of the path and nothing further in.
    const auto path_under = [&](const std::string& path) { return normalize_path(path).rfind(normalised_prefix, 0) == 0; };
    const auto under = [&](const auto& entry) { return path_under(entry.first); };
    source_models::forget_tree_sitter_files_under(normalised_prefix);
    file_catalogue_state().syntax_trees.erase_if(path_under);
    std::erase_if(file_catalogue_state().python_facts, under);
    std::erase_if(file_catalogue_state().catalogues, under);
}

}  // namespace vantel::hierarchy_resolution
