// The front end against CPython 3.12 itself: the dump-ast lines must equal
// what ast.parse/ast.dump print, over hand-written fixtures, the standard
// library, and seeded mutants of standard-library files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <random>
#include <sstream>

#include "python_frontend/literals.h"
#include "python_frontend/parser.h"
#include "python_frontend/source_text.h"
#include "python_frontend/tokenizer.h"
#include "support/cpython.h"
#include "support/subprocess.h"

namespace vantel::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> python_files_under(const fs::path& dir) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied))
        if (entry.is_regular_file() && entry.path().extension() == ".py") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

void expect_same_lines(const std::vector<std::string>& files, const std::vector<std::string>& want,
                       const std::vector<std::string>& got) {
    ASSERT_EQ(want.size(), files.size());
    ASSERT_EQ(got.size(), files.size());
    int reported = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (want[i] == got[i]) continue;
        std::size_t at = 0;
        while (at < want[i].size() && at < got[i].size() && want[i][at] == got[i][at]) ++at;
        std::size_t from = at > 60 ? at - 60 : 0;
        ADD_FAILURE() << files[i] << "\n  cpython: " << want[i].substr(from, 160) << "\n  vantel:  " << got[i].substr(from, 160);
        if (++reported == 20) break;
    }
}

class AgainstCPython : public ::testing::Test {
protected:
    void SetUp() override {
        auto found = find_cpython312();
        if (!found) GTEST_SKIP() << "no CPython 3.12 interpreter found";
        python = *found;
    }
    std::string python;
};

// Dump with positions, unparse of every expression, walk order, docstrings.
const DumpMode kAllModes[] = {DumpMode::Attributes, DumpMode::Unparse, DumpMode::Walk, DumpMode::Docstrings};

TEST_F(AgainstCPython, FixturesAgreeInEveryView) {
    auto files = python_files_under(fs::path(VANTEL_SOURCE_DIR) / "tests/python_frontend/fixtures");
    ASSERT_GT(files.size(), 30u);
    for (DumpMode mode : kAllModes) expect_same_lines(files, cpython_lines(python, files, mode), vantel_lines(files, mode));
}

// One test per view, each with its own time limit: the whole standard library
// in every view, with both sides run at once.
class StandardLibraryAgainstCPython : public AgainstCPython, public ::testing::WithParamInterface<DumpMode> {};

TEST_P(StandardLibraryAgainstCPython, AgreesInTheView) {
    auto lib = cpython_stdlib_dir(python);
    if (!lib) GTEST_SKIP() << "standard library of " << python << " not found";
    auto files = python_files_under(*lib);
    ASSERT_GT(files.size(), 500u);
    auto theirs = std::async(std::launch::async, [&] { return cpython_lines(python, files, GetParam()); });
    auto ours = vantel_lines(files, GetParam());
    expect_same_lines(files, theirs.get(), ours);
}

INSTANTIATE_TEST_SUITE_P(EveryView, StandardLibraryAgainstCPython, ::testing::ValuesIn(kAllModes),
                         [](const auto& info) {
                             switch (info.param) {
                                 case DumpMode::Attributes: return std::string("Attributes");
                                 case DumpMode::Unparse: return std::string("Unparse");
                                 case DumpMode::Walk: return std::string("Walk");
                                 case DumpMode::Docstrings: return std::string("Docstrings");
                                 default: return std::string("Other");
                             }
                         });

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// "ERROR Kind line ..." -> "ERROR Kind": mutants are compared on outcome and kind only.
std::string outcome(const std::string& line) {
    if (line.rfind("ERROR ", 0) != 0) return line;
    return line.substr(0, line.find(' ', 6));
}

struct Mutant {
    std::string text;
    std::string description;
};

