// The parser's entry points: decoding, the run on a big stack, and the
// checks CPython makes on the finished tree.
#include "python_frontend/parser.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "python_frontend/big_stack.h"
#include "python_frontend/parser_internal.h"
#include "python_frontend/source_text.h"

namespace vantel::python {

namespace {

using parsing::ParseFailure;
using parsing::Parser;

struct ThreadJob {
    Tree* tree;
    ParseResult* result;
    bool ok = false;
};

// After a string over several lines, CPython's tokenizer holds the lines from
// the string's first on as one until it reads the next line: the columns of a
// parser error on the string's last line count from that first line. Its
// line, or 0 when the error's line stands alone (read again on failure only).
int string_buffer_line(std::string_view source, int line) {
    if (line < 2) return 0;
    // A string reaches past its line only with a triple quote or a line
    // continuation before the error's line ends: without one, no tokenizing again.
    std::size_t end = std::string_view::npos;
    for (std::size_t from = 0, l = 0; l < static_cast<std::size_t>(line); ++l, from = end + 1)
        if ((end = source.find('\n', from)) == std::string_view::npos) break;
    const std::string_view head = source.substr(0, end);
    if (head.find("\"\"\"") == std::string_view::npos && head.find("'''") == std::string_view::npos &&
        head.find("\\\n") == std::string_view::npos)
        return 0;
    TokenStream stream(source);
    Token batch[256];
    int run_end = 0, run_start = 0;  // the last line ending a string over several lines, and where its run began
    while (!stream.finished()) {
        const std::size_t n = stream.read(batch, 256);
        for (std::size_t i = 0; i < n; ++i) {
            const Token& t = batch[i];
            if (static_cast<int>(t.lineno) > line) return run_end == line ? run_start : 0;
            if (t.end_lineno > t.lineno) {
                const int start = static_cast<int>(t.lineno) == run_end ? run_start : static_cast<int>(t.lineno);
                run_end = static_cast<int>(t.end_lineno);
                run_start = start;
            }
        }
    }
    return run_end == line ? run_start : 0;
}

void run_parser(void* arg) {
    auto* job = static_cast<ThreadJob*>(arg);
    TokenStream tokens(job->tree->source);
    try {
        Parser parser(*job->tree, tokens);
        job->tree->root = parser.parse_file();
        job->ok = true;
    } catch (const ParseFailure& failure) {
        // CPython's parser stops at once when its stack overflows: nothing more is read.
        if (failure.problem.kind == ErrorKind::Memory) {
            job->result->error = failure.problem;
            return;
        }
        // The rest of the text may hold a tokenizer error that CPython reports instead.
        if (!failure.from_tokenizer && !failure.unexpected_indent) tokens.drain();
        job->result->error = parsing::arbitrate(failure, tokens.status());
        SyntaxProblem& error = job->result->error;
        if (!failure.from_tokenizer && error.lineno == failure.problem.lineno && error.col == failure.problem.col &&
            error.message == failure.problem.message && (failure.reach_line == 0 || failure.reach_line <= error.lineno))
            error.columns_from_line = string_buffer_line(job->tree->source, error.lineno);
    }
}

// The parse counts columns in bytes; CPython reports characters, counting
// those among the first offset bytes of the error's first line (its offsets
// count from 1, a cut-off character counting whole). Both columns are taken
// on that line, as CPython takes them.
void to_character_columns(SyntaxProblem& problem, std::string_view source) {
    if (problem.lineno < 1 || problem.columns_in_bytes) return;
    const int first = problem.columns_from_line > 0 ? problem.columns_from_line : problem.lineno;
    std::size_t begin = 0;
    for (int line = 1; line < first; ++line) {
        const std::size_t newline = source.find('\n', begin);
        if (newline == std::string_view::npos) return;
        begin = newline + 1;
    }
    std::size_t end = begin;
    for (int line = first; line <= problem.lineno && end != std::string_view::npos; ++line)
        end = source.find('\n', line == first ? begin : end + 1);
    const std::string_view line = source.substr(begin, end == std::string_view::npos ? end : end - begin);
    auto characters = [&](int col) {
        const std::size_t offset = static_cast<std::size_t>(col) + 1;
        const std::string_view head = line.substr(0, std::min(offset, line.size()));
        if (std::none_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return col;
        int count = 0;
        for (char c : head) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return count - 1 + static_cast<int>(offset - head.size());
    };
    if (problem.col >= 0) problem.col = characters(problem.col);
    if (problem.end_col >= 0) problem.end_col = characters(problem.end_col);
    // Over several lines, the first line (without its line end, as CPython has
    // it once its tokenizer is past it) bounds the end column.
    if (problem.end_lineno > problem.lineno) {
        int line_characters = 0;
        for (char c : line) line_characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (problem.end_col >= 0) problem.end_col = std::min(problem.end_col, line_characters);
        problem.col = std::min(problem.col, line_characters);
    }
}

bool parse_on_big_stack(ThreadJob& job) {
    if (!run_on_big_stack(run_parser, &job)) run_parser(&job);
    return job.ok;
}

// Whether the tree is deeper than limit. A tree cannot be deeper than it has
// nodes, and every node takes at least sizeof(Node) of the arena, so
// statements whose parse used little of it are not looked into.
bool deeper_than(const Node* root, int limit) {
    struct Entry {
        const Node* node;
        std::size_t depth;
    };
    std::vector<Entry> stack;
    stack.push_back({root, 1});
    const auto max_depth = static_cast<std::size_t>(limit);
    while (!stack.empty()) {
        auto [n, d] = stack.back();
        stack.pop_back();
        if (d > max_depth) return true;
        if (n->size_hint != 0 && d - 1 + n->size_hint / sizeof(Node) <= max_depth) continue;
        const KindLayout layout = kKindLayouts[static_cast<std::size_t>(n->kind)];
        for (unsigned mask = layout.node_mask; mask; mask &= mask - 1)
            if (const Node* c = n->slot(__builtin_ctz(mask)).node) stack.push_back({c, d + 1});
        for (unsigned mask = layout.list_mask; mask; mask &= mask - 1) {
            const NodeList* l = n->slot(__builtin_ctz(mask)).list;
            if (!l) continue;
            const Slot* items = l->items();
            for (std::uint32_t k = 0; k < l->size; ++k)
                if (items[k].node) stack.push_back({items[k].node, d + 1});
        }
    }
    return false;
}

}  // namespace

ParseResult parse_module_text(std::string text) {
    ParseResult result;
    if (text.find('\0') != std::string::npos) {
        result.error.kind = ErrorKind::Syntax;
        result.error.lineno = 0;
        result.error.col = -1;  // CPython gives no place
        result.error.message = "source code string cannot contain null bytes";
        return result;
    }
    if (!text.empty() && text.back() != '\n') text += '\n';
    auto tree = std::make_unique<Tree>();
    tree->source = std::move(text);
    // Code needs two to five tree bytes per source byte; blocks sized from the source keep
    // the unused tail of the last block small.
    std::size_t n = tree->source.size();
    tree->arena.set_block_sizes(std::max<std::size_t>(4096, n * 2), std::clamp<std::size_t>(n / 2, 4096, 65536));
    ThreadJob job{tree.get(), &result};
    if (!parse_on_big_stack(job)) {
        to_character_columns(result.error, tree->source);
        return result;
    }
    if (deeper_than(tree->root, parsing::kMaxTreeDepth)) {
        result.error.kind = ErrorKind::Recursion;
        result.error.lineno = 0;
        result.error.message = "maximum recursion depth exceeded during ast construction";
        return result;
    }
    tree->side.shrink_to_fit();
    result.tree = std::move(tree);
    return result;
}

namespace {

// The encoding a coding declaration in `line` names, as CPython normalizes
// it ("utf-8", "iso-8859-1" or the name as written); empty without one.
// `only_comment` tells whether the line holds nothing but blanks and a comment.
std::string declared_coding(std::string_view line, bool& only_comment) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\f'; };
    only_comment = true;
    for (char c : line) {
        if (c == '#' || c == '\n' || c == '\r') break;
        if (!blank(c)) {
            only_comment = false;
            break;
        }
    }
    // The declaration must be in a comment that is the line's only content; CPython
    // looks no closer than seven characters from the line's end.
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(line.size()) - 6;
    std::ptrdiff_t i = 0;
    for (; i < last; ++i) {
        if (line[i] == '#') break;
        if (!blank(line[i])) return {};
    }
    for (; i < last; ++i) {
        if (line.substr(static_cast<std::size_t>(i), 6) != "coding") continue;
        std::size_t t = static_cast<std::size_t>(i) + 6;
        if (line[t] != ':' && line[t] != '=') continue;
        do ++t;
        while (t < line.size() && (line[t] == ' ' || line[t] == '\t'));
        const std::size_t begin = t;
        while (t < line.size() && (std::isalnum(static_cast<unsigned char>(line[t])) || line[t] == '-' ||
                                   line[t] == '_' || line[t] == '.'))
            ++t;
        if (t == begin) continue;
        const std::string name(line.substr(begin, t - begin));
        // Only the first twelve characters are compared, lower-cased, '_' read as '-'.
        std::string folded;
        for (std::size_t k = 0; k < name.size() && k < 12; ++k)
            folded += name[k] == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(name[k])));
        if (folded == "utf-8" || folded.starts_with("utf-8-")) return "utf-8";
        for (std::string_view latin : {"latin-1", "iso-8859-1", "iso-latin-1"})
            if (folded == latin || folded.starts_with(std::string(latin) + "-")) return "iso-8859-1";
        return name;
    }
    return {};
}

