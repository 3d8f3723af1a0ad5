/*
 * Answers whether the text of a base class names something from Python's standard library, using
 * two fixed tables and no file access. The text is first looked up whole among the class names;
 * failing that, the part before its first dot is looked up among the module names. Both tables are
 * filled during static initialisation, so static initialisers in other source files cannot count
 * on them being ready.
 */
#include "hierarchy_resolution/stdlib_names.h"

namespace vantel::hierarchy_resolution {

// Matching is exact and case-sensitive: `Enum` is found, `enum` and `Generic[T]` are not. The
// views point at string literals, which live as long as the program; an entry made from a
// temporary string would dangle.
const std::unordered_set<std::string_view> STDLIB_CLASSES = {
    "ABC", "ABCMeta", "AbstractAsyncContextManager", "AbstractContextManager", "ArgumentParser",
    "ArithmeticError", "AssertionError", "AsyncExitStack", "AsyncGenerator", "AsyncIterable", "AsyncIterator",
    "AsyncMock", "AttributeError", "Awaitable", "BaseException", "BaseHTTPRequestHandler",
    "BaseRequestHandler", "BlockingIOError", "BrokenPipeError", "BufferError", "BufferedIOBase",
    "BufferedReader", "BufferedWriter", "BytesIO", "ChildProcessError", "Collection", "Complex",
    "ConnectionAbortedError", "ConnectionError", "ConnectionRefusedError", "ConnectionResetError",
    "Container", "ContextDecorator", "Coroutine", "Counter", "Decimal", "DeprecationWarning", "EOFError",
    "Enum", "EnumMeta", "EnumType", "Exception", "ExitStack", "FileExistsError", "FileHandler", "FileIO",
    "FileNotFoundError", "Flag", "FloatingPointError", "ForkingMixIn", "Fraction", "FutureWarning",
    "Generator", "GeneratorExit", "Generic", "HTMLParser", "HTTPServer", "Hashable", "HelpFormatter",
    "IOBase", "ImportError", "ImportWarning", "IndentationError", "IndexError", "IntEnum", "IntFlag",
    "Integral", "InterruptedError", "IsADirectoryError", "IsolatedAsyncioTestCase", "ItemsView", "Iterable",
    "Iterator", "JSONDecodeError", "JSONDecoder", "JSONEncoder", "KeyError", "KeyboardInterrupt", "KeysView",
    "LogRecord", "Logger", "LoggerAdapter", "LookupError", "MagicMock", "Mapping", "MappingView",
    "MemoryError", "Mock", "ModuleNotFoundError", "MutableMapping", "MutableSequence", "MutableSet",
    "NameError", "NamedTuple", "Namespace", "NonCallableMock", "NotADirectoryError", "NotImplementedError",
    "NullHandler", "Number", "OSError", "OrderedDict", "OverflowError", "PendingDeprecationWarning",
    "PermissionError", "PosixPath", "Process", "ProcessLookupError", "PropertyMock", "Protocol", "PurePath",
    "PurePosixPath", "PureWindowsPath", "Rational", "RawIOBase", "Real", "RecursionError", "ReferenceError",
    "ResourceWarning", "Reversible", "RuntimeError", "RuntimeWarning", "Sequence", "SimpleHTTPRequestHandler",
    "SimpleNamespace", "Sized", "StopAsyncIteration", "StopIteration", "StrEnum", "StreamHandler",
    "StreamRequestHandler", "StringIO", "SyntaxError", "SystemExit", "TCPServer", "TabError", "TestCase",
    "TestLoader", "TestSuite", "TextIOBase", "TextIOWrapper", "TextTestRunner", "Thread",
    "ThreadingHTTPServer", "ThreadingMixIn", "TimeoutError", "TypeError", "TypedDict", "UDPServer",
    "UnicodeDecodeError", "UnicodeEncodeError", "UnicodeError", "UnicodeTranslateError", "UserDict",
    "UserList", "UserString", "UserWarning", "ValueError", "ValuesView", "Warning", "WindowsPath",
    "ZeroDivisionError", "bool", "bytearray", "bytes", "complex", "date", "datetime", "defaultdict", "deque",
    "dict", "float", "frozenset", "int", "list", "memoryview", "object", "set", "str", "timedelta",
    "timezone", "tuple", "type", "tzinfo",
};

// These are compared with a first segment, so `collections` covers `collections.abc.Mapping`, and
// an entry containing a dot could never match. `datetime` stands in both tables because it is a
// module and also a class.
const std::unordered_set<std::string_view> STDLIB_MODULE_PREFIXES = {
    "abc", "argparse", "asyncio", "collections", "contextlib", "dataclasses", "datetime", "decimal", "enum",
    "fractions", "functools", "html", "http", "io", "json", "logging", "multiprocessing", "numbers", "os",
    "pathlib", "queue", "re", "socket", "socketserver", "string", "subprocess", "threading", "types",
    "typing", "typing_extensions", "unittest", "uuid", "weakref",
};

bool is_stdlib_class_name(std::string_view base_text) {
    if (STDLIB_CLASSES.count(base_text)) return true;
    const auto dot = base_text.find('.');
    // A text without a dot that is no listed class ends here, even if it is a listed module: `os`
    // gives false, `os.PathLike` gives true.
    if (dot == std::string_view::npos) return false;
    // The rest of the text is not looked at, so `enum.Whatever` counts while `models.Enum` does
    // not. A leading dot leaves an empty first segment, which is not listed.
    return STDLIB_MODULE_PREFIXES.count(base_text.substr(0, dot)) > 0;
}

}  // namespace vantel::hierarchy_resolution
