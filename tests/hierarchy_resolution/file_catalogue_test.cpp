#include "hierarchy_resolution/file_catalogue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/temp_dir.h"

namespace vantel::hierarchy_resolution {
namespace {

namespace fs = std::filesystem;

class FileCatalogue : public ::testing::Test {
protected:
    void TearDown() override {
        file_catalogue_state().syntax_trees.clear();
        file_catalogue_state().catalogues.clear();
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
    EXPECT_EQ(a->bases, std::vector<std::string>{"Subscript(value=Name(id='Generic', ctx=Load()), slice=Name(id='T', ctx=Load()), ctx=Load())"});
    EXPECT_EQ(a->methods, (std::vector<std::string>{"run", "setup", "later"}));
    EXPECT_EQ(*a->method_lines.find("run"), 7);  // after the second decorator's closing line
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
    EXPECT_EQ(a->docstring, "Summary.\n\nIndented detail.");
    EXPECT_EQ(*a->method_docstrings.find("soft"), "Doc.");
    EXPECT_EQ(*a->method_docstrings.find("real"), "");
    std::vector<std::string> shapes;
    for (const auto& [name, shape] : a->method_body_shapes) shapes.push_back(name + "=" + std::string(body_shape_word(shape)));
    EXPECT_EQ(shapes, (std::vector<std::string>{"hard=abstract_decorated", "soft=raises_notimplemented", "hook=ellipsis",
                                                "real=concrete"}));
}

TEST_F(FileCatalogue, CachesByModificationTimeAndReadsUnclaimedFilesAsPython) {
    const std::string file = write("m.py", "class A: pass\n");
    const auto time = fs::last_write_time(file);
    ASSERT_TRUE(parse_class_info(file, "A"));
    write("m.py", "class B: pass\n");
    fs::last_write_time(file, time);  // same time: the cached tree answers
    EXPECT_TRUE(parse_class_info(file, "A"));
    fs::last_write_time(file, time + std::chrono::seconds(3));
    EXPECT_FALSE(parse_class_info(file, "A"));
    EXPECT_TRUE(parse_class_info(file, "B"));

    EXPECT_TRUE(parse_class_info(write("stub.pyi", "class S: pass\n"), "S"));
    EXPECT_FALSE(ensure_file_classes(write("broken.py", "class (:\n")));
    EXPECT_FALSE(ensure_file_classes(write("latin.py", "x = '\xE9'\n")));
    EXPECT_FALSE(ensure_file_classes((dir_.path() / "absent.py").string()));
}

}  // namespace
}  // namespace vantel::hierarchy_resolution
