/*
 * Turns a file name into a language name through tables built once at start-up.
 * LANGUAGE_EXTENSIONS is the one source: EXT_TO_LANGUAGE inverts it, and SUPPORTED_EXTENSIONS
 * takes the keys of that inversion, so an extension is added in one place. A path goes through
 * file_extension, detect_language looks the result up, and is_python and is_supported only read
 * that answer.
 */
#include "source_models/language_registry.h"

namespace vantel::source_models {

const std::vector<LanguageExtensions> LANGUAGE_EXTENSIONS = {
    {"python", {".py"}},
    {"java", {".java"}},
    {"typescript", {".ts", ".tsx"}},
    {"javascript", {".js", ".jsx"}},
    {"cpp", {".cpp", ".h", ".hpp", ".cc", ".cxx"}},
    {"go", {".go"}},
    {"kotlin", {".kt"}},
    {"csharp", {".cs"}},
    {"ruby", {".rb"}},
    {"scala", {".scala"}},
};

// Has to stay below LANGUAGE_EXTENSIONS and above SUPPORTED_EXTENSIONS: each is built from the
// table before it, and initialisation within one source file runs from top to bottom. Keys and
// values are views of string literals, so they stay valid for the whole run.
const std::unordered_map<std::string_view, std::string_view> EXT_TO_LANGUAGE = [] {
    std::unordered_map<std::string_view, std::string_view> table;
    for (const auto& entry : LANGUAGE_EXTENSIONS)
        for (auto ext : entry.extensions) table.emplace(ext, entry.language);
    return table;
}();

const std::unordered_set<std::string_view> SUPPORTED_EXTENSIONS = [] {
    std::unordered_set<std::string_view> set;
    for (const auto& [ext, language] : EXT_TO_LANGUAGE) set.insert(ext);
    return set;
}();

const std::unordered_set<std::string_view> SKIP_DIRS = {
    ".git",
    ".tox", ".eggs", ".venv", "venv", "site-packages", "dist", "build",
    ".cache", ".mypy_cache", ".ruff_cache", ".pytest_cache", "__pycache__",
    "node_modules",
};

std::string file_extension(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    // Only dots before the last dot means no extension: ".py" and "..py" both give "", while
    // "a.PY" gives ".py".
    if (name.substr(0, dot).find_first_not_of('.') == std::string_view::npos) return {};
    std::string ext;
    ext.reserve(name.size() - dot);
    for (std::size_t i = dot; i < name.size(); ++i) {
        const char c = name[i];
        // U+212A KELVIN SIGN is the one non-ASCII character whose lower case
        // is an ASCII letter; a name ending ".\u212At" is a Kotlin file.
        if (c == '\xE2' && name.substr(i, 3) == "\xE2\x84\xAA") {
            ext.push_back('k');
            i += 2;
            continue;
        }
        ext.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return ext;
}

std::optional<std::string_view> detect_language(std::string_view path) {
    const std::string ext = file_extension(path);
    if (ext.empty()) return std::nullopt;
    auto it = EXT_TO_LANGUAGE.find(ext);
    if (it == EXT_TO_LANGUAGE.end()) return std::nullopt;
    return it->second;
}

bool is_python(std::string_view path) {
    const auto language = detect_language(path);
    return language && *language == "python";
}

bool is_supported(std::string_view path) { return detect_language(path).has_value(); }

}  // namespace vantel::source_models