// One random edit: delete or duplicate a token or a line, or change a line's indentation.
Mutant mutate(const std::string& source, std::mt19937& rng) {
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    for (std::size_t b = 0; b < source.size();) {
        std::size_t e = source.find('\n', b);
        e = e == std::string::npos ? source.size() : e + 1;
        lines.emplace_back(b, e);
        b = e;
    }
    int kind = static_cast<int>(pick(5));
    if (kind <= 1) {
        python::TokenizeResult toks = python::tokenize(source);
        std::vector<python::Token> real;
        for (const auto& t : toks.tokens)
            if (t.end > t.start && t.type != python::TokenType::Newline) real.push_back(t);
        if (!real.empty()) {
            const auto& t = real[pick(real.size())];
            std::string piece = source.substr(t.start, t.end - t.start);
            std::string where = " token '" + piece.substr(0, 20) + "' at line " + std::to_string(t.lineno);
            if (kind == 0) return {source.substr(0, t.start) + source.substr(t.end), "delete" + where};
            return {source.substr(0, t.end) + " " + piece + source.substr(t.end), "duplicate" + where};
        }
    }
    auto [b, e] = lines[pick(lines.size())];
    std::string where = " line " + std::to_string(std::count(source.begin(), source.begin() + static_cast<long>(b), '\n') + 1);
    if (kind == 2) return {source.substr(0, b) + source.substr(e), "delete" + where};
    if (kind == 3) return {source.substr(0, e) + source.substr(b, e - b) + source.substr(e), "duplicate" + where};
    static const char* const indents[] = {" ", "    ", "\t", "        "};
    if (pick(2) == 0) return {source.substr(0, b) + indents[pick(4)] + source.substr(b), "indent" + where};
    std::size_t strip = 0;
    while (b + strip < e && strip < 4 && (source[b + strip] == ' ' || source[b + strip] == '\t')) ++strip;
    if (strip == 0) return {source.substr(0, b) + "\t" + source.substr(b), "tab-indent" + where};
    return {source.substr(0, b) + source.substr(b + pick(strip) + 1), "dedent" + where};
}

// A file as an editor holds it mid-edit: cut short at a character, or one
// character deleted or typed in.
Mutant mutate_as_typed(const std::string& source, std::mt19937& rng) {
    if (source.empty()) return {source, "empty"};
    std::size_t at = std::uniform_int_distribution<std::size_t>(0, source.size() - 1)(rng);
    while (at > 0 && (static_cast<unsigned char>(source[at]) & 0xC0) == 0x80) --at;  // a character's first byte
    std::size_t next = at + 1;
    while (next < source.size() && (static_cast<unsigned char>(source[next]) & 0xC0) == 0x80) ++next;
    static const std::string typed = "()[]{}:,.=\"'#\\ \nabf0*@";
    const std::string where = " at byte " + std::to_string(at);
    switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
        case 0: return {source.substr(0, at), "cut" + where};
        case 1: return {source.substr(0, at) + source.substr(next), "delete a character" + where};
        default: {
            const char c = typed[std::uniform_int_distribution<std::size_t>(0, typed.size() - 1)(rng)];
            return {source.substr(0, at) + c + source.substr(at), std::string("type '") + c + "'" + where};
        }
    }
}

// Our verdict as CPython's oracle prints it: "OK", or
// "Class|line|offset|end line|end offset|message" (offsets count from 1).
std::string verdict(const python::ParseResult& ours) {
    if (ours.ok()) return "OK";
    return std::string(python::error_kind_name(ours.error.kind)) + "|" + std::to_string(ours.error.lineno) + "|" +
           std::to_string(ours.error.col + 1) + "|" + std::to_string(ours.error.end_lineno) + "|" +
           std::to_string(ours.error.end_col + 1) + "|" + ours.error.message;
}

// A Python bytes literal of every byte, for snippets CPython must read as bytes.
std::string bytes_literal(const std::string& bytes) {
    static const char* const hex = "0123456789abcdef";
    std::string out = "b'";
    for (unsigned char c : bytes) out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    return out + "'";
}

