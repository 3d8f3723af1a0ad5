/*
 * Builds failures from operating-system errors and turns failures into their wire names. Code that
 * catches an exception can pass it here without knowing its type, since anything but a Failure is
 * reported as internal.
 */
#include "platform/failure.h"

#include <cerrno>
#include <cstring>

namespace vantel {

// The strings are part of the wire format and do not always match the enumerator: MroFailure
// becomes "MroError".
std::string_view failure_kind_name(FailureKind kind) {
    switch (kind) {
    case FailureKind::FileNotFound: return "FileNotFound";
    case FailureKind::PythonSyntax: return "SyntaxError";
    case FailureKind::PythonIndentation: return "IndentationError";
    case FailureKind::PythonTab: return "TabError";
    case FailureKind::UndecodableText: return "UndecodableText";
    case FailureKind::MalformedJson: return "MalformedJson";
    case FailureKind::RequestNotObject: return "RequestNotObject";
    case FailureKind::MissingMember: return "MissingMember";
    case FailureKind::InvalidMember: return "InvalidMember";
    case FailureKind::MroFailure: return "MroError";
    case FailureKind::OsError: return "OsError";
    case FailureKind::NotImplemented: return "NotImplemented";
    case FailureKind::Internal: return "InternalError";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new kind lacks a name.
    return "InternalError";
}

std::string_view error_type_name(const std::exception& failure) {
    // The pointer form of dynamic_cast yields null for other exception types instead of throwing.
    const auto* known = dynamic_cast<const Failure*>(&failure);
    return failure_kind_name(known ? known->kind() : FailureKind::Internal);
}

Failure os_failure(int error_number, std::string_view what) {
    std::string message = std::string(what) + ": " + std::strerror(error_number);
    // The number is kept in the Failure as well, so callers can still tell EACCES from EFBIG,
    // which are both OsError.
    const auto kind = error_number == ENOENT ? FailureKind::FileNotFound : FailureKind::OsError;
    return Failure(kind, std::move(message), error_number);
}

}  // namespace vantel
