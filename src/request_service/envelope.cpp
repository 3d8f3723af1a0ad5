/*
 * Error answers and empty cursor answers start from one shared set of null and empty cursor
 * members, and each builder then adds its own fields, so a client finds those cursor keys in both.
 */
#include "request_service/envelope.h"

#include <cerrno>

#include "platform/clock.h"
#include "platform/failure.h"

namespace vantel::request_service {

// The exception's dynamic type decides first: one that is not a Failure is "internal", whatever
// its text says.
std::string_view classify_error(const std::exception& failure) {
    const auto* known = dynamic_cast<const Failure*>(&failure);
    if (!known) return "internal";
    switch (known->kind()) {
    case FailureKind::FileNotFound: return "file_missing";
    case FailureKind::PythonSyntax:
    case FailureKind::PythonIndentation:
    case FailureKind::PythonTab: return "parse_transient";
    default: break;
    }
    // The kind alone does not settle it: a Failure of kind OsError that carries ENOENT is also
    // "file_missing".
    if (known->error_number() == ENOENT) return "file_missing";
    return "internal";
}

namespace {

json::Object null_cursor_members() {
    return {
        {"cursor_class", nullptr}, {"cursor_method", nullptr}, {"cursor_status", nullptr},
        {"effective_class", nullptr}, {"mro_chain", json::Array{}}, {"methods", json::Array{}},
    };
}

}  // namespace

json::Value build_error_response(const std::exception& failure) {
    json::Value response(null_cursor_members());
    response.add("error", failure.what());
    response.add("error_type", error_type_name(failure));
    response.add("error_category", classify_error(failure));
    return response;
}

json::Value build_empty_response(json::Value file_path, json::Value cursor_function) {
    json::Value response(null_cursor_members());
    response.add("cursor_function", std::move(cursor_function));
    response.add("file_path", std::move(file_path));
    response.add("error", nullptr);
    return response;
}

// Seconds become milliseconds here: a start of 2.0 read at 2.25 gives 250.0.
double elapsed_ms(double start) { return (monotonic_seconds() - start) * 1000.0; }

}  // namespace vantel::request_service
