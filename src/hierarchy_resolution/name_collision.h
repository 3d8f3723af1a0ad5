// A workspace class whose name an external class's base list also uses.
#pragma once

#include <string>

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

}  // namespace vantel::hierarchy_resolution
