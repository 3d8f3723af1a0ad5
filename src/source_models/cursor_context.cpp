/*
 * Writes a cursor context as a JSON object, copying the names so the context is left untouched.
 * The cursor_method key is present even without a method, holding a default-built value.
 */
#include "source_models/cursor_context.h"

namespace vantel::source_models {

json::Value to_json(const CursorContext& context) {
    json::Array bases(context.base_names.begin(), context.base_names.end());
    json::Array methods(context.methods.begin(), context.methods.end());
    return json::Object{
        {"class_name", context.class_name},
        {"class_line", context.class_line},
        {"base_names", std::move(bases)},
        {"methods", std::move(methods)},
        {"cursor_method", context.cursor_method ? json::Value(*context.cursor_method) : json::Value()},
    };
}

}  // namespace vantel::source_models
