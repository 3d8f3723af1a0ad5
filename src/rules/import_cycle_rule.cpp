#include "rules/import_cycle_rule.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "hierarchy_resolution/file_catalogue.h"
#include "platform/file_system.h"
#include "platform/path_text.h"
#include "python_frontend/tree_access.h"

namespace vantel::rules {

namespace {

using python::NodeKind;
namespace ast = python::ast;
using EdgeList = std::vector<ImportEdge>;
using SharedEdges = std::shared_ptr<const EdgeList>;

// Past this many cached edge lists, the oldest half goes.
constexpr std::size_t kMaxStoredEdgeLists = 4096;
constexpr std::size_t kEvictedEdgeLists = 2048;
// A search from one edge that has seen this many files gives up on it: an
// answer is due within one request, whatever the workspace's shape.
constexpr std::size_t kMaxVisitedFiles = 500;

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string parent_directory(const std::string& directory) { return std::string(directory_part(directory)); }

// base/a/b.py, else base/a/b/__init__.py, as a real path.
std::optional<std::string> module_file_in(const std::string& base, const std::vector<std::string_view>& parts) {
    if (parts.empty()) return std::nullopt;
    std::string stem = base;
    for (auto part : parts) stem = join_path(stem, part);
    if (is_regular_file(stem + ".py")) return real_path(stem + ".py");
    const std::string package = join_path(stem, "__init__.py");
    if (is_regular_file(package)) return real_path(package);
    return std::nullopt;
}

// `importer_directory` and `root` are real paths, worked out once per file.
std::optional<std::string> resolve_from(std::optional<std::string_view> module, std::int64_t level,
                                        const std::string& importer_directory, const std::string& root) {
    std::vector<std::string_view> parts;
    if (module) parts = split_path(*module, '.');
    if (level >= 1) {
        std::string base = importer_directory;
        for (std::int64_t i = 1; i < level && base != "/"; ++i) base = parent_directory(base);
        if (!parts.empty()) return module_file_in(base, parts);
        const std::string package = join_path(base, "__init__.py");
        if (is_regular_file(package)) return real_path(package);
        return std::nullopt;
    }
    if (parts.empty()) return std::nullopt;
    // Upwards from the importer to the root, so that a source folder
    // (src/pkg/...) resolves `pkg.mod` beside it.
    std::string directory = importer_directory;
    while (true) {
        if (auto found = module_file_in(directory, parts)) return found;
        if (directory == root || !starts_with(directory, root)) return std::nullopt;
        std::string parent = parent_directory(directory);
        if (parent.empty() || parent == directory) return std::nullopt;
        directory = std::move(parent);
    }
}

EdgeList edges_of_tree(const python::Tree& tree, const std::string& file_path, const std::string& workspace_root) {
    const std::string importer_directory = parent_directory(real_path(file_path));
    const std::string root = real_path(workspace_root);
    // The root "/" is its own directory prefix.
    const std::string inside_root = root.ends_with('/') ? root : root + "/";
    EdgeList edges;
    auto add = [&](const std::optional<std::string>& target, const python::Node* statement) {
        if (target && starts_with(*target, inside_root)) edges.push_back({*target, statement->lineno});
    };
    for (const python::Node* statement : iter_toplevel_imports(tree)) {
        if (statement->kind == NodeKind::ImportFrom) {
            const ast::ImportFrom from(statement);
            add(resolve_from(from.module(tree), from.level(), importer_directory, root), statement);
        } else {
            for (const python::Node* alias : ast::Import(statement).names())
                add(resolve_from(ast::Alias(alias).name(tree), 0, importer_directory, root), statement);
        }
    }
    return edges;
}

bool same_edges(const SharedEdges& a, const SharedEdges& b) {
    if (a == b) return true;
    const bool a_empty = !a || a->empty();
    const bool b_empty = !b || b->empty();
    if (a_empty || b_empty) return a_empty == b_empty;
    return *a == *b;
}

std::string pair_key(const std::string& path, const std::string& root) {
    std::string key = path;
    key.push_back('\0');
    key += root;
    return key;
}

std::string version_key(const std::string& path, const std::string& root, double mtime) {
    std::string key = pair_key(path, root);
    key.push_back('\0');
    char bytes[sizeof mtime];
    std::memcpy(bytes, &mtime, sizeof mtime);
    key.append(bytes, sizeof bytes);
    return key;
}

std::string cycle_message(const std::vector<std::string>& cycle, const std::string& workspace_root) {
    std::string message = "Circular import: ";
    for (std::size_t i = 0; i < cycle.size(); ++i) {
        if (i > 0) message += " -> ";
        message += relative_path(cycle[i], workspace_root);
    }
    return message;
}

}  // namespace

std::vector<const python::Node*> iter_toplevel_imports(const python::Tree& tree) {
    std::vector<const python::Node*> found;
    std::vector<const python::Node*> stack;
    const auto push = [&](python::NodeRange statements) {
        for (const python::Node* statement : statements) stack.push_back(statement);
    };
    push(ast::Module(tree.root).body());
    while (!stack.empty()) {
        const python::Node* node = stack.back();
        stack.pop_back();
        switch (node->kind) {
            case NodeKind::Import:
            case NodeKind::ImportFrom:
                found.push_back(node);
                break;
            // Blocks that run while the module loads; a try's handlers go on
            // the stack after its other blocks.
            case NodeKind::If: {
                const ast::If block(node);
                push(block.body());
                push(block.orelse());
                break;
            }
            case NodeKind::Try: {
                const ast::Try block(node);
                push(block.body());
                push(block.orelse());
                push(block.finalbody());
                for (const python::Node* handler : block.handlers()) push(ast::ExceptHandler(handler).body());
                break;
            }
            case NodeKind::With:
                push(ast::With(node).body());
                break;
            case NodeKind::ClassDef:
                push(ast::ClassDef(node).body());
                break;
            default:
                break;
        }
    }
    return found;
}

std::optional<std::string> resolve_import_target(std::optional<std::string_view> module, std::int64_t level,
                                                 const std::string& importing_file, const std::string& workspace_root) {
    return resolve_from(module, level, parent_directory(real_path(importing_file)), real_path(workspace_root));
}

// Edge lists are cached per file version. Each file's answer depends on the
// edge lists its search read, so answers are kept only while every file's
// edges stay as last seen: any change seen drops them all.
struct ImportGraph::State {
    struct Stored {
        std::string path;  // as passed in
        std::uint64_t serial = 0;
        SharedEdges edges;
    };
    // What a file's edges were when last asked for: its time (none when it
    // was missing) and its list (null when it had none to cache). Kept
    // beyond the cache's eviction, so that a list computed again is
    // compared with the one answers were based on.
    struct Seen {
        std::optional<double> mtime;
        SharedEdges edges;
    };