// Each snippet's verdict against CPython's: "OK", or the error's class,
// message, line, column, end line and end column. `as_bytes`: CPython reads
// the snippet's bytes (and so its byte-order mark and coding declaration).
void expect_errors_as_cpython(const std::string& python, const std::vector<std::string>& snippets,
                              bool as_bytes = false) {
    // One line per snippet from CPython: "Class|line|offset|end line|end offset|message", or "OK".
    std::string input;
    for (const auto& snippet : snippets) input += (as_bytes ? bytes_literal(snippet) : python::repr_str(snippet)) + "\n";
    const std::string oracle =
        "import ast, sys, warnings\n"
        "warnings.simplefilter('ignore')\n"
        "for line in sys.stdin:\n"
        "    try:\n"
        "        ast.parse(ast.literal_eval(line)); print('OK')\n"
        "    except SyntaxError as e:\n"
        "        print('%s|%s|%s|%s|%s|%s' % (type(e).__name__, e.lineno, e.offset, e.end_lineno or 0, e.end_offset or 0, e.msg))\n";
    const auto theirs = lines_of(run_process({python, "-c", oracle}, input).out);
    ASSERT_EQ(theirs.size(), snippets.size());
    for (std::size_t i = 0; i < snippets.size(); ++i) {
        const python::ParseResult ours = python::parse_module_bytes(std::string_view(snippets[i]));
        const std::string line = verdict(ours);
        EXPECT_EQ(line, theirs[i]) << "snippet " << i << ": " << snippets[i].substr(0, 80);
    }
}

