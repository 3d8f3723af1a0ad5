/*
 * Writes small Python sources to a temporary directory and checks what the file catalogue reports
 * about them: classes, methods, docstrings, imports and definition lines. Parsed trees, catalogues
 * and facts are kept between calls in the state behind file_catalogue_state(), which outlives a
 * single test. The fixture therefore clears that state after each test and puts back the cache
 * bounds. The last two tests look at the cache itself: when a file is read again, which tree is
 * dropped first, and what a reader may still do with a tree it holds.
 */
#include "hierarchy_resolution/file_catalogue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/path_text.h"
#include "python_frontend/tree_access.h"
#include "support/temp_dir.h"

namespace vantel::hierarchy_resolution {
namespace {

namespace fs = std::filesystem;

class FileCatalogue : public ::testing::Test {
protected:
    // The state is shared by the tests in the process, so whatever is left here would still be
    // there for the next one. The bounds are reset too, because one test lowers them to two files
    // and later to one byte.
    void TearDown() override {
        file_catalogue_state().syntax_trees.clear();
        file_catalogue_state().syntax_trees.set_bounds(SYNTAX_TREE_CACHE_BYTES, SYNTAX_TREE_CACHE_FILES);
        file_catalogue_state().catalogues.clear();
        file_catalogue_state().python_facts.clear();
    }
    std::string write(const std::string& name, const std::string& text) { return dir_.write(name, text).string(); }
    testing::TempDir dir_;
};

TEST_F(FileCatalogue, FirstDefinitionInWalkOrderWins) {
    const std::string file = write("m.py",
                                   "class Outer:\n"
                                   "    class X:\n"
                                   "        nested = 1\n"
                                   "def f(): pass\n"
                                   "class X:\n"
                                   "    top = 1\n"
                                   "try:\n"
                                   "    class T: a = 1\n"
                                   "except E:\n"
                                   "    class T: b = 1\n"
                                   "if c:\n"
                                   "    pass\n"
                                   "else:\n"
                                   "    class I: b = 1\n"
                                   "if d:\n"
                                   "    class I: a = 1\n");
    const auto classes = ensure_file_classes(file);
    ASSERT_TRUE(classes);
    std::vector<std::string> names;
    for (const auto& [name, info] : *classes) names.push_back(name + ":" + std::to_string(info.line));
    // Module level first (Outer, X), then one level down (T in try, I in else,
    // I again), then the nested X and T in the handler, which lose.
    EXPECT_EQ(names, (std::vector<std::string>{"Outer:1", "X:5", "T:8", "I:14"}));
}

TEST_F(FileCatalogue, RecordsMethodsBasesAndSuperCalls) {
    const std::string file = write("m.py",
                                   "class A(Generic[T], metaclass=M):\n"
                                   "    def run(self):\n"
                                   "        return 1\n"
                                   "    @first\n"
                                   "    @second(\n"
                                   "        arg)\n"
                                   "    def run(self):\n"
                                   "        super(Child, self).run()\n"
                                   "    def setup(self):\n"
                                   "        super().__init__()\n"
                                   "    def later(self):\n"
                                   "        f = lambda: super().later()\n"
                                   "class B(pkg.models.Base, A):\n"
                                   "    pass\n");
    const auto a = parse_class_info(file, "A");
    ASSERT_TRUE(a);
    // A base that is not a plain or dotted name is kept as the text of its syntax tree dump. The
    // metaclass keyword is not a base and leaves no entry.
    EXPECT_EQ(a->bases, std::vector<std::string>{"Subscript(value=Name(id='Generic', ctx=Load()), slice=Name(id='T', ctx=Load()), ctx=Load())"});
    // The second run replaces the first, as in Python, so its line is 7 and not 2, but the name
    // keeps its first place and is listed once.
    EXPECT_EQ(a->methods, (std::vector<std::string>{"run", "setup", "later"}));
    EXPECT_EQ(*a->method_lines.find("run"), 7);  // after the second decorator's closing line
    // The second run counts although super has explicit arguments, and later counts although its
    // call sits inside a lambda. setup calls __init__ on super, a different name, so it is left
    // out.
    EXPECT_EQ(a->methods_calling_super_same_name, (std::vector<std::string>{"run", "later"}));
    EXPECT_EQ(a->source, "workspace");
    EXPECT_EQ(parse_class_info(file, "B")->bases, (std::vector<std::string>{"pkg.models.Base", "A"}));
    EXPECT_FALSE(parse_class_info(file, "Missing"));

    // A copy: changing it leaves the catalogue alone.
    auto copy = *parse_class_info(file, "B");
    copy.methods = {"changed"};
    EXPECT_TRUE(parse_class_info(file, "B")->methods.empty());
}

TEST_F(FileCatalogue, RecordsDocstringsAndBodyShapes) {
    const std::string file = write("m.py",
                                   "class A:\n"
                                   "    \"\"\"Summary.\n\n        Indented detail.\n    \"\"\"\n"
                                   "    @abc.abstractmethod\n"
                                   "    def hard(self): return 1\n"
                                   "    def soft(self):\n"
                                   "        \"\"\"Doc.\"\"\"\n"
                                   "        raise NotImplementedError('x')\n"
                                   "    def hook(self): ...\n"
                                   "    def real(self): return 2\n");
    const auto a = parse_class_info(file, "A");
    ASSERT_TRUE(a);
    // The indentation shared by the lines after the first is stripped and the blank last line
    // goes, as Python's inspect.cleandoc does.
    EXPECT_EQ(a->docstring, "Summary.\n\nIndented detail.");
    EXPECT_EQ(*a->method_docstrings.find("soft"), "Doc.");
    EXPECT_EQ(*a->method_docstrings.find("real"), "");
    std::vector<std::string> shapes;
    for (const auto& [name, shape] : a->method_body_shapes) shapes.push_back(name + "=" + std::string(body_shape_word(shape)));
    // The decorator decides for hard even though its body returns a value. For soft the docstring
    // is passed over and the raise after it decides.
    EXPECT_EQ(shapes, (std::vector<std::string>{"hard=abstract_decorated", "soft=raises_notimplemented", "hook=ellipsis",
                                                "real=concrete"}));
}

TEST_F(FileCatalogue, ReadsImportsModuleFunctionsAndDefinitionLines) {
    const std::string file = write("m.py",
                                   "from os import path as p, sep\n"
                                   "from . import sibling\n"
                                   "from ..pkg.mod import Base as B, Other\n"
                                   "import json\n"
                                   "if flag:\n"
                                   "    from .inner import Deep\n"
                                   "@register(\n"
                                   "    1)\n"
                                   "class K:\n"
                                   "    from .member import M\n"
                                   "    def method(self): pass\n"
                                   "@decorated\n"
                                   "def first(): pass\n"
                                   "async def second(): pass\n"
                                   "def first(): pass\n");
    const auto facts = python_file_facts(file);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->class_names, std::unordered_set<std::string>{"K"});
    // Relative imports with a module name, at any depth, in walk order.
    std::vector<std::string> relative;
    for (const auto& i : facts->relative_imports)
        relative.push_back(i.module + "/" + std::to_string(i.level) + "/" + i.name + "/" + i.asname.value_or("-"));
    // The import from os has level 0 and the one from the bare dot has no module name, so neither
    // is listed. The imports inside the if and inside class K are, since this walk goes below
    // module level.
    EXPECT_EQ(relative, (std::vector<std::string>{"pkg.mod/2/Base/B", "pkg.mod/2/Other/-", "inner/1/Deep/-", "member/1/M/-"}));
    using Functions = std::vector<std::pair<std::string, int>>;
    // Both definitions of first are kept, the async one counts, and K's method is not a module
    // function. Lookup by name gives the first match, 13 rather than 15.
    EXPECT_EQ(facts->module_functions, (Functions{{"first", 13}, {"second", 14}, {"first", 15}}));
    EXPECT_EQ(facts->module_function_line("first"), 13);

