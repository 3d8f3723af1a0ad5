// How a method's body is shaped: a real implementation or a placeholder.
#pragma once

#include <string_view>

namespace vantel::source_models {

enum class BodyShape : unsigned char { AbstractDecorated, RaisesNotImplemented, Ellipsis, Pass, DocstringOnly, Concrete };

std::string_view body_shape_word(BodyShape shape);
// Placeholder bodies: the method is declared, not implemented.
bool is_abstract_shape(BodyShape shape);

}  // namespace vantel::source_models