// After a byte-order mark, CPython refuses a coding declaration (on the first
// line, or on the second after a line of only a comment) that names anything but UTF-8.
std::string coding_other_than_bom(std::string_view bytes) {
    if (bytes.substr(0, 3) != "\xEF\xBB\xBF") return {};
    bytes.remove_prefix(3);
    const std::size_t end = bytes.find('\n');
    const std::string_view first = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
    bool only_comment = false;
    std::string name = declared_coding(first, only_comment);
    if (name.empty() && only_comment && end != std::string_view::npos) {
        const std::string_view rest = bytes.substr(end + 1);
        const std::size_t second_end = rest.find('\n');
        name = declared_coding(rest.substr(0, second_end == std::string_view::npos ? rest.size() : second_end + 1),
                               only_comment);
    }
    return name == "utf-8" ? std::string() : name;
}

template <typename Bytes>
ParseResult decode_and_parse(Bytes&& bytes) {
    if (const std::string coding = coding_other_than_bom(bytes); !coding.empty()) {
        ParseResult result;
        result.error.kind = ErrorKind::Syntax;
        result.error.lineno = 0;
        result.error.col = -2;  // CPython's offset is -1 here
        result.error.message = "encoding problem: " + coding + " with BOM";
        return result;
    }
    std::string text;
    try {
        text = decode_source(std::forward<Bytes>(bytes));
    } catch (const Failure& failure) {
        ParseResult result;
        result.error.kind = ErrorKind::Decode;
        result.error.lineno = 0;
        result.error.message = failure.what();
        return result;
    }
    return parse_module_text(std::move(text));
}

}  // namespace

ParseResult parse_module_bytes(std::string_view bytes) { return decode_and_parse(bytes); }
ParseResult parse_module_bytes(std::string&& bytes) { return decode_and_parse(std::move(bytes)); }

std::unique_ptr<Tree> parse_module_or_throw(std::string_view bytes, std::string_view file_name) {
    ParseResult result = parse_module_bytes(bytes);
    if (result.ok()) return std::move(result.tree);
    throw_syntax_problem(result.error, file_name);
}

void throw_syntax_problem(const SyntaxProblem& e, std::string_view file_name) {
    std::string where = " (" + std::string(file_name) + ", line " + std::to_string(e.lineno) + ")";
    switch (e.kind) {
        case ErrorKind::Decode: throw Failure(FailureKind::UndecodableText, e.message);
        case ErrorKind::Indentation: throw Failure(FailureKind::PythonIndentation, e.message + where);
        case ErrorKind::Tab: throw Failure(FailureKind::PythonTab, e.message + where);
        default: throw Failure(FailureKind::PythonSyntax, e.message + where);
    }
}

}  // namespace vantel::python
