/*
 * Analyses a class in stages that feed each other: the hierarchy build gives a map of classes, the
 * MRO is computed over that map, and the method statuses follow the resulting chain together with
 * the methods of descendants. The file-wide pass repeats this for each class definition of a tree,
 * evaluates the rules on the outcome and hands it to the visitor before starting the next class.
 * Both draw the index, caches and root from the session.
 */
#include "workspace/class_analysis.h"

#include "hierarchy_resolution/file_catalogue.h"
#include "hierarchy_resolution/mro.h"
#include "method_analysis/descendant_collection.h"
#include "platform/clock.h"
#include "python_frontend/tree_access.h"
#include "rules/rule_evaluation.h"
#include "rules/suppression.h"

namespace vantel::workspace {

namespace hr = hierarchy_resolution;

namespace {

// Start 2.0 and a clock now at 2.25 give 250.
double ms_since(double start) { return (monotonic_seconds() - start) * 1000.0; }

}  // namespace

ClassAnalysis analyse_class(WorkspaceSession& session, const std::string& class_name,
                            const std::vector<std::string>& base_names, const std::string& file_path,
                            std::optional<int> class_line, const std::optional<std::string>& cursor_method,
                            AnalysisTimes* times, hr::LookupMemo* memo) {
    ClassAnalysis out;
    double start = monotonic_seconds();
    hr::HierarchySources sources = session.hierarchy_sources();
    sources.memo = memo;
    out.hierarchy = hr::build_hierarchy(class_name, base_names, file_path, sources, class_line);
    if (times) times->resolve = ms_since(start);

    start = monotonic_seconds();
    const hr::HierarchyMap& classes = out.hierarchy.classes;
    // An MRO failure is recorded, not passed on, so the statuses below are still computed.
    try {
        out.mro_chain = hr::compute_mro(class_name, classes);
    } catch (const hr::MroError& failure) {
        out.mro_error = failure.what();
        out.circular = dynamic_cast<const hr::CircularInheritance*>(&failure) != nullptr;
        // Taken inside the handler, where the exception is still current; it keeps the concrete
        // type for a later rethrow.
        out.mro_failure = std::current_exception();
        // For a cycle between A and B, analysing A leaves the chain {A}.
        out.mro_chain = {class_name};
    }
    if (times) times->mro = ms_since(start);

    start = monotonic_seconds();
    const auto& descendants = method_analysis::collect_descendant_methods(
        session.descendant_caches(), session.index(), session.root(), class_name, file_path);
    out.methods = method_analysis::compute_method_statuses(out.mro_chain, classes, cursor_method, &descendants);
    if (times) times->statuses = ms_since(start);
    return out;
}

void analyse_file_classes(WorkspaceSession& session, const std::string& file_path, const python::Tree& tree,
                          const FileRuleOptions& options, const std::function<void(FileClassResults&)>& visit) {
    // Passed when collisions are not asked for, so the rules see an empty list.
    const std::vector<hr::NameCollision> no_collisions;
    hr::LookupMemo memo;  // the classes of one file look up the same bases again and again
    rules::SuppressionComments comments(file_path);
    const rules::RuleConfig& config = options.config ? *options.config : session.rule_config();
    for (const python::Node* cls : hr::class_definitions(tree)) {
        FileClassResults results;
        results.node = cls;
        results.name = std::string(python::ast::ClassDef(cls).name(tree));
        results.line = static_cast<int>(cls->lineno);
        results.analysis = analyse_class(session, results.name, hr::class_base_names(tree, cls), file_path,
                                         results.line, std::nullopt, nullptr, &memo);
        // Guards the rules alone: an exception that leaves the analysis above ends the whole pass.
        try {
            const ClassAnalysis& analysis = results.analysis;
            results.diagnostics = rules::evaluate_rules(
                {results.name, file_path, analysis.methods, analysis.hierarchy.classes, analysis.mro_chain,
                 options.name_collisions ? analysis.hierarchy.name_collisions : no_collisions, analysis.mro_error, analysis.circular, session.root(), config, &session.import_graph(),
                 &comments, options.keep_suppressed ? &results.suppressed : nullptr});
            // Reached only when evaluation returned; after a throw the diagnostics were never
            // assigned, while the suppressed list, filled through a pointer, may be partial and is
            // cleared.
            results.evaluated = true;
        } catch (const std::exception&) {
            // A class whose rules cannot be evaluated is still analysed.
            results.suppressed.clear();
        }
        // The results die with this iteration, so a visitor may move parts out but must not keep
        // references to them.
        visit(results);
    }
}

}  // namespace vantel::workspace
