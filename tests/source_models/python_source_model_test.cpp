// The Python source model: cursor contexts, module functions, body shapes,
// decorator texts and docstring summaries, on small files written per test.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "python_frontend/generated/syntax_nodes.h"
#include "python_frontend/parser.h"
#include "request_service/record_serializers.h"
#include "source_models/python_source_model.h"
#include "support/temp_dir.h"

namespace vantel::source_models {
namespace {

using testing::TempDir;

const char* const kClasses = R"(import abc
from typing import Generic, TypeVar
T = TypeVar("T")

@decorator
class Outer(abc.ABC, Base, Generic[T], metaclass=Meta):
    """Doc."""

    @property
    def x(self):
        return 1

    @x.setter
    def x(self, value):
        pass

    async def run(self):
        class Local:
            def inner(self):
                pass
        return Local

    class Nested:
        def deep(self):
            pass

    if DEBUG:
        def hidden(self):
            pass
    # trailing comment

if TYPE_CHECKING:
    class Guarded: pass
try:
    class InTry: pass
except ImportError:
    class InExcept: pass
else:
    class InElse: pass
finally:
    class InFinally: pass
with ctx:
    class InWith: pass
for i in range(3):
    pass
else:
    class InForElse: pass
while False:
    class InWhile: pass
match command:
    case _:
        class InMatch: pass
def factory():
    class Made:
        def m(self): pass
    return Made
try:
    pass
except* ValueError:
    class InTryStar: pass
if a:
    pass
elif b:
    class InElif: pass
class Host:
    if FLAG:
        class Inner:
            def m(self): pass
    def after(self): pass
)";

// One cursor line with the expected answer. A class without a method means that the cursor is in
// the class but outside its methods; without a class, the method is not compared.
struct ContextCase {
    int line;
    std::optional<std::string> class_name;  // absent: no context expected
    std::optional<std::string> cursor_method;
};

TEST(PythonCursorContext, InnermostClassAndMethodAtEachLine) {
    TempDir dir;
    const std::string file = dir.write("classes.py", kClasses).string();
    const std::vector<ContextCase> cases = {
        {1, std::nullopt, std::nullopt},
        {5, std::nullopt, std::nullopt},  // decorator line above the class
        {6, "Outer", std::nullopt},
        {9, "Outer", std::nullopt},  // decorator line of a method
        {10, "Outer", "x"},
        {11, "Outer", "x"},
        {12, "Outer", std::nullopt},  // between methods
        {14, "Outer", "x"},  // the setter, same name
        {17, "Outer", "run"},
        {18, "Local", std::nullopt},  // class inside a method
        {20, "Local", "inner"},
        {21, "Outer", "run"},
        {24, "Nested", "deep"},
        {28, "Outer", std::nullopt},  // functions under an if are not methods
        {30, std::nullopt, std::nullopt},  // comment after the last statement
        {31, std::nullopt, std::nullopt},
        {33, "Guarded", std::nullopt},
        {35, "InTry", std::nullopt},
        {37, "InExcept", std::nullopt},
        {39, "InElse", std::nullopt},
        {41, "InFinally", std::nullopt},
        {43, "InWith", std::nullopt},
        {45, std::nullopt, std::nullopt},
        {47, "InForElse", std::nullopt},
        {49, "InWhile", std::nullopt},
        {52, std::nullopt, std::nullopt},  // match is not entered
        {53, std::nullopt, std::nullopt},
        {55, "Made", "m"},  // class inside a function
        {56, std::nullopt, std::nullopt},
        {60, std::nullopt, std::nullopt},  // except* is not entered
        {64, "InElif", std::nullopt},
        {66, "Host", std::nullopt},
        {68, "Inner", "m"},  // class under a block of a class body
        {69, "Host", "after"},
    };
    for (const auto& c : cases) {
        // Only the line decides the answer; the columns include one past the end of every line to
        // show that it has no effect.
        for (int col : {0, 4, 200}) {
            SCOPED_TRACE("line " + std::to_string(c.line) + " col " + std::to_string(col));
            auto context = find_python_cursor_context(file, c.line, col);
            // A mismatch ends the test here, so the code below never reads an absent context or an
            // absent expected class name.
            ASSERT_EQ(context.has_value(), c.class_name.has_value());
            if (!context) continue;
            EXPECT_EQ(context->class_name, *c.class_name);
            EXPECT_EQ(context->cursor_method, c.cursor_method);
        }
    }
}

TEST(PythonCursorContext, RecordOfTheClass) {
    TempDir dir;
    const std::string file = dir.write("classes.py", kClasses).string();
    // The fields are the class name, its line, its bases, its methods and the method at the
    // cursor. The line is that of the class statement, 6, not of its decorator, 5. The metaclass
    // keyword is no base, and a subscripted base appears as a dump of its syntax tree. Both
    // definitions of x give one entry, while hidden, under an if, and the nested class are left
    // out.
    CursorContext expected{
        "Outer", 6,
        {"abc.ABC", "Base", "Subscript(value=Name(id='Generic', ctx=Load()), slice=Name(id='T', ctx=Load()), ctx=Load())"},
        {"x", "run"},
        "x",
    };
    EXPECT_EQ(find_python_cursor_context(file, 14, 0), expected);
    // Local is reported with its own line and methods, and nothing from the enclosing Outer.
    EXPECT_EQ(find_python_cursor_context(file, 19, 0),
              (CursorContext{"Local", 18, {}, {"inner"}, "inner"}));
}

TEST(PythonCursorContext, CarriageReturnsEndLines) {
    TempDir dir;
    const std::string file = dir.write("cr.py", "x = 1\r\rclass A(B):\r    def f(self):\r        pass\r\n\r\ny = 2\n").string();
    EXPECT_EQ(find_python_cursor_context(file, 4, 0), (CursorContext{"A", 3, {"B"}, {"f"}, "f"}));
    EXPECT_EQ(find_python_cursor_context(file, 7, 0), std::nullopt);
}

const char* const kFunctions = "def top():\n"
                               "    \"\"\"Top function.\n"
                               "\n"
                               "    More text here.\n"
                               "       Indented line.\n"
                               "    Fourth line.\n"
                               "    \"\"\"\n"
                               "    def helper():\n"
                               "        return 1\n"
                               "    return helper\n"
                               "\n"
                               "class C:\n"
                               "    def method(self):\n"
                               "        def inner():\n"
                               "            pass\n"
                               "        return inner\n"
                               "\n"
                               "async def coro():\n"
                               "    await x\n"
                               "\n"
                               "@decorated\n"
                               "def blank():\n"
                               "    \"\"\"   \n"
                               "\t\n"
                               "    \"\"\"\n"
                               "x = 1\n"
                               "def a(): pass; \\\n"
                               "    pass\n"
                               "def b(): pass\n";

TEST(PythonModuleFunction, InnermostFunctionOutsideClasses) {
    TempDir dir;
    const std::string file = dir.write("functions.py", kFunctions).string();
    // The blank line is skipped, indentation is trimmed, and the summary stops after three lines,
    // so "Fourth line." is missing.
    const std::optional<std::string> top_doc = "Top function.\nMore text here.\nIndented line.";
    const std::vector<std::pair<int, std::optional<ModuleFunction>>> cases = {
        {1, ModuleFunction{"top", 1, 10, top_doc}},
        {8, ModuleFunction{"helper", 8, 9, std::nullopt}},
        {9, ModuleFunction{"helper", 8, 9, std::nullopt}},
        {10, ModuleFunction{"top", 1, 10, top_doc}},
        {11, std::nullopt},
        {12, std::nullopt},
        {13, std::nullopt},  // a method
        {15, std::nullopt},  // a function inside a method
        {19, ModuleFunction{"coro", 18, 19, std::nullopt}},
        {21, std::nullopt},  // decorator line
        {22, ModuleFunction{"blank", 22, 25, std::nullopt}},  // blank docstring
        {26, std::nullopt},
        {28, ModuleFunction{"a", 27, 28, std::nullopt}},
        {29, ModuleFunction{"b", 29, 29, std::nullopt}},
    };
    for (const auto& [line, expected] : cases) {
        for (int col : {0, 7}) {
            SCOPED_TRACE("line " + std::to_string(line));
            EXPECT_EQ(find_cursor_module_function(file, line, col), expected);
        }
    }
}

TEST(PythonModuleFunction, WireRecord) {
    using request_service::to_json;
    EXPECT_EQ(to_json(ModuleFunction{"f", 3, 9, "Summary."}),
              json::Value(json::Object{{"name", "f"}, {"line", 3}, {"end_line", 9}, {"docstring", "Summary."}}));
    // An absent docstring is written as an explicit null, so the key is present in both records.
    EXPECT_EQ(to_json(ModuleFunction{"g", 1, 2, std::nullopt}),
              json::Value(json::Object{{"name", "g"}, {"line", 1}, {"end_line", 2}, {"docstring", nullptr}}));
}

TEST(PythonSourceModel, FailuresOfTheFileReachTheCaller) {
    TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> content;  // absent: the file is not written
        FailureKind kind;
    };
    // Each file breaks at a different stage. The lone byte E9 is not valid UTF-8; the unclosed
    // parenthesis is a syntax error; and the last line returns to column 6, which matches none of
    // the open levels 0, 4 and 8, so it is an indentation error.
    const std::vector<Case> cases = {
        {"missing.py", std::nullopt, FailureKind::FileNotFound},
        {"latin1.py", std::string("s = '\xe9'\n"), FailureKind::UndecodableText},
        {"syntax.py", std::string("class A(:\n    pass\n"), FailureKind::PythonSyntax},
        {"indent.py", std::string("class A:\n    def f(self):\n        pass\n      x = 1\n"), FailureKind::PythonIndentation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without content the path is only put together, so the file really is missing when the
        // lookup opens it.
        std::string path = c.content ? dir.write(c.name, *c.content).string() : (dir.path() / c.name).string();
        // Both lookups must fail in the same way, so each case runs once through each of them.
        for (int op = 0; op < 2; ++op) {
            try {
                if (op == 0) find_python_cursor_context(path, 1, 0);
                else find_cursor_module_function(path, 1, 0);
                // Reached only if the lookup returned normally. Without this line, a lookup that
                // swallowed the error would pass.
                ADD_FAILURE() << "no failure";
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.kind(), c.kind) << failure.what();
            }
        }
    }
}

