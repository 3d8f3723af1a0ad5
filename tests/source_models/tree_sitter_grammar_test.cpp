// Every node type an extractor reads must exist in the grammar version that
// is built in; a renamed node type would otherwise make an extractor find
// nothing without any error.
#include <gtest/gtest.h>

#include <cstring>

#include "source_models/language_registry.h"
#include "source_models/tree_sitter_cache.h"
#include "source_models/tree_sitter_frontend.h"
#include "source_models/tree_sitter_languages.h"

namespace vantel::source_models {

void PrintTo(const GrammarEntry& entry, std::ostream* out) { *out << entry.language; }

namespace {

class Grammar : public ::testing::TestWithParam<GrammarEntry> {};

TEST_P(Grammar, KnowsEveryNodeTypeItsExtractorReads) {
    const TSLanguage* language = GetParam().load();
    ASSERT_NE(language, nullptr);
    const auto abi = ts_language_abi_version(language);
    EXPECT_GE(abi, static_cast<std::uint32_t>(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION));
    EXPECT_LE(abi, static_cast<std::uint32_t>(TREE_SITTER_LANGUAGE_VERSION));
    for (const auto name : extractor_node_types(GetParam())) {
        const TSSymbol symbol = ts_language_symbol_for_name(language, name.data(), static_cast<std::uint32_t>(name.size()), true);
        EXPECT_NE(symbol, 0) << GetParam().language << " has no node type " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, Grammar, ::testing::ValuesIn(grammar_entries()),
                         [](const auto& info) { return std::string(info.param.language); });

TEST(GrammarTable, CoversTheNineNonPythonLanguagesOfTheRegistry) {
    EXPECT_TRUE(tree_sitter_available());
    std::vector<std::string_view> registry;
    for (const auto& entry : LANGUAGE_EXTENSIONS)
        if (entry.language != "python") registry.push_back(entry.language);
    std::vector<std::string_view> table;
    for (const auto& entry : grammar_entries()) table.push_back(entry.language);
    EXPECT_EQ(table, registry);
}

TEST(GrammarTable, TsxMapsToTheTypeScriptGrammar) {
    EXPECT_EQ(detect_language("page.tsx"), "typescript");
    init_languages();
    const TSLanguage* typescript = loaded_language("typescript").language;
    // The TypeScript grammar has no JSX node types; the TSX grammar would.
    EXPECT_EQ(ts_language_symbol_for_name(typescript, "jsx_element", std::strlen("jsx_element"), true), 0);
    EXPECT_EQ(get_parser("typescript"), get_parser("typescript"));
}

}  // namespace
}  // namespace vantel::source_models
