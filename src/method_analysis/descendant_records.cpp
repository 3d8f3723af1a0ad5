/*
 * Turns one test descendant into a JSON object for output.
 */
#include "method_analysis/descendant_records.h"

namespace vantel::method_analysis {

json::Value to_json(const TestDescendantRecord& record) {
    return json::Object{{"class_name", record.class_name}, {"file", record.file}, {"line", record.line}};
}

}  // namespace vantel::method_analysis
