#include "request_service/cursor_request.h"

#include <sys/stat.h>

#include "platform/clock.h"
#include "platform/failure.h"
#include "request_service/envelope.h"
#include "request_service/handlers.h"
#include "request_service/request_members.h"
#include "source_models/language_registry.h"

namespace vantel::request_service {

namespace {

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

json::Object zero_timings() {
    return {{"parse", 0.0}, {"resolve", 0.0}, {"mro", 0.0}, {"shadow", 0.0}};
}

}  // namespace

json::Value process_request_unguarded(const json::Value& request) {
    const std::string file_path = require_string(request, "file_path");
    require_integer(request, "cursor_line");
    require_integer(request, "cursor_col");
    require_string(request, "workspace_root");

    if (!is_regular_file(file_path)) throw Failure(FailureKind::FileNotFound, file_path);

    json::Value timings(zero_timings());
    const double start = monotonic_seconds();
    if (source_models::is_python(file_path))
        throw Failure(FailureKind::NotImplemented, "Python analysis is not available in this build");
    // No other front end is built in yet: other files have no cursor context.
    timings.as_object()[0].second = elapsed_ms(start);

    json::Value response = build_empty_response(file_path, nullptr);
    response.add("timings", std::move(timings));
    return response;
}

json::Value process_request(const json::Value& request) {
    try {
        return process_request_unguarded(request);
    } catch (const std::exception& failure) {
        return build_error_response(failure);
    }
}

}  // namespace vantel::request_service
