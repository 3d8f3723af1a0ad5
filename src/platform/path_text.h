// Lexical path operations on path texts, with the POSIX meaning Python's
// os.path gives them: nothing here touches the file system except the
// current directory read by absolute_path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantel {

// Collapses repeated separators, drops "." segments, removes a segment
// together with a following "..", drops a trailing separator. "" becomes ".".
std::string normalize_path(std::string_view path);

// The path made absolute against the current directory, normalised.
std::string absolute_path(std::string_view path);

// `path` relative to `start` (both made absolute first); ".." steps lead out.
std::string relative_path(std::string_view path, std::string_view start);

// The directory part: everything before the last separator ("" when none).
std::string_view directory_part(std::string_view path);
// The last component.
std::string_view file_name_part(std::string_view path);
// Joins with one separator (an absolute `tail` replaces `head`).
std::string join_path(std::string_view head, std::string_view tail);

std::vector<std::string_view> split_path(std::string_view path, char separator = '/');

// Whether `path` is `dir` or lies below it, by their texts (both normalised).
bool path_is_within(std::string_view path, std::string_view dir);

// A path as the path part of a URI: every byte but unreserved characters
// and '/' percent-encoded.
std::string uri_escape_path(std::string_view path);
// "file://" and the escaped absolute path.
std::string file_uri(std::string_view absolute_path);
// The path of a "file://" URI (an empty or "localhost" authority), decoded;
// absent for any other URI.
std::optional<std::string> path_of_file_uri(std::string_view uri);

}  // namespace vantel
