/*
 * Reads typed members out of a request and throws a Failure naming the member when one is missing
 * or of the wrong type.
 */
#include "request_service/request_members.h"

#include <cmath>

#include "platform/failure.h"

namespace vantel::request_service {

// The reference points into the request and is valid only while that lives. A null member counts
// as present here; the typed readers then refuse it.
const json::Value& require_member(const json::Value& request, std::string_view name) {
    const json::Value* member = request.find(name);
    if (!member) throw Failure(FailureKind::MissingMember, "missing request member '" + std::string(name) + "'");
    return *member;
}

std::string require_string(const json::Value& request, std::string_view name) {
    const json::Value& member = require_member(request, name);
    if (!member.is_string())
        throw Failure(FailureKind::InvalidMember, "request member '" + std::string(name) + "' must be a string");
    return member.as_string();
}

std::int64_t require_integer(const json::Value& request, std::string_view name) {
    const json::Value& member = require_member(request, name);
    if (member.kind() == json::Kind::Int) return member.as_int();
    // A whole-valued float (3.0) means the same line or column.
    if (member.kind() == json::Kind::Double) {
        const double d = member.as_double();
        // Accepts -2.0 but refuses 2.5, NaN and infinities. The bound stays under 2^53, where
        // doubles hold whole numbers exactly, and keeps the cast in range.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) return static_cast<std::int64_t>(d);
    }
    throw Failure(FailureKind::InvalidMember, "request member '" + std::string(name) + "' must be an integer");
}

// The fallback covers absent and null only; a number here throws.
std::string optional_string(const json::Value& request, std::string_view name, std::string_view fallback) {
    const json::Value* member = request.find(name);
    if (!member || member->is_null()) return std::string(fallback);
    if (!member->is_string())
        throw Failure(FailureKind::InvalidMember, "request member '" + std::string(name) + "' must be a string");
    return member->as_string();
}

namespace {
std::string checked_path(std::string path, std::string_view name) {
    // C file functions stop at a NUL, so such a path could name a different file from the one the
    // string shows.
    if (path.find('\0') != std::string::npos)
        throw Failure(FailureKind::InvalidMember, "request member '" + std::string(name) + "' must not hold a NUL character");
    return path;
}
}  // namespace

std::string require_path(const json::Value& request, std::string_view name) {
    return checked_path(require_string(request, name), name);
}

// An absent path comes back empty, which callers must test for.
std::string optional_path(const json::Value& request, std::string_view name) {
    return checked_path(optional_string(request, name), name);
}

}  // namespace vantel::request_service