// Syntax errors as CPython words and places them: class, message, line,
// column, end line and end column, for inline snippets (each a case CPython and we have disagreed on).
TEST_F(AgainstCPython, SyntaxErrorsAreWordedAndPlacedAlike) {
    std::string underscored = "y = ";
    for (int i = 0; i < 4400; ++i) underscored += "1_";
    underscored += "1\n";
    const std::vector<std::string> snippets = {
        "'''blech\n",
        "'''blech",
        "'''blech\nfoo\n",
        "x = 1\n'''a\nb\n\n\n",
        "f'''{x}\n",
        "f'''{x}\nfoo\n\n",
        "'abc\n",
        "f'abc\n",
        "x = (\n" + std::string(4301, '7') + ")\n",
        underscored,
        // Legacy statements, a missing '(' or comma, a mistaken '=', f-string fields.
        "print foo\n",
        "print \"x\"\n",
        "exec \"code\"\n",
        "print foo, bar\n",
        "x = print foo\n",
        "print -1\n",
        "def f:\n    pass\n",
        "def f\n\n",
        "async def f:\n pass\n",
        "import a from b\n",
        "import a.b from c\n",
        "if x = 3:\n    pass\n",
        "while x = 3:\n    pass\n",
        "if x.y = 3:\n pass\n",
        "if f() = 3:\n pass\n",
        "if x = 3 = 4:\n pass\n",
        "if True = 3:\n pass\n",
        "f'{!'\n",
        "f'{3!3}'\n",
        "f'{3!x}'\n",
        "f'{3!}'\n",
        "f'{3! r}'\n",
        "f'{}'\n",
        "f'{:x}'\n",
        "[1, 2 3]\n",
        "f(a b)\n",
        "(a b)\n",
        "{1 2}\n",
        "x[a b]\n",
        "[a for a in b c]\n",
        "foo(x, y z)\n",
        // Missing values, dictionary keys without values, conditional expressions without else.
        "f(a=)\n",
        "f(a, b=)\n",
        "def f(a=): pass\n",
        "def f(a, b=, c): pass\n",
        "lambda a=: 1\n",
        "{1: 2, 3}\n",
        "{a 1}\n",
        "{a: 1, b}\n",
        "x = a if b\n",
        "x = a if b else\n",
        "[a if b]\n",
        "f(a if b)\n",
        "x: int = 1 if y\n",
        "a.b: int if c\n",
        "a, b: int\n",
        "x if y: int\n",
        "for x in y z: pass\n",
        "while x y: pass\n",
        "class A b: pass\n",
        "with a b: pass\n",
        "f(**)\n",
        "f(*)\n",
        "x = {**}\n",
        "def f() -> :\n    pass\n",
        "def f() -> int x:\n    pass\n",
        "{1: 2 3: 4}\n",
        "{1: 2, 3: 4 5: 6}\n",
        "{**a b: 1}\n",
        "a, f() = 1\n",
        "f(), a = 1\n",
        "f(), a.b = 1\n",
        "(f(), a) = 1\n",
        "f(), a = b = 1\n",
        "1, 2 = 3\n",
        "f(), *a = 1\n",
        "x, (-1) ** 2, a = 1\n",
        "f(), a = yield\n",
        // Escapes that do not decode, placed in CPython's re-encoded text.
        "x = \"ab\\N{NOPE}\"\n",
        "x = \"é\\N{NOPE}\"\n",
        "x = \"\\t\\N{NOPE} z\"\n",
        "x = f\"a\\N{NOPE}\"\n",
        "x = \"\\N{NOPE\"\n",
        "x = \"\\x4\"\n",
        "x = \"\\x\"\n",
        "x = b\"\\x4\"\n",
        "x = \"\\u12\"\n",
        "x = \"\\U1234\"\n",
        "x = \"\\N\"\n",
        "x = \"\\N{\"\n",
        "x = \"\\N{}\"\n",
        "x = \"\\U00110000\"\n",
        "x = \"é\\x4\"\n",
        "x = \"\\é\\x4\"\n",
        "x = f\"a\\N{NOPE}{x}\"\n",
        "x = f\"a\\N{NOPE}\" \"b\"\n",
        "x = f\"{x}a\\N{NOPE}b\"\n",
        "x = f\"a\\N{NOPE}{x!z}\"\n",
        // Where CPython places indentation, number, string and argument-order errors.
        "x = 1\n  y = 2\n",
        "x = 1\n\ty = 2\n",
        "if x:\n        a = 1\n    b = 2  # comment\n",
        "x = (0_7)\n",
        "x = 0777 + 1\n",
        "x = \"a\" b\"b\" + 1\n",
        "x = (\"a\"\n  b\"b\")\n",
        "f(a=1, b, c)\n",
        "f(**a, b)\n",
        "f(a=1, b)[0]\n",
        "if x:\n\ta = 1\n        b = 2\n",
        // Replacement fields.
        "f\"\"\"{\n6\n0}\"\"\"\n",
        "f\"{a b}\"\n",
        "f\"{a!r b}\"\n",
        "f\"{a:{b c}}\"\n",
        "f\"{a\"\n",
        "f\"{a=!x}\"\n",
        "f\"{a:x\"\n",
        "f\"{\"\n",
        "f\"{a b c}\"\n",
        "f\"{yield}\"\n",
        "f\"{*a}\"\n",
        "f\"{a!}\"\n",
        "f\"{lambda x: 1}\"\n",
        "f\"{a:=1}\"\n",
        "f\"}\"\n",
        "f\"{{}\"\n",
        "f\"{a}}\"\n",
        // Brackets that do not match, and blocks that are missing.
        "x = (1,\n    2))\n",
        "x = [1, 2)\n",
        "x = [1,\n 2)\n",
        "try:\n    pass\n        x = 1\n",
        "try:\n    pass\nx = 1\n",
        "if x:\npass\n",
        "def f():\n    if x:\n    pass\n",
        "try:\n    with a:\n    except E:\n        pass",
        "class A:\n    def f(self):\nx = 1",
        "class C:\n    if x:\n        ",
        // Annotations of targets that cannot be annotated.
        "i in range(256):\n",
        "a, b:\n",
        "[a]:\n",
        "f():\n",
        "f(): int\n",
        "a, b: int\n",
        "[a]: int\n",
        "f(): *x\n",
        "x: \n",
        "f(): int = \n",
        // Parameters side by side.
        "def f(a b): pass\n",
        "def f(a: int b): pass\n",
        "def f(a=1 b): pass\n",
        "def f(a: int = 1 b): pass\n",
        "lambda a b: 1\n",
        "def f(*, a: int b): pass\n",
        "def f(a: int\n b: int): pass\n",
        // A bracket left open wins over a guess made on a later line.
        "f(a, b\nc = 1\n",
        "x = [1, 2\ny = 3\n",
        "if x = (1\ny = 2\n",
        // Targets that cannot be assigned to or deleted, named as CPython names them.
        "None = 1\n",
        "f() = 1\n",
        "x + 1 = 2\n",
        "a < b = 1\n",
        "[a, f()] = 1\n",
        "del f()\n",
        "del a + b\n",
        "del (a, f())\n",
        "del *a\n",
        "f() += 1\n",
        "None += 1\n",
        "a, b += 1\n",
        "x = f() = 1\n",
        "(yield) = 1\n",
        "lambda: 1 = 1\n",
        "\"s\" = 1\n",
        "... = 1\n",
        "True = 1\n",
        "{} = 1\n",
        "for f() in x: pass\n",
        "with a as f(): pass\n",
        "[x for x in y] = 1\n",
        "a if b else c = 1\n",
        "f\"{x}\" = 1\n",
        "(a := 1) = 2\n",
        "await x = 1\n",
        "del None\n",
        "for None in x: pass\n",
        "-x = 1\n",
        "not x = 1\n",
        "(): int = 2\n",
        "() = 1\n",
        "x[::3 3]\n",
        "f(*a b)\n",
        "f(k=a b)\n",
        "[x for x y in z]\n",
        "with (a as b c): pass\n",
        "with (a as b, c as d)\n",
        "def f((a)): pass\n",
        "def f(**k, a): pass\n",
        "def f(**k -> int: pass\n",
        "f'{x!  r}'\n",
        "f'{ ; z}'\n",
        "f'{y * =}'\n",
        "1 = lambda: 1\n",
        "yield = 1\n",
        "(yield) = 1\n",
        "not x = = 1\n",
        "[a = 1]\n",
        "print( (x, end=''))\n",
        "x = 1abc\n",
        "x = 0o8\n",
        "x = 1 \\ y\n",
        "if a  not == 1:\n    pass\n",
        "[c d]\n",
        "[ma x]\n",
        "[d e]\n",
        "def f(a, /, b=1, c): pass\n",
        "def f(a, b=1, /, c=2, d): pass\n",
        "lambda a, /, b=1, c: 0\n",
        "match x:\n case P(a=1, b, c): pass\n",
        "match x:\n case P(a=1, =_): pass\n",
        "match x:\n case 1 as 1+2: pass\n",
        "match x:\n case 1 as @: pass\n",
        "f'{b! True s}'\n",
        "f'{x!def}'\n",
        "match x\n",
        "async def f():\n    async with a as b, c as d\n",
        "match x:\n    case [x, y, *rest],\n        pass\n",
        "for x, y print z:\n    pass\n",
        "match x:\n    case print  -1.5 + 2j:\n        pass\n",
        "w = (n := 10 10)\n",
        "x = [i * 2  i in range(10) if i % 2]\n",
        "x += 1 {\n",
        "z { {a for a in b}\n",
        // What CPython's second pass reads after a name an expression starts with: the print
        // statement, and after a soft keyword (or any start of one) errors in what follows.
        "typ A[K K]\n",
        "type Alias[K K] = list[K]\n",
        "type A[K: x y] = 1\n",
        "with (a as b, c d d):\n    pass\n",
        "x _ A[K K]\n",
        "x = 1 print y\n",
        "if x print y: pass\n",
        "while print x < 10:\n    pass\n",
        "if a:\n    pass\nelif print c:\n    pass\n",
        "y = a & f   print g | h\n",
        "z = {a for a in print  b}\n",
        "x = not print b\n",
        "s = f'{ print z:.2f}'\n",
        // Targets of for-loops and with-items, read again as expressions.
        "for not c:\n    pass\n",
        "for a, f() in x: pass\n",
        "for x, y print z:\n    pass\n",
        "for *a in b: pass\n",
        "[x for *a in b]\n",
        "with (a as  not b, c as d):\n    pass\n",
        "with open(p) as None  f, lock:\n    pass\n",
        "with (a as b, c as  ... d):\n    pass\n",
        "with a as None\n",
        // Tokens a function definition insists on, and type parameters that take no bound.
        "def inner() in :\n    pass\n",
        "def f() -> [ int:\n    return a\n",
        "def f() -> int in:\n    pass\n",
        "def f() -> f(:\n    pass\n",
        "def f() -> x[1:\n    pass\n",
        "def g [ ():\n    pass\n",
        "def f[T: x y](): pass\n",
        "def f[*T: int](): pass\n",
        "class A[**P: (int, str)]: pass\n",
        // Dictionary values, unpacked display items and arguments followed by '='.
        "{'a': , b: 1}\n",
        "{1: 2, 'a':}\n",
        "{**x, 'a': }\n",
        "{1: 2, 'a':  * 1, **other}\n",
        "s = {1, 2, *others others}\n",
        "[*a b]\n",
        "{*a b}\n",
        "[*a, *b c]\n",
        "print(x, ...='')\n",
        "print(x, None='')\n",
        "f( () = 1\n",
        "class C(B@ metaclass=M):\n    pass\n",
        "f(a := 1 = 2)\n",
        "f(a, x=1 for x in y)\n",
        "f(a=1, b c=2)\n",
        "print(x, end='' async )\n",
        "y = {k: v for k, v v in d.items()}\n",
        "[x for (a, b) c in d]\n",
        // Parameters that do not end where a default was expected, the longest reading CPython's
        // rules take, and a bracket left open that its second look read past the line of.
        "def f(a, b=1, /, c c=2, *d): pass\n",
        "def f(a=1, c: int x): pass\n",
        "lambda a=1, c c: 0\n",
        "print print(x, ='')\n",
        "if a:\n    d d if 3\n",
        "for x@ y in ->:\n    pass\n",
        "x = 1 { \nelse:\n    pass\n",
        "for x, y { z:\n    continue\n",
        "y = {k: v for k, v { d.items()}\n z = {a for a in b}\n",
        "import os.path ( p, sys\nfrom . import x\n",
        "x = [i for i in range(10) if i % 2's'\ny = 1\n",
        "match x:\n    case -1.5 + 2j{\n        pass\n",
        // Items without brackets that go on past a missing comma, read again as further items.
        "a, *b  c = d\n",
        "a, *b await c = d\n",
        "a, b, c d e = 1\n",
        "a, b c, d e = 1\n",
        "a, b c[1 2]\n",
        "a, _ c[1 2]\n",
        "x c [1 2]\n",
        // Comprehension targets read again as expressions, generators without clauses that parse,
        // an else without except, and the end of an f-string met while reading on.
        "[x for a + 1 in y]\n",
        "[x for not a in y]\n",
        "(x for -a in y)\n",
        "[x for a b c in d]\n",
        "f(a, x for 1 in y)\n",
        "class C(B, metaclass for =M):\n    pass\n",
        "try:\n    pass\nelse:\n    pass\n",
        "s = f\"{'nested'1\"\n",
        "s = f\"{'nested'await\"\n",
        "t = f'''{a}\n{b!sawait\n'''\n",
        "s = f'{x} and {z{.2f}'\n",
        // A bare '*' placed as each kind of parameter list has it, a '/' and '*' without a comma,
        // a missing lambda default, and targets of ':=' that are no names.
        "def f(a, *,): pass\n",
        "lambda a, *, **k: 0\n",
        "lambda *,: 0\n",
        "lambda a, *b, c=, **d: a\n",
        "def f(a, b=1, / * , c=2): pass\n",
        "lambda a, / *: 0\n",
        "super().m := ()\n",
        "x := 1\n",
        "(x) := 1\n",
        "a, b.c := 1\n",
        "d = {'a':= 1}\n",
        "f(a.b := 1)\n",
        "x[a.b := 1]\n",
        "if a.b := 1: pass\n",
        // An empty subscript ends the primary before its '[', and the look past a mistaken '='
        // weighs against a bracket left open.
        "f(a[])\n",
        "(a[] + 1)\n",
        "del a[0 [ ], b.c\n",
        "x = a[]\n",
        "if a:\n    pass\nelif not c:\n     ( d = 3\nelse:\n    e = 4\n",
        "[ [x for x in y] = {'a': 1}\ns = {1, 2}\n",
        // Conversion characters judged once the field has read, except* without types, several
        // exception types, '**' in a group, and del targets read on as expressions.
        "s = f'{x!rimport>{width}}'\n",
        "f'{x!z:>{1 2}}'\n",
        "try:\n    pass\nexcept* \n    pass\n",
        "try:\n    pass\nexcept* ValueError,\n    pass\n",
        "try:\n    pass\nexcept ValueError, TypeError as e:\n    pass\n",
        "try:\n    pass\nexcept ValueError, TypeError,:\n    pass\n",
        "( ** y): int = 2\n",
        "(**y\n",
        "(** y z)\n",
        "del a print [0], b.c\n",
        "def g():\n    yield := items\n",
        "(yield) := 1\n",
        // Unpacked arguments followed by '=', the longest condition or dictionary key that
        // parses, a name read on past a longer look, and a lambda read again whole.
        "class C(B, **  metaclass=M):\n    pass\n",
        "print(x, *  end='')\n",
        "f(*args* key=value)\n",
        "with a:\n    data if f [ .read()\n",
        "a if b **  else c = 1\n",
        "d = {'a': 1, **other, 'b' * : [1, 2]}\n",
        "exec not (code)\n",
        "f  lambda a, *b, c=, **d: a + b\n",
    };
    expect_errors_as_cpython(python, snippets);
}

