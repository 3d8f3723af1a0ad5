#include "workspace/class_analysis.h"

#include "hierarchy_resolution/mro.h"
#include "method_analysis/descendant_collection.h"
#include "platform/clock.h"

namespace vantel::workspace {

namespace hr = hierarchy_resolution;

namespace {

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
    try {
        out.mro_chain = hr::compute_mro(class_name, classes);
    } catch (const hr::MroError& failure) {
        out.mro_error = failure.what();
        out.circular = dynamic_cast<const hr::CircularInheritance*>(&failure) != nullptr;
        out.mro_failure = std::current_exception();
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

}  // namespace vantel::workspace
