// What the cursor request needs to know about the position of the editor's
// cursor in a source file: the innermost class around it and the method of
// that class under it. Fields are declared in wire order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantel::source_models {

struct CursorContext {
    std::string class_name;
    int class_line = 0;
    std::vector<std::string> base_names;
    std::vector<std::string> methods;
    std::optional<std::string> cursor_method;

    friend bool operator==(const CursorContext&, const CursorContext&) = default;
};

}  // namespace vantel::source_models
