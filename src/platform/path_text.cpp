/*
 * Path texts are taken apart and rebuilt here as strings, and file URIs are made from them and
 * read back. Normalising splits a path into views of the caller's text, keeps the segments that
 * count and joins them again. Making a path absolute puts the current directory in front and then
 * normalises, and the relative form compares two such absolute results segment by segment. No
 * state is kept between calls, but the views handed out live only as long as the text they were
 * cut from.
 */
#include "platform/path_text.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace vantel {

// Empty parts are kept: "/a//b" gives "", "a", "", "b", and an empty path gives one empty part.
// Callers that want only real segments drop the empty ones themselves.
std::vector<std::string_view> split_path(std::string_view path, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto end = path.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(path.substr(start));
            return parts;
        }
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
}

// The kept segments work as a stack, which ".." pops. "a/../../b" pushes a, pops it, keeps the
// second ".." because nothing is left to pop, and ends as "../b".
std::string normalize_path(std::string_view path) {
    if (path.empty()) return ".";
    // POSIX keeps exactly two leading slashes; three or more count as one.
    std::size_t leading = 0;
    while (leading < path.size() && path[leading] == '/') ++leading;
    const std::string_view prefix = leading == 0 ? "" : leading == 2 ? "//" : "/";
    std::vector<std::string_view> kept;
    for (auto part : split_path(path.substr(leading))) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." already kept leads out of the start and can't be cancelled, so "../.." stays
            // two steps.
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
                continue;
            }
            if (!prefix.empty()) continue;  // ".." at the root stays at the root
        }
        kept.push_back(part);
    }
    std::string out(prefix);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out.push_back('/');
        out.append(kept[i]);
    }
    // A relative path whose segments all cancel, such as "a/..", leaves nothing here and becomes
    // ".".
    return out.empty() ? "." : out;
}

std::string absolute_path(std::string_view path) {
    if (!path.empty() && path.front() == '/') return normalize_path(path);
    std::string cwd;
    char buffer[PATH_MAX];
    // When the current directory can't be read, the path is taken as relative to the root, so the
    // result is absolute in either case.
    if (::getcwd(buffer, sizeof buffer)) cwd = buffer;
    else cwd = "/";
    return normalize_path(join_path(cwd, path));
}

// Counts the leading segments both paths share, then writes one ".." for each remaining segment of
// the start and appends the rest of the target. From "/a/b" to "/a/c/d" one segment is shared,
// which gives "../c/d". Equal paths give ".".
std::string relative_path(std::string_view path, std::string_view start) {
    const std::string from = absolute_path(start.empty() ? "." : start);
    const std::string to = absolute_path(path);
    // These views point into from and to, which therefore have to stay alive and unchanged until
    // the result is built.
    auto from_parts = split_path(from);
    auto to_parts = split_path(to);
    // The leading slash yields an empty first part, and "/" alone yields two. Without them the
    // root has zero segments and the counts below are right.
    auto drop_empty = [](std::vector<std::string_view>& parts) {
        std::vector<std::string_view> out;
        for (auto p : parts)
            if (!p.empty()) out.push_back(p);
        parts = std::move(out);
    };
    drop_empty(from_parts);
    drop_empty(to_parts);
    std::size_t common = 0;
    while (common < from_parts.size() && common < to_parts.size() && from_parts[common] == to_parts[common]) ++common;
    std::string out;
    for (std::size_t i = common; i < from_parts.size(); ++i) out += out.empty() ? ".." : "/..";
    for (std::size_t i = common; i < to_parts.size(); ++i) {
        if (!out.empty()) out.push_back('/');
        out.append(to_parts[i]);
    }
    return out.empty() ? "." : out;
}

std::string_view directory_part(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // The slash is included at first so that "/a" gives "/" and not an empty text. For "a//b" the
    // head "a//" is then cut to "a", while a head made only of slashes is left whole.
    std::string_view head = path.substr(0, slash + 1);
    // Trailing separators go, unless the directory is the root itself.
    while (head.size() > 1 && head.back() == '/' && head.find_first_not_of('/') != std::string_view::npos)
        head.remove_suffix(1);
    return head;
}

std::string_view file_name_part(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string join_path(std::string_view head, std::string_view tail) {
    if (!tail.empty() && tail.front() == '/') return std::string(tail);
    std::string out(head);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(tail);
    return out;
}

std::string uri_escape_path(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        // A plain char may be negative for bytes from 0x80 up, and shifting that would index
        // outside kHex. The byte 0xC3 gives digits 12 and 3, written "%C3".
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

std::string file_uri(std::string_view absolute_path) { return "file://" + uri_escape_path(absolute_path); }

std::optional<std::string> path_of_file_uri(std::string_view uri) {
    constexpr std::string_view kScheme = "file://";
    if (uri.size() < kScheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != kScheme[i]) return std::nullopt;
    uri.remove_prefix(kScheme.size());
    const std::size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view authority = uri.substr(0, slash);
    if (!authority.empty() && authority != "localhost") return std::nullopt;
    uri.remove_prefix(slash);
    // The query and fragment are cut before decoding, so an escaped "%3F" or "%23" still ends up
    // as a character of the path.
    uri = uri.substr(0, uri.find_first_of("?#"));
    std::string path;
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < uri.size(); ++i) {
        // A percent sign without two hex digits after it is copied as it stands, so "%zz" or a
        // final "%4" is no error.
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            const char decoded = static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
            if (decoded == '\0') return std::nullopt;  // no path holds NUL
            path += decoded;
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return path;
}

bool path_is_within(std::string_view path, std::string_view dir) {
    if (path.substr(0, dir.size()) != dir) return false;
    // A shared prefix isn't enough: "/ab" starts with "/a" but has 'b' where a slash must follow.
    // The root is a case of its own because its slash is already part of the prefix.
    return path.size() == dir.size() || dir == "/" || path[dir.size()] == '/';
}

}  // namespace vantel
