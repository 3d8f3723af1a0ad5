// Go has no classes: every named type of a file is a record, its bases are
// the types embedded by plain name in a struct, and methods are attached
// through their receivers, which may name a type of another file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "source_models/cursor_context.h"
#include "source_models/tree_sitter_extractor.h"

namespace vantel::source_models {

std::unique_ptr<ClassExtractor> make_go_extractor(const TSLanguage* language);

// Every node type name the Go extractor reads.
const std::vector<std::string_view>& go_node_type_names();


}  // namespace vantel::source_models