// After a byte-order mark a coding declaration must name UTF-8 (as CPython
// folds the name), on the first line or on the second after a comment line.
TEST_F(AgainstCPython, ACodingDeclarationAfterAByteOrderMarkMustNameUtf8) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<std::string> snippets = {
        bom + "# coding: utf8\nx = 1\n", bom + "# -*- coding: UTF_8 -*-\n", bom + "# coding=utf-8-sig\n",
        bom + "#\n# coding: latin-1\n", bom + "x = 1\n# coding: latin-1\n", bom + "#\n#\n# coding: ascii\n",
        bom + "# vim: set fileencoding=ascii :\n", bom + "x = 1  # coding: ascii\n", bom + "# coding: Latin_1_x\n",
        bom + "#coding:x", bom + "# coding:\n", "# coding: ascii\nx = 1\n",
    };
    expect_errors_as_cpython(python, snippets, true);
}

// A few inputs for each of the grammar's error rules (tests/python_frontend/
// error_rules.txt, snippets separated by lines that start with "----").
TEST_F(AgainstCPython, EveryErrorRuleIsWordedAndPlacedAlike) {
    std::ifstream in(fs::path(VANTEL_SOURCE_DIR) / "tests/python_frontend/error_rules.txt");
    ASSERT_TRUE(in) << "error_rules.txt is missing";
    std::vector<std::string> snippets;
    std::string line, snippet;
    while (std::getline(in, line)) {
        if (line.rfind("----", 0) == 0) {
            if (!snippet.empty()) snippets.push_back(snippet);
            snippet.clear();
        } else {
            snippet += line + "\n";
        }
    }
    if (!snippet.empty()) snippets.push_back(snippet);
    ASSERT_GT(snippets.size(), 100u);
    expect_errors_as_cpython(python, snippets);
}