// The first definition (a function, or a class) of a small module, with its decorator texts.
struct ParsedFunction {
    std::unique_ptr<python::Tree> tree;
    // Points to a node of the tree held above, so it can be used only while this object lives.
    // Returning the object by value keeps it valid, because moving the unique_ptr doesn't move the
    // tree.
    const python::Node* func = nullptr;
    std::vector<std::string> decorators;
};

// Parses the source and takes its first statement as the definition. That statement must be a
// class or a function, plain or async: whatever is not a class is read as a function, without a
// further check.
ParsedFunction first_function(const std::string& source) {
    ParsedFunction p;
    p.tree = python::parse_module_or_throw(source);
    const python::NodeRange body = python::ast::Module(p.tree->root).body();
    // Checked before front(), which needs at least one statement.
    if (body.empty()) throw std::invalid_argument("no definition in: " + source);
    p.func = body.front();
    const python::NodeRange decorators = p.func->kind == python::NodeKind::ClassDef
                                             ? python::ast::ClassDef(p.func).decorator_list()
                                             : python::ast::FunctionDef(p.func).decorator_list();
    for (const python::Node* dec : decorators) p.decorators.push_back(decorator_to_string(*p.tree, dec));
    return p;
}

TEST(PythonBodyShape, Classification) {
    // An abstract decorator outranks the body, so even "return compute()" is AbstractDecorated,
    // but the name must be bare or directly under abc: my.abc.abstractmethod doesn't count. Plain
    // strings are passed over wherever they stand, and what remains must be a single statement to
    // be Pass, Ellipsis or RaisesNotImplemented; two passes are Concrete. The raised name must be
    // exactly NotImplementedError, called or not, so the dotted errors.NotImplementedError is
    // Concrete. Bytes and f-strings are no docstrings.
    const std::vector<std::pair<const char*, BodyShape>> cases = {
        {"def f(self):\n    pass\n", BodyShape::Pass},
        {"def f(self):\n    'doc'\n    pass\n", BodyShape::Pass},
        {"def f(self):\n    'doc'\n", BodyShape::DocstringOnly},
        {"def f(self):\n    'doc'\n    'more'\n", BodyShape::DocstringOnly},
        {"def f(self):\n    'doc'\n    'second'\n    ...\n", BodyShape::Ellipsis},
        {"def f(self):\n    ...\n    'after'\n", BodyShape::Ellipsis},
        {"def f(self):\n    pass\n    pass\n", BodyShape::Concrete},
        {"def f(self):\n    return 1\n", BodyShape::Concrete},
        {"def f(self):\n    raise NotImplementedError\n", BodyShape::RaisesNotImplemented},
        {"def f(self):\n    'doc'\n    raise NotImplementedError('subclass')\n", BodyShape::RaisesNotImplemented},
        {"def f(self):\n    raise NotImplementedError from None\n", BodyShape::RaisesNotImplemented},
        {"def f(self):\n    raise NotImplemented\n", BodyShape::Concrete},
        {"def f(self):\n    raise errors.NotImplementedError\n", BodyShape::Concrete},
        {"def f(self):\n    raise\n", BodyShape::Concrete},
        {"def f(self):\n    b'bytes'\n", BodyShape::Concrete},
        {"def f(self):\n    f'fmt'\n", BodyShape::Concrete},
        {"def f(self):\n    Ellipsis\n", BodyShape::Concrete},
        {"@abstractmethod\ndef f(self):\n    return compute()\n", BodyShape::AbstractDecorated},
        {"@abc.abstractproperty\ndef f(self):\n    return 1\n", BodyShape::AbstractDecorated},
        {"@other\n@abc.abstractclassmethod\ndef f(cls):\n    pass\n", BodyShape::AbstractDecorated},
        {"@abstractstaticmethod()\ndef f():\n    pass\n", BodyShape::AbstractDecorated},
        {"@property\ndef f(self):\n    ...\n", BodyShape::Ellipsis},
        {"@my.abc.abstractmethod\ndef f(self):\n    ...\n", BodyShape::Ellipsis},
        {"async def f(self):\n    raise NotImplementedError()\n", BodyShape::RaisesNotImplemented},
    };
    for (const auto& [source, shape] : cases) {
        ParsedFunction p = first_function(source);
        // Both sides are turned into words so that a failed comparison prints the names of the
        // shapes.
        EXPECT_EQ(body_shape_word(classify_body_shape(*p.tree, p.func, p.decorators)), body_shape_word(shape)) << source;
    }
}

