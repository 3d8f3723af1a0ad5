// The one failure type that crosses subsystem boundaries. Each kind has a
// fixed wire name (the response's error_type); the table lives in failure.cpp.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantel {

enum class FailureKind : std::uint8_t {
    FileNotFound,       // the named file does not exist
    PythonSyntax,       // analysed Python source does not parse
    PythonIndentation,  // analysed Python source is badly indented
    PythonTab,          // analysed Python source mixes tabs and spaces inconsistently
    UndecodableText,    // file text is not valid UTF-8
    MalformedJson,      // a request line is not JSON (or not UTF-8)
    RequestNotObject,   // a request line is JSON but not an object
    MissingMember,      // a required request member is absent
    InvalidMember,      // a request member has the wrong JSON type or value
    MroFailure,         // C3 linearization failed where a caller needed it
    OsError,            // any other operating-system failure
    NotImplemented,     // a request type this build cannot answer yet
    Internal,           // anything else
};

std::string_view failure_kind_name(FailureKind kind);

class Failure : public std::runtime_error {
public:
    Failure(FailureKind kind, std::string message, int error_number = 0)
        : std::runtime_error(std::move(message)), kind_(kind), error_number_(error_number) {}

    FailureKind kind() const { return kind_; }
    // errno of an operating-system failure, 0 otherwise.
    int error_number() const { return error_number_; }

private:
    FailureKind kind_;
    int error_number_;
};

// The name of the failure's kind ("error_type" on the wire); any other
// exception is an internal error.
std::string_view error_type_name(const std::exception& failure);

// A Failure for an operating-system error number (ENOENT becomes FileNotFound).
Failure os_failure(int error_number, std::string_view what);

}  // namespace vantel