// The programs a mutant script prints (source bytes in hex, a tab, CPython's
// verdict), each judged on the whole error: class, message, line, column,
// end line, end column. The share that agrees may not fall below `floor`.
void expect_script_mutants_fail_alike(const std::string& python, const std::string& script_name,
                                      const std::string& default_seed, const std::string& count, std::size_t least,
                                      double floor) {
    const char* seed_text = std::getenv("VANTEL_MUTANT_SEED");
    const std::string seed = seed_text ? seed_text : default_seed;
    const std::string script = (fs::path(VANTEL_SOURCE_DIR) / "tests/python_frontend" / script_name).string();
    const auto result = run_process({python, script, seed, count}, "");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const auto lines = lines_of(result.out);
    ASSERT_GT(lines.size(), least);
    std::size_t agree = 0, reported = 0;
    for (const auto& line : lines) {
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        std::string source;
        for (std::size_t i = 0; i + 1 < tab; i += 2) source += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        const std::string& theirs = line.substr(tab + 1);
        const python::ParseResult ours = python::parse_module_bytes(std::string_view(source));
        const std::string mine = verdict(ours);
        if (mine == theirs) {
            ++agree;
        } else if (++reported <= 10) {
            std::cout << "differs: " << python::repr_str(source) << "\n  cpython: " << theirs << "\n  vantel:  " << mine << "\n";
        }
    }
    const double share = static_cast<double>(agree) / static_cast<double>(lines.size());
    std::cout << agree << " of " << lines.size() << " mutants fail alike (" << 100 * share << "%)\n";
    EXPECT_GE(share, floor);
}

