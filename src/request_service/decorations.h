// The decorations of one file: every method of every class of the file with
// its status, navigation targets and (for Python) its rule results, for the
// editor to draw inline.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "method_analysis/method_statuses.h"
#include "python_frontend/syntax_tree.h"
#include "rules/setting_value.h"
#include "source_models/tree_sitter_records.h"
#include "workspace/workspace_session.h"

namespace vantel::request_service {

// A place to jump to: a class and where it is defined.
struct NavigationTarget {
    std::string name;
    std::string file;
    std::int64_t line = 0;
};

// A rule result attached to a method.
struct MethodViolation {
    std::string rule;
    rules::SettingValue severity;
    std::string message;
};

// A rule result attached to a class as a whole.
struct ClassViolation {
    std::string class_name;
    int line = 0;
    std::string rule;
    rules::SettingValue severity;
    std::string message;
};

// Fields in wire order; the last two only for Python files.
struct DecorationRecord {
    int line = 0;
    std::string name;
    method_analysis::MethodStatusWord status = method_analysis::MethodStatusWord::Owns;
    std::string class_name;
    std::string effective_class;
    std::vector<std::string> overridden_by;
    bool has_downstream_overrides = false;
    std::vector<NavigationTarget> mro_targets;
    std::vector<NavigationTarget> overrider_targets;
    std::vector<std::string> rule_codes;
    std::vector<MethodViolation> rule_violations;
};

struct FileDecorations {
    std::vector<DecorationRecord> methods;
    bool python = false;  // records carry rule results, and class_violations is answered
    std::vector<ClassViolation> class_violations;
};

// Every class of a parsed Python file.
FileDecorations decorations_python(workspace::WorkspaceSession& session, const std::string& file_path,
                                   const python::Tree& tree);
// Every class extracted from a tree-sitter file; an MRO failure is thrown.
FileDecorations decorations_treesitter(workspace::WorkspaceSession& session, const std::string& file_path,
                                       const std::vector<source_models::TreeSitterClass>& classes);

}  // namespace vantel::request_service
