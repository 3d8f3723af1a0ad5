#include "python_frontend/docstring.h"

#include <algorithm>
#include <limits>

#include "python_frontend/source_text.h"

namespace vantel::python {

namespace {

std::u32string to_code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out.push_back(next_code_point(text, i));
    return out;
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) append_utf8(out, cp);
    return out;
}

std::size_t leading_space(std::u32string_view line) {
    std::size_t n = 0;
    while (n < line.size() && is_python_space(line[n])) ++n;
    return n;
}

// Length in bytes of the code point starting at text[i] (text is valid UTF-8).
std::size_t code_point_length(std::string_view text, std::size_t i) {
    std::size_t j = i;
    next_code_point(text, j);
    return j - i;
}

// Code point ending just before text[end].
std::size_t previous_code_point_start(std::string_view text, std::size_t end) {
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

bool is_python_space(char32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
        case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view strip_python_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_python_space(next_code_point(text, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = previous_code_point_start(text, end);
        std::size_t probe = start;
        if (!is_python_space(next_code_point(text, probe))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string expand_tabs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '\t') {
            std::size_t spaces = 8 - column % 8;
            out.append(spaces, ' ');
            column += spaces;
            ++i;
        } else if (c == '\n' || c == '\r') {
            out += c;
            column = 0;
            ++i;
        } else {
            std::size_t len = code_point_length(text, i);
            out.append(text.substr(i, len));
            i += len;
            ++column;
        }
    }
    return out;
}

std::vector<std::string_view> python_splitlines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t at = i;
        char32_t cp = next_code_point(text, i);
        bool boundary = cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x1C || cp == 0x1D ||
                        cp == 0x1E || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
        if (!boundary) continue;
        lines.push_back(text.substr(start, at - start));
        if (cp == '\r' && i < text.size() && text[i] == '\n') ++i;
        start = i;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::string clean_docstring(std::string_view text) {
    std::u32string expanded = to_code_points(expand_tabs(text));
    std::vector<std::u32string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= expanded.size(); ++i) {
        if (i == expanded.size() || expanded[i] == U'\n') {
            lines.emplace_back(expanded.substr(start, i - start));
            start = i + 1;
        }
    }
    std::size_t margin = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::size_t indent = leading_space(lines[i]);
        if (indent < lines[i].size()) margin = std::min(margin, indent);
    }
    lines[0].erase(0, leading_space(lines[0]));
    if (margin != std::numeric_limits<std::size_t>::max())
        for (std::size_t i = 1; i < lines.size(); ++i) lines[i].erase(0, std::min(margin, lines[i].size()));
    std::size_t first = 0;
    std::size_t last = lines.size();
    while (last > first && lines[last - 1].empty()) --last;
    while (first < last && lines[first].empty()) ++first;
    std::string out;
    for (std::size_t i = first; i < last; ++i) {
        if (i > first) out += '\n';
        out += to_utf8(lines[i]);
    }
    return out;
}

std::optional<std::string> get_docstring(const Tree& tree, const Node* node, bool clean) {
    if (!node) return std::nullopt;
    switch (node->kind) {
        case NodeKind::Module:
        case NodeKind::ClassDef:
        case NodeKind::FunctionDef:
        case NodeKind::AsyncFunctionDef:
            break;
        default:
            return std::nullopt;
    }
    const Slot* body = field(node, "body");
    if (!body || list_size(body->list) == 0) return std::nullopt;
    const Node* first = list_node(body->list, 0);
    if (first->kind != NodeKind::Expr) return std::nullopt;
    const Node* value = child(first, "value");
    if (value->kind != NodeKind::Constant || value->const_tag != ConstTag::Str) return std::nullopt;
    std::string_view text = tree.text(value->slot(0).text);
    if (clean) return clean_docstring(text);
    return std::string(text);
}

}  // namespace vantel::python