// Mutants aimed at the error rules (a token dropped, doubled, replaced or
// added around every construct, targets that cannot be assigned to,
// f-string and pattern edits). Where CPython's second pass reaches errors no
// hand-written rule mirrors yet, a few in ten thousand still differ.
TEST_F(AgainstCPython, AimedMutantsFailWithCPythonsErrors) {
    expect_script_mutants_fail_alike(python, "aimed_mutants.py", "20261216", "3000", 2000, 0.999);
}

// Broken fragments nested in statements and expressions of every kind: the
// same fragment meets different rules, read live or not, in each context.
TEST_F(AgainstCPython, BrokenFragmentsFailAlikeInEveryContext) {
    expect_script_mutants_fail_alike(python, "nested_mutants.py", "20270104", "20000", 15000, 0.999);
}

// Programs nested one level either side of the deepest CPython's parser
// takes, for brackets, operators, statements around them and long chains:
// each is accepted, or rejected with the same error, as CPython does it.
TEST_F(AgainstCPython, NestingIsLimitedAsCPythonLimitsIt) {
    expect_script_mutants_fail_alike(python, "nesting_limits.py", "0", "0", 80, 1.0);
}

// Standard-library files of a few kilobytes, each changed by `mutate`, judged
// as CPython judges them: the outcome always, the whole error (class,
// message, line, column, end line, end column) for at least `floor` of them.
void expect_mutants_judged_alike(const std::string& python, Mutant (*mutate)(const std::string&, std::mt19937&),
                                 unsigned default_seed, double floor) {
    auto lib = cpython_stdlib_dir(python);
    if (!lib) GTEST_SKIP() << "standard library of " << python << " not found";
    std::vector<std::string> candidates;
    for (const auto& f : python_files_under(*lib)) {
        auto size = fs::file_size(f);
        if (size > 500 && size < 12000) candidates.push_back(f);
    }
    ASSERT_GT(candidates.size(), 100u);
    // A fixed seed keeps the run reproducible; VANTEL_MUTANT_SEED explores others.
    const char* seed_text = std::getenv("VANTEL_MUTANT_SEED");
    std::mt19937 rng(seed_text ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10)) : default_seed);
    fs::path dir = fs::temp_directory_path() / ("vantel-mutants-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> files, descriptions;
    for (int i = 0; i < 3000; ++i) {
        const std::string& original = candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(rng)];
        std::string text;
        try {
            text = python::decode_source(read_all(original));
        } catch (...) {
            continue;
        }
        Mutant m = mutate(text, rng);
        std::string path = (dir / ("m" + std::to_string(i) + ".py")).string();
        std::ofstream(path, std::ios::binary) << m.text;
        files.push_back(path);
        descriptions.push_back(original + ": " + m.description);
    }
    auto want = cpython_lines(python, files, DumpMode::Status);
    auto got = vantel_lines(files, DumpMode::Status);
    ASSERT_EQ(want.size(), files.size());
    ASSERT_EQ(got.size(), files.size());
    int disagreements = 0;
    std::size_t exact = 0, reported = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (want[i] == got[i]) {
            ++exact;
        } else if (outcome(want[i]) == outcome(got[i]) && ++reported <= 10) {
            std::cout << "placed or worded otherwise: " << files[i] << " (" << descriptions[i] << ")\n  cpython: " << want[i]
                      << "\n  vantel:  " << got[i] << "\n";
        }
        if (outcome(want[i]) == outcome(got[i])) continue;
        if (++disagreements <= 20)
            ADD_FAILURE() << files[i] << " (" << descriptions[i] << ")\n  cpython: " << want[i] << "\n  vantel:  " << got[i];
    }
    EXPECT_EQ(disagreements, 0);
    const double share = static_cast<double>(exact) / static_cast<double>(files.size());
    std::cout << exact << " of " << files.size() << " mutants judged alike in every part (" << 100 * share << "%)\n";
    EXPECT_GE(share, floor);
    if (disagreements == 0) fs::remove_all(dir);
}

TEST_F(AgainstCPython, MutantsOfStandardLibraryFilesAreJudgedAlike) {
    expect_mutants_judged_alike(python, mutate, 20261215u, 0.998);
}

// What an editor sends while the user types is mostly such text.
TEST_F(AgainstCPython, FilesMidEditAreJudgedAlike) {
    expect_mutants_judged_alike(python, mutate_as_typed, 20270104u, 0.998);
}

}  // namespace
}  // namespace vantel::testing