    std::unordered_map<std::string, Stored> stored;  // by path, root and time
    std::map<std::uint64_t, std::string> store_order;
    std::uint64_t next_serial = 0;
    std::unordered_map<std::string, Seen> last_seen;  // by path and root
    std::unordered_map<std::string, std::vector<Diagnostic>> answers;  // by origin and root
    // Rises whenever answers are dropped, so that a search that saw a
    // change on the way does not store an answer mixing two versions.
    std::uint64_t answers_generation = 0;

    void drop_answers() {
        answers.clear();
        ++answers_generation;
    }

    void note_seen(const std::string& path, const std::string& root, std::optional<double> mtime, SharedEdges edges) {
        auto [it, first_time] = last_seen.try_emplace(pair_key(path, root));
        if (!first_time && (it->second.mtime != mtime || !same_edges(it->second.edges, edges))) drop_answers();
        it->second = Seen{mtime, std::move(edges)};
    }

    SharedEdges edges(const std::string& path, const std::string& root) {
        const auto mtime = file_mtime(path);
        if (!mtime) {
            note_seen(path, root, std::nullopt, nullptr);
            return nullptr;
        }
        std::string key = version_key(path, root, *mtime);
        if (auto it = stored.find(key); it != stored.end()) {
            note_seen(path, root, mtime, it->second.edges);
            return it->second.edges;
        }
        // A search reads hundreds of files once each: their edges are kept, not their trees.
        const auto tree = hierarchy_resolution::passing_parse(path, *mtime);
        if (!tree) {
            note_seen(path, root, mtime, nullptr);
            return nullptr;
        }
        auto computed = std::make_shared<const EdgeList>(edges_of_tree(*tree, path, root));
        if (stored.size() > kMaxStoredEdgeLists) {
            auto oldest = store_order.begin();
            for (std::size_t n = 0; n < kEvictedEdgeLists && oldest != store_order.end(); ++n) {
                stored.erase(oldest->second);
                oldest = store_order.erase(oldest);
            }
        }
        const std::uint64_t serial = next_serial++;
        store_order.emplace(serial, key);
        stored.emplace(std::move(key), Stored{path, serial, computed});
        note_seen(path, root, mtime, computed);
        return computed;
    }

