// A workspace class whose name an external class's base list also uses.
#pragma once

#include <string>

#include "platform/json/json_value.h"

namespace vantel::hierarchy_resolution {

// Fields in record order.
struct NameCollision {
    std::string workspace_class;
    std::string workspace_file;
    int workspace_line = 0;
    std::string external_file;
    std::string external_source;
    std::string via_class;
};

inline json::Value to_json(const NameCollision& r) {
    return json::Object{{"workspace_class", r.workspace_class}, {"workspace_file", r.workspace_file},
                        {"workspace_line", r.workspace_line},   {"external_file", r.external_file},
                        {"external_source", r.external_source}, {"via_class", r.via_class}};
}

}  // namespace vantel::hierarchy_resolution
