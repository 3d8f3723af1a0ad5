#include "hierarchy_resolution/class_info.h"

#include <algorithm>

namespace vantel::hierarchy_resolution {

std::string_view body_shape_word(BodyShape shape) {
    switch (shape) {
    case BodyShape::AbstractDecorated: return "abstract_decorated";
    case BodyShape::RaisesNotImplemented: return "raises_notimplemented";
    case BodyShape::Ellipsis: return "ellipsis";
    case BodyShape::Pass: return "pass";
    case BodyShape::DocstringOnly: return "docstring_only";
    case BodyShape::Concrete: return "concrete";
    }
    return "concrete";
}

bool is_abstract_shape(BodyShape shape) { return shape != BodyShape::Concrete; }

bool ClassInfo::defines(std::string_view method) const {
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

bool ClassInfo::calls_super_same_name(std::string_view method) const {
    return std::find(methods_calling_super_same_name.begin(), methods_calling_super_same_name.end(), method) !=
           methods_calling_super_same_name.end();
}

}  // namespace vantel::hierarchy_resolution