    // Module-level from-imports only, in source order; no module reads as empty.
    const auto imports = module_from_imports(file);
    ASSERT_TRUE(imports);
    std::vector<std::string> from;
    for (const auto& i : *imports) {
        std::string text = i.module + "/" + std::to_string(i.level) + ":";
        for (const auto& [name, asname] : i.names) text += " " + name + "/" + asname.value_or("-");
        from.push_back(text);
    }
    EXPECT_EQ(from, (std::vector<std::string>{"os/0: path/p sep/-", "/1: sibling/-", "pkg.mod/2: Base/B Other/-"}));

    // A definition's line is the one after its last decorator, for classes and functions alike.
    const auto definitions = cached_class_definitions(file);
    ASSERT_TRUE(definitions.tree);
    ASSERT_EQ(definitions.classes->size(), 1u);
    // k points into the tree, so definitions, which holds that tree, has to stay alive while k is
    // used.
    const python::Node* k = definitions.classes->front();
    EXPECT_EQ(def_line(k), 9);
    EXPECT_EQ(def_line(find_method_in_class(*definitions.tree, k, "method")), 11);
    EXPECT_EQ(find_method_in_class(*definitions.tree, k, "missing"), nullptr);
}

TEST_F(FileCatalogue, CachesByModificationTimeAndReadsUnclaimedFilesAsPython) {
    const std::string file = write("m.py", "class A: pass\n");
    const auto time = fs::last_write_time(file);
    ASSERT_TRUE(parse_class_info(file, "A"));
    // The new text has the same length as the old, so the file's size could not give the change
    // away.
    write("m.py", "class B: pass\n");
    fs::last_write_time(file, time);  // same time: the cached tree answers
    EXPECT_TRUE(parse_class_info(file, "A"));
    fs::last_write_time(file, time + std::chrono::seconds(3));
    EXPECT_FALSE(parse_class_info(file, "A"));
    EXPECT_TRUE(parse_class_info(file, "B"));

    EXPECT_TRUE(parse_class_info(write("stub.pyi", "class S: pass\n"), "S"));
    EXPECT_FALSE(ensure_file_classes(write("broken.py", "class (:\n")));
    // The byte E9 followed by a quote is not valid UTF-8, which Python source must be unless it
    // declares another encoding.
    EXPECT_FALSE(ensure_file_classes(write("latin.py", "x = '\xE9'\n")));
    EXPECT_FALSE(ensure_file_classes((dir_.path() / "absent.py").string()));
}

// Past its bounds the tree cache drops the least recently used trees; a tree
// dropped is parsed again when asked for, and one a reader still holds stays
// readable.
TEST_F(FileCatalogue, TreesPastTheBoundGoLeastRecentlyUsedFirst) {
    auto& trees = file_catalogue_state().syntax_trees;
    // Room for two trees, with the byte bound left at its usual value so that the count alone
    // forces a drop.
    trees.set_bounds(SYNTAX_TREE_CACHE_BYTES, 2);
    const std::string a = write("a.py", "class A:\n    def f(self): pass\n"), b = write("b.py", "class B: pass\n"),
                      c = write("c.py", "class C: pass\n"), broken = write("broken.py", "class (:\n");
    const auto tree_a = cached_parse(a);
    const auto held_b = cached_class_definitions(b);
    ASSERT_TRUE(tree_a && held_b.tree);
    EXPECT_EQ(cached_parse(a), tree_a);  // a is now the most recently used
    // c is the third tree. b was last used before a's second request, so b is the one that makes
    // room.
    ASSERT_TRUE(cached_parse(c));
    EXPECT_EQ(trees.size(), 2u);
    EXPECT_TRUE(trees.peek(a) && trees.peek(c));
    EXPECT_FALSE(trees.peek(b));
    EXPECT_EQ(cached_parse(a), tree_a);  // kept: not parsed again
    // b's reader still reads the nodes it holds.
    ASSERT_EQ(held_b.classes->size(), 1u);
    EXPECT_EQ(python::ast::ClassDef(held_b.classes->front()).name(*held_b.tree), "B");
    // Asked again, b is parsed afresh and gives the same answers.
    const auto again_b = cached_class_definitions(b);
    // The old tree is still held, so its address cannot have been reused and a different pointer
    // proves a new parse.
    EXPECT_NE(again_b.tree, held_b.tree);
    EXPECT_EQ(find_class_definition(again_b, "B", 1)->lineno, 1);
    EXPECT_EQ(parse_class_info(b, "B")->line, 1);

    // A file that does not parse is remembered like any other entry, and
    // answers the same once its entry has gone.
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(cached_parse(broken));
        EXPECT_TRUE(trees.peek(broken));
        // Two other files fill both places, which pushes the failed entry out and makes the second
        // round parse it again.
        cached_parse(a);
        cached_parse(c);
        EXPECT_FALSE(trees.peek(broken));
    }

    // A byte bound below one tree still keeps the newest, which its reader is about to use.
    trees.set_bounds(1, SYNTAX_TREE_CACHE_FILES);
    ASSERT_TRUE(cached_parse(b));
    EXPECT_EQ(trees.size(), 1u);
    EXPECT_TRUE(trees.peek(b));
    EXPECT_GT(trees.bytes(), 0u);

    // The test's files all lie in this directory, so forgetting it has to bring the byte total
    // back to zero along with the count.
    forget_files_under(normalize_path(dir_.path().string()) + "/");
    EXPECT_EQ(trees.size(), 0u);
    EXPECT_EQ(trees.bytes(), 0u);
}

}  // namespace
}  // namespace vantel::hierarchy_resolution
