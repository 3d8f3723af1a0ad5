/*
 * Reads one JSON request per line, dispatches it and writes one JSON line back, flushing before
 * the next read. handle_line turns every failure, including one while building the error answer,
 * into some response text, so the loop itself needs no exception handling.
 */
#include "request_service/request_loop.h"

#include <cstdlib>
#include <exception>

#include "platform/failure.h"
#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "platform/text.h"
#include "request_service/dispatch.h"
#include "request_service/envelope.h"

namespace vantel::request_service {

std::optional<std::string> handle_line(workspace::WorkspaceSessions& sessions, std::string_view line) {
    const std::string_view text = trim(line, " \t\r\n");
    if (text.empty()) return std::nullopt;

    // These live outside the try block so that the error path can use what was reached: a
    // request_id read before dispatch is still echoed when the handler throws.
    json::Value request_id;  // null
    json::Value request;
    bool have_request = false;
    json::Value response;
    try {
        request = json::parse(text);
        // Set only once parsing has succeeded, so the error path looks for a type only in a
        // request that was really parsed.
        have_request = true;
        if (!request.is_object()) throw Failure(FailureKind::RequestNotObject, "request is not a JSON object");
        if (const json::Value* id = request.find("request_id")) request_id = *id;
        response = dispatch_request(sessions, request);
    } catch (const std::exception& failure) {
        try {
            response = build_error_response(failure);
            if (have_request) {
                const json::Value* type = request.find("type");
                if (type && type->truthy()) response.add("type", *type);
            }
        } catch (...) {
            response = json::Value(json::Object{});
        }
    } catch (...) {
        response = build_error_response(Failure(FailureKind::Internal, "unknown failure"));
    }
    try {
        // The id is added last, to successes and errors alike. An absent or null id is not echoed.
        if (!request_id.is_null()) response.add("request_id", std::move(request_id));
        return json::to_string(response);
    } catch (...) {
        return std::string(R"({"error":"response could not be written"})");
    }
}

int run_request_loop(workspace::WorkspaceSessions& sessions, std::FILE* in, std::FILE* out) {
    char* buffer = nullptr;
    std::size_t capacity = 0;
    int status = 0;
    for (;;) {
        // getline reuses and grows this one buffer, so it is freed once, after the loop.
        const ssize_t length = ::getline(&buffer, &capacity, in);
        if (length < 0) break;
        auto response = handle_line(sessions, std::string_view(buffer, static_cast<std::size_t>(length)));
        if (!response) continue;
        response->push_back('\n');
        if (std::fwrite(response->data(), 1, response->size(), out) != response->size() || std::fflush(out) != 0)
            break;  // the reader closed our output: nothing more can be said
    }
    std::free(buffer);
    return status;
}

}  // namespace vantel::request_service
