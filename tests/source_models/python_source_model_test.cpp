#include "source_models/python_source_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/failure.h"
#include "python_frontend/parser.h"

namespace vantel::source_models {
namespace {

namespace fs = std::filesystem;

class TempPythonFile {
public:
    explicit TempPythonFile(const std::string& text) {
        static int counter = 0;
        path_ = (fs::temp_directory_path() /
                 ("vantel-model-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".py"))
                    .string();
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TempPythonFile() { fs::remove(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const char* const kCursorSource =
    "import abc\n"                                                  // 1
    "\n"                                                            // 2
    "@decorator\n"                                                  // 3
    "class Outer(abc.ABC, Base, Generic[T], metaclass=M):\n"        // 4
    "    x = 1\n"                                                   // 5
    "\n"                                                            // 6
    "    @property\n"                                               // 7
    "    def x(self):\n"                                            // 8
    "        return self._x\n"                                      // 9
    "\n"                                                            // 10
    "    @x.setter\n"                                               // 11
    "    def x(self, v):\n"                                         // 12
    "        self._x = v\n"                                         // 13
    "\n"                                                            // 14
    "    def method(self):\n"                                       // 15
    "        class InMethod:\n"                                     // 16
    "            def deep(self):\n"                                 // 17
    "                pass\n"                                        // 18
    "        return InMethod\n"                                     // 19
    "    # trailing comment inside the class's indentation\n"       // 20
    "\n"                                                            // 21
    "if TYPE_CHECKING:\n"                                           // 22
    "    class Guarded:\n"                                          // 23
    "        pass\n"                                                // 24
    "try:\n"                                                        // 25
    "    pass\n"                                                    // 26
    "except ImportError:\n"                                         // 27
    "    class InExcept:\n"                                         // 28
    "        pass\n"                                                // 29
    "else:\n"                                                       // 30
    "    class InElse:\n"                                           // 31
    "        pass\n"                                                // 32
    "finally:\n"                                                    // 33
    "    class InFinally:\n"                                        // 34
    "        pass\n"                                                // 35
    "with ctx:\n"                                                   // 36
    "    class InWith:\n"                                           // 37
    "        pass\n"                                                // 38
    "for i in x:\n"                                                 // 39
    "    pass\n"                                                    // 40
    "else:\n"                                                       // 41
    "    class InForElse:\n"                                        // 42
    "        pass\n"                                                // 43
    "while w:\n"                                                    // 44
    "    class InWhile:\n"                                          // 45
    "        pass\n"                                                // 46
    "match v:\n"                                                    // 47
    "    case 1:\n"                                                 // 48
    "        class InMatch:\n"                                      // 49
    "            pass\n"                                            // 50
    "def top():\n"                                                  // 51
    "    def nested():\n"                                           // 52
    "        return 1\n"                                            // 53
    "    class InFunction:\n"                                       // 54
    "        pass\n"                                                // 55
    "    return nested\n"                                           // 56
    "try:\n"                                                        // 57
    "    pass\n"                                                    // 58
    "except* E:\n"                                                  // 59
    "    class InExceptStar:\n"                                     // 60
    "        pass\n";                                               // 61

TEST(PythonCursorContext, FindsTheInnermostClassThroughTransparentBlocksOnly) {
    TempPythonFile file(kCursorSource);
    struct Case {
        int line;
        const char* class_name;  // null: absent
        const char* cursor_method;  // null: absent
    };
    const Case cases[] = {
        {3, nullptr, nullptr},          // decorator line above the class
        {4, "Outer", nullptr},
        {5, "Outer", nullptr},          // class body between methods
        {7, "Outer", nullptr},          // a method's decorator line
        {8, "Outer", "x"},              // property getter
        {12, "Outer", "x"},             // its setter, same name
        {17, "InMethod", "deep"},       // class defined inside a method
        {19, "Outer", "method"},
        {20, nullptr, nullptr},         // comment after the class's last statement
        {23, "Guarded", nullptr},
        {28, "InExcept", nullptr},
        {31, "InElse", nullptr},
        {34, "InFinally", nullptr},
        {37, "InWith", nullptr},
        {42, "InForElse", nullptr},
        {45, "InWhile", nullptr},
        {49, nullptr, nullptr},         // match cases are not entered
        {55, "InFunction", nullptr},    // class defined inside a function
        {60, nullptr, nullptr},         // nor are except* handlers
    };
    for (const auto& c : cases) {
        for (int col : {0, 7, 200}) {
            SCOPED_TRACE("line " + std::to_string(c.line) + " col " + std::to_string(col));
            auto ctx = find_cursor_context(file.path(), c.line, col);
            if (!c.class_name) {
                EXPECT_FALSE(ctx.has_value());
                continue;
            }
            ASSERT_TRUE(ctx.has_value());
            EXPECT_EQ(ctx->class_name, c.class_name);
            if (c.cursor_method) EXPECT_EQ(ctx->cursor_method, std::optional<std::string>(c.cursor_method));
            else EXPECT_FALSE(ctx->cursor_method.has_value());
        }
    }
}

TEST(PythonCursorContext, ReportsBasesMethodsAndClassLine) {
    TempPythonFile file(kCursorSource);
    auto ctx = find_cursor_context(file.path(), 9, 0);
    ASSERT_TRUE(ctx.has_value());
    EXPECT_EQ(ctx->class_line, 4);
    EXPECT_EQ(ctx->base_names,
              (std::vector<std::string>{"abc.ABC", "Base",
                                        "Subscript(value=Name(id='Generic', ctx=Load()), slice=Name(id='T', ctx=Load()), "
                                        "ctx=Load())"}));
    EXPECT_EQ(ctx->methods, (std::vector<std::string>{"x", "method"}));
}

TEST(PythonModuleFunction, GivesTheInnermostFunctionOutsideClasses) {
    TempPythonFile file(kCursorSource);
    struct Case {
        int line;
        const char* name;
        int def_line;
        int end_line;
    };
    const Case cases[] = {
        {53, "nested", 52, 53},
        {52, "nested", 52, 53},
        {51, "top", 51, 56},
        {56, "top", 51, 56},
        {18, nullptr, 0, 0},  // in a method of a class nested in a method
        {13, nullptr, 0, 0},  // in a method
        {2, nullptr, 0, 0},   // outside every function
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line));
        auto f = find_cursor_module_function(file.path(), c.line, 3);
        if (!c.name) {
            EXPECT_FALSE(f.has_value());
            continue;
        }
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->name, c.name);
        EXPECT_EQ(f->line, c.def_line);
        EXPECT_EQ(f->end_line, c.end_line);
    }
}

std::unique_ptr<python::Tree> parse(const std::string& text) { return python::parse_module_or_throw(text); }

const python::Node* first_statement(const python::Tree& tree) { return python::list_node(tree.root->slot(0).list, 0); }

TEST(PythonDocstringSummary, KeepsThreeTrimmedNonBlankLines) {
    struct Case {
        const char* source;
        const char* summary;  // null: absent
    };
    const Case cases[] = {
        {"def f():\n    \"\"\"One.\n\n    Two.\n       Three.\n    Four.\n    Five.\n    \"\"\"\n", "One.\nTwo.\nThree."},
        {"def f():\n    \"\"\"\n\n    \n    \"\"\"\n", nullptr},
        {"def f():\n    ''\n", nullptr},
        {"def f():\n    'a\\tb'\n", "a       b"},
        {"def f():\n    b'bytes'\n", nullptr},
        {"def f():\n    f'formatted'\n", nullptr},
        {"def f():\n    x = 'not first'\n", nullptr},
        {"class C:\n    '''  Class doc.  '''\n", "Class doc."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto tree = parse(c.source);
        auto summary = get_docstring(*tree, first_statement(*tree));
        if (c.summary) EXPECT_EQ(summary, std::optional<std::string>(c.summary));
        else EXPECT_FALSE(summary.has_value());
    }
}

TEST(PythonBodyShape, ClassifiesMethodBodies) {
    struct Case {
        const char* source;
        const char* shape;
    };
    const Case cases[] = {
        {"def f():\n    'doc'\n    pass\n", "pass"},
        {"def f():\n    'doc'\n", "docstring_only"},
        {"def f():\n    'doc'\n    'more'\n    ...\n", "ellipsis"},
        {"def f():\n    pass\n    pass\n", "concrete"},
        {"def f():\n    return 1\n", "concrete"},
        {"def f():\n    raise NotImplementedError('later')\n", "raises_notimplemented"},
        {"def f():\n    raise NotImplementedError\n", "raises_notimplemented"},
        {"def f():\n    raise NotImplementedError from None\n", "raises_notimplemented"},
        {"def f():\n    raise NotImplemented\n", "concrete"},
        {"def f():\n    raise errors.NotImplementedError\n", "concrete"},
        {"def f():\n    raise\n", "concrete"},
        {"@abc.abstractmethod\ndef f():\n    return compute()\n", "abstract_decorated"},
        {"@abstractproperty\ndef f():\n    pass\n", "abstract_decorated"},
        {"@property\ndef f():\n    ...\n", "ellipsis"},
        {"def f():\n    b'bytes'\n", "concrete"},
        {"def f():\n    f'{x}'\n    pass\n", "concrete"},
        {"def f():\n    ...\n    'trailing string'\n", "ellipsis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto tree = parse(c.source);
        const python::Node* func = first_statement(*tree);
        std::vector<std::string> decorators;
        for (const python::Node* d : python::children_list(func, "decorator_list"))
            decorators.push_back(decorator_to_string(*tree, d));
        EXPECT_EQ(classify_body_shape(*tree, func, decorators), c.shape);
    }
}

TEST(PythonDecoratorText, DropsCallArgumentsAndFollowsTheDottedNameRule) {
    const std::pair<const char*, const char*> cases[] = {
        {"@property\ndef f(): pass\n", "property"},
        {"@abc.abstractmethod\ndef f(): pass\n", "abc.abstractmethod"},
        {"@functools.lru_cache(maxsize=8)\ndef f(): pass\n", "functools.lru_cache"},
        {"@x.setter\ndef f(): pass\n", "x.setter"},
        // The rule applies to an attribute's object too: only the call part is dumped.
        {"@a.b().c\ndef f(): pass\n",
         "Call(func=Attribute(value=Name(id='a', ctx=Load()), attr='b', ctx=Load()), args=[], keywords=[]).c"},
        {"@registry[0]\ndef f(): pass\n",
         "Subscript(value=Name(id='registry', ctx=Load()), slice=Constant(value=0), ctx=Load())"},
    };
    for (const auto& [source, text] : cases) {
        SCOPED_TRACE(source);
        auto tree = parse(source);
        auto decorators = python::children_list(first_statement(*tree), "decorator_list");
        ASSERT_EQ(decorators.size(), 1u);
        EXPECT_EQ(decorator_to_string(*tree, decorators[0]), text);
    }
}

TEST(PythonSourceModel, ReadingFailuresCarryTheirKind) {
    TempPythonFile syntax("class A(:\n    pass\n");
    TempPythonFile indentation("class A:\npass\n");
    TempPythonFile undecodable("x = '\xff'\n");
    const std::pair<std::string, FailureKind> cases[] = {
        {syntax.path(), FailureKind::PythonSyntax},
        {indentation.path(), FailureKind::PythonIndentation},
        {undecodable.path(), FailureKind::UndecodableText},
        {"/nonexistent/dir/missing.py", FailureKind::FileNotFound},
    };
    for (const auto& [path, kind] : cases) {
        SCOPED_TRACE(path);
        try {
            find_cursor_context(path, 1, 0);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_EQ(f.kind(), kind);
        }
    }
}

}  // namespace
}  // namespace vantel::source_models
