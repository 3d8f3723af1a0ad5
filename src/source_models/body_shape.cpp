/*
 * Gives each body shape its fixed word and separates Concrete from the placeholders. A newly added
 * shape counts as abstract at once, but reads as "concrete" until it gets its own case.
 */
#include "source_models/body_shape.h"

namespace vantel::source_models {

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

}  // namespace vantel::source_models
