// Which languages the backend understands, how a file's language is told
// from its name, and which directory names workspace walks never enter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vantel::source_models {

struct LanguageExtensions {
    std::string_view language;
    std::vector<std::string_view> extensions;  // lower case, with the leading dot
};

// In table order; each extension belongs to exactly one language.
extern const std::vector<LanguageExtensions> LANGUAGE_EXTENSIONS;
extern const std::unordered_map<std::string_view, std::string_view> EXT_TO_LANGUAGE;
extern const std::unordered_set<std::string_view> SUPPORTED_EXTENSIONS;
extern const std::unordered_set<std::string_view> SKIP_DIRS;

// The lower-cased extension of the path's file name ("" when it has none):
// the last dot and what follows it, provided something other than dots
// comes before that dot.
std::string file_extension(std::string_view path);

// Whether a file name ends exactly in ".py", letter case included: the test of
// the searches that read only files Python itself would import.
inline bool ends_with_py(std::string_view name) { return name.size() >= 3 && name.substr(name.size() - 3) == ".py"; }

std::optional<std::string_view> detect_language(std::string_view path);
bool is_python(std::string_view path);
bool is_supported(std::string_view path);

}  // namespace vantel::source_models