TEST(PythonDecoratorText, DottedNamesWithCallsDropped) {
    // Only the outermost call is removed: @deco(1)(2) loses (2), and the remaining deco(1) is no
    // dotted name, so it is written as a syntax tree dump. In @a().b the call sits below the
    // attribute, so it is dumped and ".b" is added after it.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"@property", "property"},
        {"@abc.abstractmethod", "abc.abstractmethod"},
        {"@functools.lru_cache(maxsize=8)", "functools.lru_cache"},
        {"@x.setter", "x.setter"},
        {"@pkg.mod.deco()", "pkg.mod.deco"},
        {"@a().b", "Call(func=Name(id='a', ctx=Load()), args=[], keywords=[]).b"},
        {"@deco(1)(2)", "Call(func=Name(id='deco', ctx=Load()), args=[Constant(value=1)], keywords=[])"},
        {"@registry['x']", "Subscript(value=Name(id='registry', ctx=Load()), slice=Constant(value='x'), ctx=Load())"},
    };
    for (const auto& [decorator, text] : cases) {
        ParsedFunction p = first_function(std::string(decorator) + "\ndef f(): pass\n");
        // Ends the test if the count is wrong, before the first entry is read.
        ASSERT_EQ(p.decorators.size(), 1u);
        EXPECT_EQ(p.decorators[0], text) << decorator;
    }
}

