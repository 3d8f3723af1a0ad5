/*
 * Finds the docstring of a definition node and applies Python's whitespace rules to it.
 * get_docstring asks raw_docstring for the stored string, then either copies it or passes it to
 * clean_docstring, which expands tabs, splits the result into lines, measures their indentation
 * and joins them again. Text is UTF-8 throughout, so widths and margins count code points, not
 * bytes. Nothing is kept between calls, and the stripping and splitting functions return views
 * into the text they are given, so that text must outlive the result.
 */
#include "python_frontend/docstring.h"

#include <vector>

#include "python_frontend/generated/syntax_nodes.h"
#include "python_frontend/source_text.h"

namespace vantel::python {

bool is_python_space(char32_t cp) {
    switch (cp) {
        case ' ': case '\t': case '\n': case '\r': case 0x0B: case 0x0C: case 0x1C: case 0x1D: case 0x1E:
        case 0x1F: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
        case 0x3000:
            return true;
        default:
            // U+2000 to U+200A are all spaces; the zero-width space U+200B, just past the range,
            // does not count as one.
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view strip_python_space(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        std::size_t i = begin;
        if (!is_python_space(next_code_point(text, i))) break;
        begin = i;
    }
    while (end > begin) {
        // Steps back from the last byte over UTF-8 continuation bytes to where the character
        // begins. U+3000 is E3 80 80, so start moves back two bytes before decoding.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t i = start;
        if (!is_python_space(next_code_point(text, i))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string expand_tabs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t column = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t cp = next_code_point(text, i);
        if (cp == '\t') {
            // A tab adds at least one space: 5 at column 3, but a full 8 at column 8.
            std::size_t spaces = 8 - column % 8;
            out.append(spaces, ' ');
            column += spaces;
        } else {
            out.append(text.substr(start, i - start));
            column = (cp == '\n' || cp == '\r') ? 0 : column + 1;
        }
    }
    return out;
}

std::optional<std::string_view> raw_docstring(const Tree& tree, const Node* node) {
    if (!node) return std::nullopt;
    const NodeList* body;
    switch (node->kind) {
        case NodeKind::Module: body = ast::Module(node).body_list(); break;
        // Async functions are read through the FunctionDef accessor, which relies on both kinds
        // keeping their body in the same slot.
        case NodeKind::FunctionDef: case NodeKind::AsyncFunctionDef: body = ast::FunctionDef(node).body_list(); break;
        case NodeKind::ClassDef: body = ast::ClassDef(node).body_list(); break;
        default: return std::nullopt;
    }
    if (list_size(body) == 0) return std::nullopt;
    const Node* first = list_node(body, 0);
    if (first->kind != NodeKind::Expr) return std::nullopt;
    const Node* value = ast::Expr(first).value();
    if (value->kind != NodeKind::Constant || value->const_tag != ConstTag::Str) return std::nullopt;
    return tree.text(ast::Constant(value).value().text);
}

std::optional<std::string> get_docstring(const Tree& tree, const Node* node, bool clean) {
    auto raw = raw_docstring(tree, node);
    if (!raw) return std::nullopt;
    return clean ? clean_docstring(*raw) : std::string(*raw);
}

namespace {

std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

// The suffix of s after its first n code points.
std::string_view drop_code_points(std::string_view s, std::size_t n) {
    // Running out of text early gives an empty view, so a blank line shorter than the margin
    // becomes empty.
    std::size_t i = 0;
    while (n > 0 && i < s.size()) {
        next_code_point(s, i);
        --n;
    }
    return s.substr(i);
}

std::string_view lstrip(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t at = i;
        if (!is_python_space(next_code_point(s, i))) return s.substr(at);
    }
    return s.substr(s.size());
}

}  // namespace

std::string clean_docstring(std::string_view text) {
    // Tabs go first, because the margin is measured in columns. The lines below are views into
    // this string, so it must stay unchanged until they are joined.
    std::string expanded = expand_tabs(text);
    std::vector<std::string_view> lines;
    std::string_view rest = expanded;
    for (;;) {
        std::size_t nl = rest.find('\n');
        // With no newline left, this takes the whole rest, so lines[0] exists even for empty text.
        lines.push_back(rest.substr(0, nl));
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    std::size_t margin = SIZE_MAX;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Whitespace-only lines have no content and do not affect the margin. Later lines indented
        // by 4 and 6 give a margin of 4, and the second keeps 2 spaces.
        std::size_t content = code_points(lstrip(lines[i]));
        if (content) {
            std::size_t indent = code_points(lines[i]) - content;
            if (indent < margin) margin = indent;
        }
    }
    lines[0] = lstrip(lines[0]);
    // SIZE_MAX means no later line has content; such lines then keep their spaces and are not
    // dropped as empty below.
    if (margin != SIZE_MAX)
        for (std::size_t i = 1; i < lines.size(); ++i) lines[i] = drop_code_points(lines[i], margin);
    std::size_t begin = 0, end = lines.size();
    while (end > begin && lines[end - 1].empty()) --end;
    while (begin < end && lines[begin].empty()) ++begin;
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin) out += '\n';
        out.append(lines[i]);
    }
    return out;
}

std::vector<std::string_view> python_splitlines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        const char32_t cp = next_code_point(text, i);
        const bool boundary = cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x1C || cp == 0x1D ||
                              cp == 0x1E || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
        if (!boundary) continue;
        lines.push_back(text.substr(start, at - start));
        // "\r\n" is one boundary; without this skip it would yield an extra empty line.
        if (cp == '\r' && i < text.size() && text[i] == '\n') ++i;
        start = i;
    }
    // Text ending in a boundary gets no final empty line: "a\r\nb\n" gives "a" and "b".
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

}  // namespace vantel::python