    std::vector<Diagnostic> search(const std::string& origin, const EdgeList& origin_edges, const std::string& root);
};

std::vector<Diagnostic> ImportGraph::State::search(const std::string& origin, const EdgeList& origin_edges,
                                                   const std::string& root) {
    constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);
    // Each file reached keeps the step it was reached from, so the path to
    // it is rebuilt only for the cycle found.
    struct Step {
        std::string file;
        std::size_t parent;
    };
    for (const ImportEdge& first : origin_edges) {
        if (first.target == origin) continue;
        std::vector<Step> steps{{first.target, kNoParent}};
        std::vector<std::size_t> stack{0};
        std::unordered_set<std::string> visited{first.target};
        while (!stack.empty()) {
            const std::size_t at = stack.back();
            stack.pop_back();
            if (visited.size() > kMaxVisitedFiles) break;
            const SharedEdges next = edges(steps[at].file, root);
            if (!next) continue;
            for (const ImportEdge& edge : *next) {
                if (edge.target == origin) {
                    std::vector<std::string> cycle;
                    for (std::size_t i = at; i != kNoParent; i = steps[i].parent) cycle.push_back(steps[i].file);
                    cycle.push_back(origin);
                    std::reverse(cycle.begin(), cycle.end());
                    cycle.push_back(origin);
                    return {Diagnostic{"VTN007", "", static_cast<int>(first.line), cycle_message(cycle, root), {}}};
                }
                if (visited.insert(edge.target).second) {
                    steps.push_back({edge.target, at});
                    stack.push_back(steps.size() - 1);
                }
            }
        }
    }
    return {};
}

ImportGraph::ImportGraph() : state_(std::make_unique<State>()) {}
ImportGraph::~ImportGraph() = default;

const std::vector<ImportEdge>& ImportGraph::import_edges(const std::string& file_path, const std::string& workspace_root) {
    static const std::vector<ImportEdge> kNone;
    // The list stays alive in the cache or in last_seen until this file is asked for again.
    const SharedEdges edges = state_->edges(file_path, workspace_root);
    return edges ? *edges : kNone;
}

void ImportGraph::forget_file(const std::string& file_path) {
    State& s = *state_;
    // Edge lists are kept under the real paths the check asks with; an
    // invalidation may name the file another way.
    const std::string real = real_path(file_path);
    auto names_file = [&](const std::string& path) { return path == file_path || path == real; };
    for (auto it = s.stored.begin(); it != s.stored.end();) {
        if (names_file(it->second.path)) {
            s.store_order.erase(it->second.serial);
            it = s.stored.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = s.last_seen.begin(); it != s.last_seen.end();) {
        const std::string_view key = it->first;
        if (names_file(std::string(key.substr(0, key.find('\0'))))) it = s.last_seen.erase(it);
        else ++it;
    }
    s.drop_answers();
}

std::vector<Diagnostic> ImportGraph::circular_import(const std::string& file_path, const std::string& workspace_root) {
    State& s = *state_;
    const std::string origin = real_path(file_path);
    // Asked for first on every check: a change to the file itself drops the answers.
    const SharedEdges origin_edges = s.edges(origin, workspace_root);
    if (!origin_edges || origin_edges->empty()) return {};
    const std::string key = pair_key(origin, workspace_root);
    if (auto it = s.answers.find(key); it != s.answers.end()) return it->second;
    const std::uint64_t generation = s.answers_generation;
    auto answer = s.search(origin, *origin_edges, workspace_root);
    if (s.answers_generation == generation) s.answers.emplace(key, answer);
    return answer;
}

std::vector<Diagnostic> check_vtn007_circular_import(const RuleInputs& in) {
    if (in.import_graph) return in.import_graph->circular_import(in.file_path, in.workspace_root);
    ImportGraph once;
    return once.circular_import(in.file_path, in.workspace_root);
}

}  // namespace vantel::rules
