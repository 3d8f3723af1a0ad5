// Input that must not take the front end down: undecodable names, binary
// files, very large files and very deep nesting.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/failure.h"
#include "source_models/tree_sitter_cache.h"
#include "source_models/tree_sitter_test_support.h"

namespace vantel::source_models {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

std::string repeat(const std::string& text, int times) {
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(BadInput, AnUndecodableNameFailsThatFileOnly) {
    // The grammars' lexers end a name at the first undecodable byte, so such
    // bytes can only reach a name node through the bytes cached with the
    // tree; put them there, as a file changed under an unchanged time would.
    ScratchDir dir;
    const auto bad = dir.write("Bad.java", "class Caf {}\n");
    const auto good = dir.write("Good.java", "class Good {}\n");
    ASSERT_EQ(find_cursor_context(bad, 1, 0)->class_name, "Caf");  // keeps the tree, records not yet read
    tree_sitter_state().tree_cache.at(bad).bytes[8] = '\xff';
    try {
        extract_classes_from_file(bad);
        ADD_FAILURE() << "an undecodable name was accepted";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::UndecodableText);
    }
    EXPECT_THROW(find_cursor_context(bad, 1, 0), Failure);
    EXPECT_EQ(extract_classes_from_file(good).front().class_name, "Good");
}

TEST(BadInput, UndecodableBytesOutsideNamesAreHarmless) {
    ScratchDir dir;
    const auto path = dir.write("c.js", "// \xff\xfe\n class A\xff extends B { m() { return \"\xc3\x28\"; } }\n");
    const auto classes = extract_classes_from_file(path);
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(testing::describe(classes[0]), "A 2-2 (B) {m} [m 2-2]");
}

TEST(BadInput, UnreadablePathsFailWithTheirOsError) {
    ScratchDir dir;
    const std::string directory = dir.path() + "/package.java";
    ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
    const std::pair<std::string, FailureKind> cases[] = {
        {directory, FailureKind::OsError},
        {dir.path() + "/absent.kt", FailureKind::FileNotFound},
        {dir.write("plain.txt", "x") + "/below.go", FailureKind::OsError},  // ENOTDIR
    };
    for (const auto& [path, kind] : cases) {
        try {
            find_cursor_context(path, 1, 0);
            ADD_FAILURE() << path;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), kind) << path << ": " << failure.what();
        }
    }
}

const char* const one_file_per_language[] = {"x.java", "x.ts", "x.tsx", "x.js", "x.cpp", "x.go",
                                             "x.kt",   "x.cs", "x.rb",  "x.scala"};

TEST(BadInput, BinaryFilesGiveRecordsOrAnUndecodableNameFailure) {
    ScratchDir dir;
    std::mt19937 random(20240501);
    std::string bytes(64 * 1024, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    for (const char* name : one_file_per_language) {
        const auto path = dir.write(name, bytes);
        try {
            extract_classes_from_file(path);
            find_cursor_context(path, 100, 0);
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), FailureKind::UndecodableText) << name << ": " << failure.what();
        }
    }
}

TEST(BadInput, ATwentyMegabyteFileIsListedInFull) {
    ScratchDir dir;
    const std::string unit = "class Widget extends Base {\n    void paint() { int[] xs = {1, 2, 3}; }\n}\n";
    const int count = static_cast<int>(20 * 1024 * 1024 / unit.size()) + 1;
    const auto path = dir.write("Big.java", repeat(unit, count));
    const auto classes = extract_classes_from_file(path);
    ASSERT_EQ(static_cast<int>(classes.size()), count);
    EXPECT_EQ(testing::describe(classes.back()),
              "Widget " + std::to_string(3 * count - 2) + "-" + std::to_string(3 * count) + " (Base) {paint} [paint " +
                  std::to_string(3 * count - 1) + "-" + std::to_string(3 * count - 1) + "]");
}

// A grammar whose parse of some text grows without end (the fuzzer's find, a
// 530-byte Kotlin file): the parse gives up at its time budget and the file
// fails on its own; the next parse with the same parser starts afresh.
TEST(BadInput, AParseWithoutEndStopsAtItsBudget) {
    std::ifstream in(std::string(VANTEL_SOURCE_DIR) + "/fuzzing/regressions/tree_sitter/kotlin-parse-without-end",
                     std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(input.size(), 1u);
    ScratchDir dir;
    EXPECT_THROW(extract_classes_from_file(dir.write("Slow.kt", input.substr(1))), Failure);
    const auto classes = extract_classes_from_file(dir.write("Fine.kt", "class Widget : Base() {\n    fun paint() {}\n}\n"));
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].class_name, "Widget");
}

// A large file of the shortest tokens makes a tree of hundreds of bytes per
// source byte (50 MB of "1," took 10 GB): past its memory budget the parse
// stops, and the file keeps failing at once until it changes.
TEST(BadInput, ATreeOverItsMemoryBudgetFailsUntilTheFileChanges) {
    auto& state = tree_sitter_state();
    ScratchDir dir;
    const auto path =
        dir.write("big.js", "var x = [" + repeat("1,", 100000) + "];\nclass A extends B {\n    m() {}\n}\n");
    state.parse_memory_budget = std::size_t{2} << 20;  // the tree takes tens of megabytes
    try {
        extract_classes_from_file(path);
        ADD_FAILURE() << "parsed within the budget";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("memory budget"), std::string::npos) << failure.what();
    }
    state.parse_memory_budget = 0;
    EXPECT_THROW(extract_classes_from_file(path), Failure);  // unchanged: not parsed again
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
    const auto classes = extract_classes_from_file(path);
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].class_name, "A");
    EXPECT_LT(tree_sitter_memory().held, std::size_t{64} << 20);  // the stopped parse gave its memory back
}

TEST(BadInput, TenThousandDeepNestingNeverCrashes) {
    constexpr int depth = 10'000;
    struct Deep {
        const char* name;
        std::string open, close;
    };
    const Deep cases[] = {
        {"deep.java", "class C {\n", "}\n"},   {"deep.ts", "class C {\n", "}\n"},
        {"deep.js", "class C {\n", "}\n"},     {"deep.cpp", "class C {\n", "};\n"},
        {"deep.kt", "class C {\n", "}\n"},     {"deep.cs", "class C {\n", "}\n"},
        {"deep.rb", "class C\n", "end\n"},     {"deep.scala", "class C {\n", "}\n"},
        {"deep.go", "struct { a ", " }"},      {"exprs.java", "(", ")"},
        {"exprs.go", "[", "]"},                {"exprs.rb", "[", "]"},
    };
    ScratchDir dir;
    for (const auto& deep : cases) {
        std::string text = repeat(deep.open, depth) + "x\n" + repeat(deep.close, depth);
        if (std::string_view(deep.name) == "deep.go") text = "package p\ntype T " + text;
        const auto path = dir.write(deep.name, text);
        const auto classes = extract_classes_from_file(path);
        // Where the grammar keeps up with the nesting, every level is a class.
        if (deep.open.starts_with("class") && classes.size() > 1) {
            EXPECT_EQ(classes.size(), std::size_t{depth}) << deep.name;
        }
        find_cursor_context(path, depth, 0);
    }
}

}  // namespace
}  // namespace vantel::source_models
