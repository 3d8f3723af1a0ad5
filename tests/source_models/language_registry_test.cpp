/*
 * Checks that a path maps to a language by the extension of its file name, in any letter case, and
 * that is_supported and is_python agree with detect_language. A second test pins the sizes of the
 * registry's tables and the exact case of its directory names.
 */
#include "source_models/language_registry.h"

#include <gtest/gtest.h>

namespace vantel::source_models {
namespace {

TEST(LanguageRegistry, DetectsLanguagesFromTheFileNameAlone) {
    // A null language means that none is detected. Leading dots don't start an extension, so ".py"
    // and "..py" give nothing while "a..py" is Python, and a dot in a directory name doesn't
    // count.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b/model.py", "python"},
        {"a/b/MODEL.PY", "python"},
        {"include/vec.h", "cpp"},
        {"app/page.tsx", "typescript"},
        {"ui/button.jsx", "javascript"},
        {"Widget.JAVA", "java"},
        {"view.Tsx", "typescript"},
        {"archive.tar.py", "python"},
        {"a..py", "python"},
        {"x.cxx", "cpp"},
        {"m.kt", "kotlin"},
        {"m.\xE2\x84\xAAT", "kotlin"},  // KELVIN SIGN lower-cases to k
        {"p.cs", "csharp"},
        {"r.rb", "ruby"},
        {"s.scala", "scala"},
        {"g.go", "go"},
        {"Makefile", nullptr},
        {"README", nullptr},
        {"notes.txt", nullptr},
        {".py", nullptr},
        {"..py", nullptr},
        {"dir/.py", nullptr},
        {"pkg.old/Makefile", nullptr},
        {"name.", nullptr},
        {"", nullptr},
        {"py", nullptr},
    };
    for (const auto& [path, language] : cases) {
        const auto found = detect_language(path);
        if (language) {
            ASSERT_TRUE(found.has_value()) << path;
            EXPECT_EQ(*found, language) << path;
        } else {
            EXPECT_FALSE(found.has_value()) << path;
        }
        EXPECT_EQ(is_supported(path), language != nullptr) << path;
        // The null test comes first because a string_view can't be built from a null pointer.
        EXPECT_EQ(is_python(path), language && std::string_view(language) == "python") << path;
    }
}

TEST(LanguageRegistry, TablesHoldExactlyTheListedEntries) {
    // The extension table lists 16 extensions (the prose count of 17 is a miscount).
    EXPECT_EQ(LANGUAGE_EXTENSIONS.size(), 10u);
    EXPECT_EQ(EXT_TO_LANGUAGE.size(), 16u);
    EXPECT_EQ(SUPPORTED_EXTENSIONS.size(), 16u);
    // Unlike extensions, directory names match only in their exact case.
    EXPECT_EQ(SKIP_DIRS.size(), 14u);
    EXPECT_TRUE(SKIP_DIRS.count("node_modules"));
    EXPECT_TRUE(SKIP_DIRS.count("build"));
    EXPECT_FALSE(SKIP_DIRS.count("Build"));
    EXPECT_FALSE(SKIP_DIRS.count("Node_Modules"));
}

}  // namespace
}  // namespace vantel::source_models