TEST(PythonDocstringSummary, FirstNonBlankLinesTrimmed) {
    // Doubled backslashes leave the escapes to Python, so the docstring holds real tabs and line
    // breaks. Tabs widen to stops of eight columns: in "a\tb\t\tc", b lands at column 8 and c at
    // column 24. A carriage return, a vertical tab and U+2028 end lines too, which makes "four"
    // the fourth line and drops it. Wide spaces are trimmed like ordinary ones. Only a plain
    // string as the first statement counts, so 'late' gives nothing.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"    \"\"\"One line.\"\"\"", "One line."},
        {"    \"\"\"\n    First.\n\n    Second.\n      Third.\n    Fourth.\n    Fifth.\n    \"\"\"", "First.\nSecond.\nThird."},
        {"    \"\"\"   \n\n    \"\"\"", std::nullopt},
        {"    ''", std::nullopt},
        {"    \"a\\tb\\t\\tc\"", "a       b               c"},
        {"    \"\\tx\\n\\t\\ty\"", "x\ny"},
        {"    \"one\\rtwo\\x0bthree\\u2028four\"", "one\ntwo\nthree"},
        {"    \"\\u3000wide\\u3000\"", "wide"},
        {"    b'bytes'", std::nullopt},
        {"    f'fmt'", std::nullopt},
        {"    x = 'not first'\n    'late'", std::nullopt},
    };
    for (const auto& [body, summary] : cases) {
        // Each body brings its own four-space indentation; only the def line and the final line
        // feed are added here.
        ParsedFunction p = first_function("def f():\n" + body + "\n");
        EXPECT_EQ(get_docstring_summary(*p.tree, p.func), summary) << body;
    }
    // Classes are summarized in the same way. The third argument limits the lines kept: of a, b
    // and c, a limit of 2 leaves a and b.
    ParsedFunction p = first_function("class C:\n    'a\\n\\n    b\\n    c'\n");
    EXPECT_EQ(get_docstring_summary(*p.tree, p.func, 2), "a\nb");
}

}  // namespace
}  // namespace vantel::source_models
