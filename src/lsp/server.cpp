/*
 * Answers a language client over JSON-RPC: serve_lsp reads one message at a time, handle sorts it
 * into response, notification or request, and dispatch picks the handler of a request. Editor text
 * reaches the analyses through a file overlay, set or cleared by the document notifications, which
 * then invalidate the file in its session. A query turns its URI into a path, takes the session of
 * the folder holding it and shapes the result as JSON. initialize must come first, as it fills the
 * roots and client flags the rest relies on. Hierarchy items carry `data` that follow-up requests
 * read back.
 */
#include "lsp/server.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>
#include <stdexcept>

#include "call_graph/call_chain.h"
#include "hierarchy_resolution/file_catalogue.h"
#include "hierarchy_resolution/python_environment.h"
#include "platform/file_overlay.h"
#include "platform/file_reading.h"
#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "python_frontend/parser.h"
#include "hierarchy_resolution/workspace_index.h"
#include "rules/rule_catalogue.h"
#include "source_models/python_source_model.h"
#include "source_models/tree_sitter_frontend.h"
#include "source_models/language_registry.h"
#include "lsp/transport.h"
#include "workspace/class_analysis.h"
#include "workspace/navigation.h"

namespace vantel::lsp {

namespace {

// Null both for a missing member and for a value that is no object, so lookups can be chained
// without testing the type at each step.
const json::Value* member(const json::Value& object, std::string_view name) {
    return object.is_object() ? object.find(name) : nullptr;
}

// A member that should be an object; an empty one when it is missing, so
// that a request short of members is answered, never dereferenced.
const json::Value& object_member(const json::Value& object, std::string_view name) {
    // Static because a reference to it is returned and has to outlive the call. In the other case
    // the result points into `object`, which the caller must keep alive.
    static const json::Value empty = json::Object{};
    const json::Value* value = member(object, name);
    return value && value->is_object() ? *value : empty;
}

// A missing member and one of another type both come back as an empty string; callers cannot tell
// these from a member that is really empty.
std::string text_member(const json::Value& object, std::string_view name) {
    const json::Value* value = member(object, name);
    return value && value->is_string() ? value->as_string() : std::string();
}

// The document a request is about; a request without one has invalid params.
std::string document_uri(const json::Value& params) {
    // The throw below reaches handle, which answers the request with kInvalidParams and this text.
    const json::Value* uri = member(object_member(params, "textDocument"), "uri");
    if (!uri || !uri->is_string()) throw std::invalid_argument("the request has no textDocument.uri");
    return uri->as_string();
}

// A member that is missing or not of kind Int gives `otherwise`, so as_int is reached only for a
// value stored as an integer.
std::int64_t int_member(const json::Value& object, std::string_view name, std::int64_t otherwise = 0) {
    const json::Value* value = member(object, name);
    return value && value->is_integer() && value->kind() == json::Kind::Int ? value->as_int() : otherwise;
}

Position position_of(const json::Value& value) {
    return {int_member(value, "line"), int_member(value, "character")};
}

// Protocol severities: 1 error, 2 warning, 3 information, 4 hint.
int severity_number(const rules::SettingValue& severity, const std::string& rule) {
    // A word other than the three tested here ends as a hint, the mildest severity.
    const std::string_view word = rules::severity_word(rule, severity);
    return word == "error" ? 1 : word == "warning" ? 2 : word == "info" ? 3 : 4;
}

// The rules' documentation beside the executable (docs/rules.md of the
// tree it was built in, or share/vantel/rules.md of an installation), as a
// file URI; absent when there is none.
const std::optional<std::string>& rules_documentation() {
    // Looked up once, on the first call, and kept for the life of the process: documentation
    // installed later shows up only after a restart.
    static const std::optional<std::string> uri = []() -> std::optional<std::string> {
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return std::nullopt;
        // With the executable at /src/build/bin/vantel the first candidate is /src/docs/rules.md;
        // at /opt/bin/vantel the second is /opt/share/vantel/rules.md. The first that exists wins.
        for (const auto& candidate : {exe.parent_path() / "../../docs/rules.md", exe.parent_path() / "../share/vantel/rules.md"}) {
            // weakly_canonical accepts a path that does not exist, so the test for a regular file
            // is what decides whether the candidate counts.
            const auto found = std::filesystem::weakly_canonical(candidate, ec);
            if (!ec && std::filesystem::is_regular_file(found, ec)) return file_uri(found.string());
        }
        return std::nullopt;
    }();
    return uri;
}

// A diagnostic of a rule, with a link to the rule's section of the documentation.
json::Value rule_diagnostic(json::Value range, int severity, const std::string& code, const std::string& message) {
    json::Object diagnostic{{"range", std::move(range)}, {"severity", severity}, {"code", code}};
    if (const auto& docs = rules_documentation()) {
        // The anchor is the code in lower case, followed by the rule's name when the catalogue
        // knows the code: AB1 with a rule named some-name gives ab1-some-name. It has to match the
        // section anchors in the documentation.
        std::string anchor = lower_ascii(code);
        if (const auto* rule = rules::find_rule(code)) anchor += "-" + std::string(rule->name);
        diagnostic.emplace_back("codeDescription", json::Object{{"href", *docs + "#" + anchor}});
    }
    diagnostic.emplace_back("source", "vantel");
    diagnostic.emplace_back("message", message);
    return json::Value(std::move(diagnostic));
}

// A whole line, 1-based as the analysis counts; line 0 means the first.
json::Value line_range(int line) {
    const std::int64_t at = std::max(line, 1) - 1;
    return json::Object{{"start", json::Object{{"line", at}, {"character", 0}}},
                        {"end", json::Object{{"line", at + 1}, {"character", 0}}}};
}

// A class as a type-hierarchy item. Its range is its definition line; `data`
// carries what the supertypes and subtypes requests need to find it again.
json::Value type_item(const std::string& name, const std::string& file, std::int64_t line,
                      const std::vector<std::string>& bases) {
    // The bases travel with the item because supertypes hands them to the analysis again, without
    // a second look at the cursor.
    json::Array base_names;
    for (const auto& base : bases) base_names.push_back(base);
    // Kind 5 is the protocol's Class. The protocol wants selectionRange inside range, which two
    // equal ranges satisfy. The line in `data` stays 1-based, unlike those in the ranges.
    return json::Object{{"name", name},
                        {"kind", 5},
                        {"detail", file},
                        {"uri", file_uri(file)},
                        {"range", line_range(static_cast<int>(line))},
                        {"selectionRange", line_range(static_cast<int>(line))},
                        {"data", json::Object{{"name", name}, {"file", file}, {"line", line}, {"bases", std::move(base_names)}}}};
}

}  // namespace

Server::Server(std::function<void(const json::Value&)> send) : send_(std::move(send)) {}

Server::~Server() = default;

// Sent without an id, which is what tells the client that no answer is expected.
void Server::notify(const std::string& method, const json::Value& params) {
    send_(json::Object{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

// The id is null because it could not be read from the message; JSON-RPC prescribes this for parse
// errors.
void Server::reject_unreadable(const std::string& why) {
    send_(json::Object{{"jsonrpc", "2.0"},
                       {"id", nullptr},
                       {"error", json::Object{{"code", kParseError}, {"message", why}}}});
}

// Handles one message to its end, sending what it calls for through send_. A value is returned
// only for `exit` and is the process status; nullopt tells the caller to go on reading.
std::optional<int> Server::handle(const json::Value& message) {
    // A JSON-RPC batch is an array and so is turned down here as well.
    if (!message.is_object()) {
        send_(json::Object{{"jsonrpc", "2.0"},
                           {"id", nullptr},
                           {"error", json::Object{{"code", kInvalidRequest}, {"message", "a message is an object"}}}});
        return std::nullopt;
    }
    const json::Value* id = member(message, "id");
    const json::Value* method_value = member(message, "method");
    // The client's answers to our own requests carry an id but no method. They have to be picked
    // out before the next test, which would drop them.
    if (!method_value && id && (member(message, "result") || member(message, "error"))) {
        handle_response(message);
        return std::nullopt;
    }
    // Without a usable method name only a message with an id can be answered; one with neither is
    // dropped in silence.
    if (!method_value || !method_value->is_string()) {
        // A response to a request of ours (none is sent yet), or garbage with an id.
        if (id && !member(message, "result") && !member(message, "error"))
            send_(json::Object{{"jsonrpc", "2.0"},
                               {"id", *id},
                               {"error", json::Object{{"code", kInvalidRequest}, {"message", "no method"}}}});
        return std::nullopt;
    }
    const std::string& method = method_value->as_string();
    const json::Value no_params = json::Object{};
    // Params that are missing or not an object, such as an array, become an empty object, so the
    // handlers can look up members without a check of their own.
    const json::Value& params = member(message, "params") ? object_member(message, "params") : no_params;

    // Tested ahead of the state checks, so `exit` ends the server at any time: with 0 after a
    // shutdown request, with 1 otherwise.
    if (method == "exit") return shut_down_ ? 0 : 1;
    if (!id) {  // a notification: never answered
        // Before initialize there are no roots to choose a session from, so early notifications
        // are dropped, as are those after shutdown.
        if (!initialized_ || shut_down_) return std::nullopt;
        try {
            if (method == "textDocument/didOpen") did_open(params);
            else if (method == "textDocument/didChange") did_change(params);
            else if (method == "textDocument/didClose") did_close(params);
            else if (method == "textDocument/didSave") did_save(params);
            else if (method == "workspace/didChangeWatchedFiles") watched_files_changed(params);
            else if (method == "initialized") start_indexing_with_progress();
            // "initialized", "$/cancelRequest" (every request is answered before
            // the next is read), "$/setTrace" and unknown ones: nothing to do.
        } catch (const std::exception&) {
            // A notification has no answer to carry a failure; the next request sees the state.
        }
        return std::nullopt;
    }

    // Failure arrives in two ways: dispatch fills these three for an unknown method or a second
    // initialize, and handlers throw for the rest.
    bool failed = false;
    int code = 0;
    std::string error;
    json::Value result;
    // initialize alone passes before the server is initialized. After shutdown it is refused too,
    // by the next branch.
    if (method != "initialize" && !initialized_) {
        failed = true, code = kServerNotInitialized, error = "the server is not initialized";
    } else if (shut_down_) {
        failed = true, code = kInvalidRequest, error = "the server is shut down";
    } else {
        try {
            result = dispatch(method, params, failed, code, error);
        } catch (const std::exception& failure) {
            // Whatever exception a handler lets out is reported as invalid params, even when the
            // cause was a file that did not parse. The server keeps running.
            failed = true, code = kInvalidParams, error = failure.what();
        }
    }
    json::Object response{{"jsonrpc", "2.0"}, {"id", *id}};
    // A response carries either an error or a result. A handler with nothing to say returns null,
    // which is still sent as the result.
    if (failed) response.emplace_back("error", json::Object{{"code", code}, {"message", error}});
    else response.emplace_back("result", std::move(result));
    send_(json::Value(std::move(response)));
    return std::nullopt;
}

// On failure `failed`, `code` and `error` are set and the returned value is ignored; on success
// the three are left untouched.
json::Value Server::dispatch(const std::string& method, const json::Value& params, bool& failed, int& code,
                             std::string& error) {
    if (method == "initialize") {
        // A second run would append the folders to roots_ again, so only the first initialize is
        // let through.
        if (initialized_) {
            failed = true, code = kInvalidRequest, error = "initialize was already received";
            return {};
        }
        return initialize(params);
    }
    if (method == "shutdown") {
        // Only marks the state: the process goes on reading until `exit` arrives, and the flag
        // makes its status 0.
        shut_down_ = true;
        return {};
    }
    if (method == "textDocument/diagnostic") {
        // Each pull gets the complete list, worked out anew; no result id is handed out for the
        // client to refer to later.
        return json::Object{{"kind", "full"}, {"items", diagnostics_of(document_uri(params))}};
    }
    if (method == "textDocument/prepareTypeHierarchy") return prepare_type_hierarchy(params);
    if (method == "typeHierarchy/supertypes") return supertypes(params);
    if (method == "typeHierarchy/subtypes") return subtypes(params);
    if (method == "textDocument/declaration") return declaration(params);
    if (method == "textDocument/implementation") return implementation(params);
    if (method == "workspace/symbol") return workspace_symbols(params);
    if (method == "textDocument/codeLens") return code_lenses(params);
    if (method == "textDocument/prepareCallHierarchy") return prepare_call_hierarchy(params);
    if (method == "callHierarchy/incomingCalls") return incoming_calls(params);
    if (method == "callHierarchy/outgoingCalls") return outgoing_calls(params);
    if (method == "workspace/executeCommand") return execute_command(params);
    // Reached when no comparison above matched, so a new method must be entered above this line.
    failed = true, code = kMethodNotFound, error = "unknown method '" + method + "'";
    return {};
}

json::Value Server::initialize(const json::Value& params) {
    initialized_ = true;
    // Folders whose URI does not name a file path are skipped. The older rootUri is consulted only
    // when no folder gave a root.
    if (const json::Value* folders = member(params, "workspaceFolders"); folders && folders->is_array()) {
        for (const auto& folder : folders->as_array())
            if (auto path = path_of_file_uri(text_member(folder, "uri"))) roots_.push_back(normalize_path(*path));
    }
    if (roots_.empty())
        if (auto path = path_of_file_uri(text_member(params, "rootUri"))) roots_.push_back(normalize_path(*path));
    // Longest first, because session_for takes the first root that holds the path: with /w and
    // /w/lib open, /w/lib/a.py must land in /w/lib and not in /w.
    std::sort(roots_.begin(), roots_.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    const json::Value* text_document = member(params, "capabilities") ? member(object_member(params, "capabilities"), "textDocument") : nullptr;
    // The presence of the member is what counts, not its contents. When set, diagnostics are no
    // longer pushed after open, change, save and close; the client asks for them.
    client_pulls_diagnostics_ = text_document && member(*text_document, "diagnostic");
    const json::Value* window = member(params, "capabilities") ? member(object_member(params, "capabilities"), "window") : nullptr;
    const json::Value* progress = window ? member(*window, "workDoneProgress") : nullptr;
    // Progress is used only when the client states true; a missing or non-boolean member counts as
    // no.
    client_shows_progress_ = progress && progress->is_bool() && progress->as_bool();
    // What is promised here must agree with the handlers: utf-16 with the units byte_offset
    // counts, change 2 (incremental) with the ranges did_change applies, and the command name with
    // the one lens emits and execute_command accepts.
    return json::Object{
        {"capabilities",
         json::Object{{"positionEncoding", "utf-16"},
                      {"textDocumentSync",
                       json::Object{{"openClose", true}, {"change", 2}, {"save", json::Object{{"includeText", false}}}}},
                      {"typeHierarchyProvider", true},
                      {"declarationProvider", true},
                      {"implementationProvider", true},
                      {"workspaceSymbolProvider", true},
                      {"codeLensProvider", json::Object{{"resolveProvider", false}}},
                      {"callHierarchyProvider", true},
                      {"executeCommandProvider", json::Object{{"commands", json::Array{"vantel.openLocation"}}}},
                      {"diagnosticProvider",
                       json::Object{{"identifier", "vantel"}, {"interFileDependencies", true},
                                    {"workspaceDiagnostics", false}}}}},
        {"serverInfo", json::Object{{"name", "vantel"}, {"version", "0.1.0"}}}};
}

// Relies on roots_ being sorted longest first. A file outside every folder gets a session rooted
// at its own directory, so single files opened on their own are analysed too.
workspace::WorkspaceSession& Server::session_for(const std::string& path) {
    for (const auto& root : roots_)
        if (path != root && path_is_within(path, root))
            return sessions_.session(root);
    return sessions_.session(std::string(directory_part(path)));
}

// The editor's text of an open document stands in for the file, so that
// every analysis sees unsaved edits; saving or closing returns to the disk.
void Server::read_from_editor(const Document& document) {
    // The path is empty for a document whose URI names no file, such as an unsaved buffer; there
    // is nothing to overlay or invalidate then.
    if (document.path.empty()) return;
    // The overlay goes in before the invalidation, so that whatever is read again from then on is
    // the new text.
    set_file_overlay(document.path, document.text);
    session_for(document.path).invalidate_file(document.path);
}

// The counterpart of read_from_editor: the overlay is dropped first, then the session is told to
// forget what it derived from the editor's text.
void Server::read_from_disk(const std::string& path) {
    if (path.empty()) return;
    clear_file_overlay(path);
    session_for(path).invalidate_file(path);
}

void Server::did_open(const json::Value& params) {
    const json::Value& item = object_member(params, "textDocument");
    const std::string uri = text_member(item, "uri");
    auto path = path_of_file_uri(uri);
    // A document without a file path is kept as well, with an empty path, so that later changes
    // and the close find it.
    documents_.open(uri, path.value_or(std::string()), int_member(item, "version"), text_member(item, "text"));
    // The entry was stored on the line above, so find cannot return null here.
    read_from_editor(*documents_.find(uri));
    if (!client_pulls_diagnostics_) publish(uri);
}

void Server::did_change(const json::Value& params) {
    const std::string uri = text_member(object_member(params, "textDocument"), "uri");
    Document* document = documents_.find(uri);
    const json::Value* changes = member(params, "contentChanges");
    // A change to a document that was never opened has no text to apply to and is ignored.
    if (!document || !changes || !changes->is_array()) return;
    // The old version is kept when the client sends none.
    document->version = int_member(object_member(params, "textDocument"), "version", document->version);
    // Changes are applied in order, each range counting in the text the previous one left. On
    // "abc", inserting "x" at 0 and then replacing characters 1 to 2 with "y" gives "xabc" and
    // then "xybc".
    for (const auto& change : changes->as_array()) {
        const json::Value* range = member(change, "range");
        if (!range) {
            document->text = text_member(change, "text");  // the whole text
            continue;
        }
        document->text = apply_change(document->text, position_of(object_member(*range, "start")),
                                      position_of(object_member(*range, "end")), text_member(change, "text"));
    }
    // Once, after the last change: the states in between are not analysed, and the session is
    // invalidated a single time for the whole batch.
    read_from_editor(*document);
    if (!client_pulls_diagnostics_) publish(uri);
}

void Server::did_close(const json::Value& params) {
    const std::string uri = text_member(object_member(params, "textDocument"), "uri");
    // Has to run before close: the path belongs to the entry that close erases.
    if (const Document* document = documents_.find(uri)) read_from_disk(document->path);
    documents_.close(uri);
    // Pushed diagnostics stay on screen until they are replaced, so an empty list is sent to clear
    // them.
    if (!client_pulls_diagnostics_) notify("textDocument/publishDiagnostics", json::Object{{"uri", uri}, {"diagnostics", json::Array{}}});
}

void Server::did_save(const json::Value& params) {
    const std::string uri = text_member(object_member(params, "textDocument"), "uri");
    // The entry stays in documents_ with its text. The next change is applied to that text and
    // sets the overlay again.
    if (Document* document = documents_.find(uri)) {
        // The saved file is what the editor holds, as far as it has told.
        read_from_disk(document->path);
    } else if (const auto path = path_of_file_uri(uri)) {
        // A save of a file that is not among the open documents still makes its session look at
        // the disk again.
        read_from_disk(*path);
    }
    if (!client_pulls_diagnostics_) publish(uri);
}

void Server::publish(const std::string& uri) {
    json::Object params{{"uri", uri}};
    // The version lets the client tell which state of the text the results belong to. It is left
    // out for a document that is not open.
    if (const Document* document = documents_.find(uri)) params.emplace_back("version", document->version);
    params.emplace_back("diagnostics", diagnostics_of(uri));
    notify("textDocument/publishDiagnostics", json::Value(std::move(params)));
}

// The rule results of the file: of the editor's text while it is open.
json::Value Server::diagnostics_of(const std::string& uri) {
    json::Array items;
    const auto path = path_of_file_uri(uri);
    // Files in other languages, and URIs that name no file, get an empty list and no error.
    if (!path || !source_models::is_python(*path)) return items;
    const auto tree = hierarchy_resolution::cached_parse(*path);
    if (!tree) {
        // The problem the parse left, or nothing for a file that cannot be read.
        if (const auto problem = hierarchy_resolution::cached_syntax_problem(*path)) {
            const std::int64_t line = std::max(problem->lineno, 1) - 1;
            items.push_back(rule_diagnostic(
                json::Object{{"start", json::Object{{"line", line}, {"character", std::max(problem->col, 0)}}},
                             {"end", json::Object{{"line", line + 1}, {"character", 0}}}},
                1, "parse-error", std::string(python::error_kind_name(problem->kind)) + ": " + problem->message));
        }
        return items;
    }
    // The classes are handed to the callback one after another, and each one's findings are
    // appended to `items` in that order.
    workspace::analyse_file_classes(session_for(*path), *path, *tree, {nullptr, false, true},
                                    [&](workspace::FileClassResults& cls) {
                                        for (const auto& d : cls.diagnostics)
                                            items.push_back(rule_diagnostic(line_range(d.line),
                                                                            severity_number(d.severity, d.rule), d.rule,
                                                                            d.message));
                                    });
    return items;
}

// Reads and answers in one loop on one thread, so replies leave in the order of the requests and a
// slow request holds up those behind it. The return value is the process status.
int serve_lsp(std::FILE* in, std::FILE* out) {
    Server server([out](const json::Value& message) {
        const std::string bytes = frame(json::to_string(message));
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        // Output through stdio is buffered; without the flush a client could wait for a reply that
        // is still in the buffer.
        std::fflush(out);
    });
    for (;;) {
        const Frame next = read_frame(in);
        if (next.status == Frame::Status::End) return 1;  // no exit notification: as an exit without shutdown
        // A frame that cannot be used is answered with an error and skipped; only the end of the
        // input or `exit` leaves the loop.
        if (next.status == Frame::Status::BadHeader) {
            server.reject_unreadable("a message header without a usable Content-Length");
            continue;
        }
        if (next.status == Frame::Status::TooLong) {
            server.reject_unreadable("a message longer than " + std::to_string(kMaxMessageBytes) + " bytes");
            continue;
        }
        json::Value message;
        try {
            // Only the parse is guarded here; failures inside the handling of a message are dealt
            // with by handle itself.
            message = json::parse(next.body);
        } catch (const std::exception& failure) {
            server.reject_unreadable(std::string("the message is not JSON: ") + failure.what());
            continue;
        }
        if (const auto status = server.handle(message)) return *status;
    }
}

json::Value Server::prepare_type_hierarchy(const json::Value& params) {
    const auto path = path_of_file_uri(document_uri(params));
    if (!path) return nullptr;
    const Position at = position_of(object_member(params, "position"));
    const int line = static_cast<int>(at.line) + 1;
    std::optional<source_models::CursorContext> context;
    // Python files go to their own finder and other supported languages to tree-sitter, when that
    // is available. In the remaining cases the context stays empty and the answer is null.
    if (source_models::is_python(*path))
        context = source_models::find_python_cursor_context(*path, line, static_cast<int>(at.character));
    else if (source_models::is_supported(*path) && source_models::tree_sitter_available())
        context = source_models::find_cursor_context(*path, line, static_cast<int>(at.character));
    if (!context) return nullptr;
    return json::Array{type_item(context->class_name, *path, context->class_line, context->base_names)};
}

// The item's MRO after the class itself, in C3 order; classes without a
// source file (built-in, or known only at run time) are left out.
json::Value Server::supertypes(const json::Value& params) {
    const json::Value& data = object_member(object_member(params, "item"), "data");
    const std::string name = text_member(data, "name"), file = text_member(data, "file");
    std::vector<std::string> bases;
    // Read back from what type_item stored; entries that are not strings are passed over.
    if (const json::Value* list = member(data, "bases"); list && list->is_array())
        for (const auto& base : list->as_array())
            if (base.is_string()) bases.push_back(base.as_string());
    // The file only picks the session and tells the analysis which class of that name is meant; no
    // cursor is involved any more.
    auto& session = session_for(file);
    const auto analysis = workspace::analyse_class(session, name, bases, file,
                                                   static_cast<int>(int_member(data, "line")), std::nullopt);
    json::Array items;
    // Starts at 1 because entry 0 of the chain is the class itself. The whole chain is returned,
    // not just the direct bases.
    for (std::size_t i = 1; i < analysis.mro_chain.size(); ++i) {
        const auto* info = analysis.hierarchy.classes.find(analysis.mro_chain[i]);
        if (!info || info->file.empty()) continue;
        items.push_back(type_item(analysis.mro_chain[i], info->file, info->line, info->bases));
    }
    return items;
}

// The classes that name the item's class as a base, from the child index.
json::Value Server::subtypes(const json::Value& params) {
    const json::Value& data = object_member(object_member(params, "item"), "data");
    const std::string name = text_member(data, "name"), file = text_member(data, "file");
    const auto& index = session_for(file).index();
    json::Array items;
    // Passing the file keeps apart classes that share a name: children entered under exactly this
    // name and file are preferred, and those of the bare name serve only when there are none. Just
    // the direct children are listed.
    for (const auto& child : hierarchy_resolution::find_child_classes(index, name, file))
        items.push_back(type_item(child.name, child.file, child.line, child.bases.names()));
    return items;
}

namespace {

json::Value location(const std::string& file, int line) {
    return json::Object{{"uri", file_uri(file)}, {"range", line_range(line)}};
}

// The definition a class's own method overrides: the next class of its MRO
// that defines it, and where (absent for a class without a source file).
struct OverriddenDefinition {
    // Set even when `place` is absent, so that a lens can still name a built-in class it cannot
    // open.
    std::string class_name;
    std::optional<json::Value> place;
};
// Expects the analysis of the class that holds the method. For the MRO C, B, A with the method in
// all three, the answer for C is B.
std::optional<OverriddenDefinition> overridden_definition(const workspace::ClassAnalysis& analysis,
                                                          const std::string& method) {
    for (std::size_t i = 1; i < analysis.mro_chain.size(); ++i) {
        const auto* info = analysis.hierarchy.classes.find(analysis.mro_chain[i]);
        // A class the analysis has no record of cannot be asked what it defines and is passed
        // over.
        if (!info || !info->defines(method)) continue;
        OverriddenDefinition found{analysis.mro_chain[i], std::nullopt};
        if (!info->file.empty()) {
            // When the line of the method was not recorded, the place falls back to the line of
            // its class.
            const int* line = info->method_lines.find(method);
            found.place = location(info->file, line ? *line : info->line);
        }
        // The search ends at the first class that defines the method, even one without a source
        // file: the result then has no place, and no class further along is offered instead.
        return found;
    }
    return std::nullopt;
}

}  // namespace

// Fills `path` as soon as the URI names a file, before the language is looked at, so a caller may
// rely on it whenever a context is returned.
std::optional<source_models::CursorContext> Server::cursor_at(const json::Value& params, std::string& path) {
    const auto found = path_of_file_uri(document_uri(params));
    if (!found) return std::nullopt;
    path = *found;
    const Position at = position_of(object_member(params, "position"));
    const int line = static_cast<int>(at.line) + 1;
    if (source_models::is_python(path))
        return source_models::find_python_cursor_context(path, line, static_cast<int>(at.character));
    if (source_models::is_supported(path) && source_models::tree_sitter_available())
        return source_models::find_cursor_context(path, line, static_cast<int>(at.character));
    return std::nullopt;
}

// "Go to super": the definition of the method under the cursor that the
// class's own one overrides, the next in its MRO.
json::Value Server::declaration(const json::Value& params) {
    std::string path;
    const auto context = cursor_at(params, path);
    // On the class line or elsewhere outside a method there is nothing to go up from, and the
    // answer is null.
    if (!context || !context->cursor_method) return nullptr;
    const auto analysis = workspace::analyse_class(session_for(path), context->class_name, context->base_names, path,
                                                   context->class_line, context->cursor_method);
    const auto overridden = overridden_definition(analysis, *context->cursor_method);
    // A method overridden from a class without a source file also gives null, as there is no place
    // to jump to.
    if (!overridden || !overridden->place) return nullptr;
    return json::Array{*overridden->place};
}

// The definitions of the method under the cursor in the classes below its class.
json::Value Server::implementation(const json::Value& params) {
    std::string path;
    const auto context = cursor_at(params, path);
    if (!context) return nullptr;
    json::Array found;
    // The descendants are looked up by class name alone; the path serves to choose the session.
    for (const auto& entry : workspace::collect_descendant_entries(session_for(path), context->class_name)) {
        if (!context->cursor_method) {  // on the class itself: its subclasses
            found.push_back(location(entry.file, static_cast<int>(entry.line)));
            continue;
        }
        // A class that merely inherits the method has no line for it and is left out.
        if (const int* line = entry.method_lines.find(*context->cursor_method))
            found.push_back(location(entry.file, *line));
    }
    return found;
}

// Classes (from the class index) and methods (from the search) of every
// workspace folder whose own names contain the query, ignoring case.
json::Value Server::workspace_symbols(const json::Value& params) {
    // Both sides are lowered before comparing. An empty query is found in every name, so the limit
    // below is what bounds the answer then.
    const std::string query = lower_ascii(text_member(params, "query"));
    const auto matches = [&](const std::string& name) { return lower_ascii(name).find(query) != std::string::npos; };
    // The limit holds for the whole answer across all folders. Once it is reached the list so far
    // is returned, so earlier folders, and classes before methods, take precedence.
    constexpr std::size_t kEnough = 1000;  // for any picker
    json::Array symbols;
    for (const auto& root : roots_) {
        auto& session = sessions_.session(root);
        // Walks all_locations and not class_index, so a name defined in several files appears once
        // for each definition.
        for (const auto& [name, places] : session.index().all_locations) {
            if (!matches(name)) continue;
            for (const auto& place : places) {
                if (symbols.size() >= kEnough) return symbols;
                symbols.push_back(json::Object{{"name", name}, {"kind", 5},
                                               {"location", location(place.file, static_cast<int>(place.line))}});
            }
        }
        for (const auto& result : workspace::search_workspace(session, query, {})) {
            // Results are sifted again: those without a method are skipped, as classes were listed
            // above, and the method's own name has to contain the query.
            if (result.method.empty() || !matches(result.method)) continue;
            if (symbols.size() >= kEnough) return symbols;
            symbols.push_back(json::Object{{"name", result.method},
                                           {"kind", 6},
                                           {"location", location(result.file, static_cast<int>(result.line))},
                                           {"containerName", result.class_name}});
        }
    }
    return symbols;
}

// Files changed on disk behind the editor's back: each is invalidated as the
// `invalidate` request does, unless the editor holds it open.
void Server::watched_files_changed(const json::Value& params) {
    const json::Value* changes = member(params, "changes");
    if (!changes || !changes->is_array()) return;
    for (const auto& change : changes->as_array()) {
        const std::string uri = text_member(change, "uri");
        if (documents_.find(uri)) continue;
        // The kind of change is not looked at: created, changed and deleted files are all just
        // invalidated.
        if (const auto path = path_of_file_uri(uri)) session_for(*path).invalidate_file(*path);
    }
}

// After `initialized`, each folder is indexed at once, with work-done
// progress when the client shows it: the token is asked for first, and the
// indexing starts when the client has answered.
void Server::start_indexing_with_progress() {
    if (roots_.empty()) return;
    if (!client_shows_progress_) {
        // index() is called for its effect, so that the first query finds the index already there.
        // The call returns once the folder is done.
        for (const auto& root : roots_) sessions_.session(root).index();
        return;
    }
    // The counter is shared with execute_command, which keeps the ids of our requests distinct.
    const json::Value id = "vantel-" + std::to_string(next_request_id_++);
    // Remembered so that handle_response can recognise the answer, which arrives as a later
    // message; nothing is indexed until then.
    progress_request_ = id;
    send_(json::Object{{"jsonrpc", "2.0"},
                       {"id", id},
                       {"method", "window/workDoneProgress/create"},
                       {"params", json::Object{{"token", "vantel-indexing"}}}});
}

void Server::handle_response(const json::Value& message) {
    const json::Value* id = member(message, "id");
    // Ids are compared as JSON text, which keeps the number 1 and the string "1" apart. Answers to
    // window/showDocument have other ids and end here.
    if (!progress_request_ || !id || json::to_string(*id) != json::to_string(*progress_request_)) return;
    // Cleared before the work begins, so a repeated answer with the same id does not index
    // everything again.
    progress_request_.reset();
    // A client that answers with an error gets no progress messages, yet the folders are still
    // indexed. A null result counts as consent, since only its presence is tested.
    const bool granted = member(message, "result") != nullptr;
    const auto progress = [&](json::Value value) {
        if (granted)
            notify("$/progress", json::Object{{"token", "vantel-indexing"}, {"value", std::move(value)}});
    };
    progress(json::Object{{"kind", "begin"}, {"title", "Indexing"}, {"percentage", 0}, {"cancellable", false}});
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        // The share of folders finished before this one: with three folders the reports say 0, 33
        // and 66. roots_ cannot be empty here, since the request is sent only when there are
        // folders.
        progress(json::Object{{"kind", "report"},
                              {"message", roots_[i]},
                              {"percentage", static_cast<std::int64_t>(100 * i / roots_.size())}});
        // Runs inside the message loop, so requests that arrive meanwhile wait until the indexing
        // is over.
        const auto& index = sessions_.session(roots_[i]).index();
        (void)index;
    }
    progress(json::Object{{"kind", "end"}, {"message", "Indexed " + std::to_string(roots_.size()) + " folder(s)"}});
}

namespace {

// A lens whose command opens `target` (through workspace/executeCommand and
// window/showDocument, which every client of this protocol version has).
json::Value lens(int line, const std::string& title, const std::optional<json::Value>& target) {
    // Without a target the command is empty: the lens shows its title and does nothing when
    // clicked.
    json::Object command{{"title", title}, {"command", target ? "vantel.openLocation" : ""}};
    // A single location, which execute_command reads back as its first argument.
    if (target) command.emplace_back("arguments", json::Array{*target});
    return json::Object{{"range", line_range(line)}, {"command", std::move(command)}};
}

}  // namespace

// For each method a Python class of the file defines: what it overrides, how
// many classes below redefine it, and where its super() call lands. They
// are all computed up front: one analysis per class, as the decorations do.
json::Value Server::code_lenses(const json::Value& params) {
    const auto path = path_of_file_uri(document_uri(params));
    json::Array lenses;
    if (!path) return lenses;
    // The lenses of one class of the file, from its analysis.
    const auto add = [&](const std::string& name, int class_line, const workspace::ClassAnalysis& analysis) {
        // Methods are taken from the class's own record, so inherited ones get no lens here.
        const auto* own = analysis.hierarchy.classes.find(name);
        if (!own) return;
        for (const auto& method : own->methods) {
            const int* method_line = own->method_lines.find(method);
            // A method whose line was not recorded has its lenses placed on the line of the class.
            const int line = method_line ? *method_line : class_line;
            // What this one overrides is also where its super() call goes.
            if (const auto overridden = overridden_definition(analysis, method)) {
                const std::string where = overridden->class_name + "." + method;
                lenses.push_back(lens(line, "overrides " + where, overridden->place));
                // Only when the method calls super() for its own name; a call to another method of
                // the base would land elsewhere.
                if (own->calls_super_same_name(method))
                    lenses.push_back(lens(line, "super() \u2192 " + where, overridden->place));
            }
            for (const auto& record : analysis.methods) {
                // The analysis also has records of inherited methods; defined_in limits the match
                // to the class's own definition. One that nothing overrides gets no lens.
                if (record.name != method || record.defined_in != name || record.overridden_by.empty()) continue;
                const std::size_t n = record.overridden_by.size();
                lenses.push_back(lens(line, "overridden in " + std::to_string(n) + (n == 1 ? " class" : " classes"),
                                      std::nullopt));
                // One record is enough; going on could give the method a second lens with the same
                // meaning.
                break;
            }
        }
    };
    auto& session = session_for(*path);
    if (source_models::is_python(*path)) {
        std::shared_ptr<const python::Tree> tree;
        try {
            tree = hierarchy_resolution::cached_parse_or_throw(*path);
        } catch (const std::exception&) {
            return lenses;  // a file that does not parse has its diagnostic instead
        }
        // The callback gets each class with its analysis already made, where the other branch has
        // to ask for one per class.
        workspace::analyse_file_classes(session, *path, *tree, {nullptr, false, false},
                                        [&](workspace::FileClassResults& cls) { add(cls.name, cls.line, cls.analysis); });
    } else if (source_models::is_supported(*path) && source_models::tree_sitter_available()) {
        std::vector<source_models::TreeSitterClass> classes;
        try {
            classes = source_models::extract_classes_from_file(*path);
        } catch (const std::exception&) {
            return lenses;
        }
        // Shared by all classes of the file, so lookups made for one class can serve the next. It
        // lives for this request only, as files may change before the following one.
        hierarchy_resolution::LookupMemo memo;
        for (const auto& cls : classes) {
            // A class without a name cannot be found again in its own analysis.
            if (cls.class_name.empty()) continue;
            const auto analysis = workspace::analyse_class(session, cls.class_name, cls.base_names, *path,
                                                           cls.class_line, std::nullopt, nullptr, &memo);
            add(cls.class_name, cls.class_line, analysis);
        }
    }
    return lenses;
}

json::Value Server::execute_command(const json::Value& params) {
    // Both throws end up as kInvalidParams answers, by way of handle.
    if (text_member(params, "command") != "vantel.openLocation") throw std::invalid_argument("unknown command");
    const json::Value* arguments = member(params, "arguments");
    if (!arguments || !arguments->is_array() || arguments->as_array().empty())
        throw std::invalid_argument("vantel.openLocation takes a location");
    const json::Value& target = arguments->as_array()[0];
    // A request from the server to the client, sent before the executeCommand itself is answered.
    // The client's reply is not waited for: handle_response finds an id it does not know and drops
    // it.
    send_(json::Object{{"jsonrpc", "2.0"},
                       {"id", "vantel-" + std::to_string(next_request_id_++)},
                       {"method", "window/showDocument"},
                       {"params", json::Object{{"uri", text_member(target, "uri")},
                                               {"takeFocus", true},
                                               {"selection", object_member(target, "range")}}}});
    return nullptr;
}

namespace {

// A method (with its class) or a module-level function as a call-hierarchy
// item; `data` says which, for the incoming and outgoing calls.
json::Value call_item(const std::optional<std::string>& class_name, const std::string& name, const std::string& file,
                      int line) {
    // Kinds 6 and 12 are the protocol's Method and Function.
    json::Object item{{"name", name}, {"kind", class_name ? 6 : 12}};
    if (class_name) item.emplace_back("detail", *class_name);
    item.emplace_back("uri", file_uri(file));
    item.emplace_back("range", line_range(line));
    item.emplace_back("selectionRange", line_range(line));
    // `class` is null for a module-level function. Both follow-up requests test whether it is a
    // string to tell the two sorts of item apart.
    item.emplace_back("data", json::Object{{"class", class_name ? json::Value(*class_name) : json::Value()},
                                           {"name", name}, {"file", file}, {"line", line}});
    return json::Value(std::move(item));
}

// Where a method or function of the file is defined; 0 when it is not found.
int definition_line(const std::string& file, const std::optional<std::string>& class_name, const std::string& name) {
    // Zero can stand for "not found" because real lines count from 1. A file that cannot be parsed
    // gives the same answer, so callers need only one fallback.
    try {
        const auto tree = hierarchy_resolution::cached_parse_or_throw(file);
        const python::Node* node = class_name ? call_graph::find_class_and_method(*tree, *class_name, name)
                                              : call_graph::find_function_node(*tree, name);
        return node ? static_cast<int>(node->lineno) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

json::Value Server::prepare_call_hierarchy(const json::Value& params) {
    const auto path = path_of_file_uri(document_uri(params));
    if (!path || !source_models::is_python(*path)) return nullptr;
    const int line = static_cast<int>(position_of(object_member(params, "position")).line) + 1;
    // A file that does not parse throws here, and the client gets an error and not an empty
    // answer.
    const auto tree = hierarchy_resolution::cached_parse_or_throw(*path);
    // Methods are tried first. A cursor in a class but outside its methods fails the second
    // condition and goes on to the module-level functions.
    if (const auto context = source_models::cursor_context_in(*tree, line); context && context->cursor_method) {
        const int def = definition_line(*path, context->class_name, *context->cursor_method);
        // Prefers the line of the definition, as the cursor may be deep in the body; the cursor's
        // line is used when the definition is not found.
        return json::Array{call_item(context->class_name, *context->cursor_method, *path, def ? def : line)};
    }
    if (const auto function = source_models::module_function_in(*tree, line))
        return json::Array{call_item(std::nullopt, function->name, *path, function->line)};
    return nullptr;
}

// The call sites of the item, from the caller index, grouped by the method
// or function that holds them.
json::Value Server::incoming_calls(const json::Value& params) {
    const json::Value& data = object_member(object_member(params, "item"), "data");
    const json::Value* class_value = member(data, "class");
    const std::optional<std::string> class_name =
        class_value && class_value->is_string() ? std::optional<std::string>(class_value->as_string()) : std::nullopt;
    auto& session = session_for(text_member(data, "file"));
    session.index();  // the caller index is filled with the class index
    const auto callers = session.callers().get_callers(class_name, text_member(data, "name"));
    // `order` keeps the callers in the sequence they were first met; the map alone would sort them
    // by file name.
    std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> order;
    std::map<std::tuple<std::string, std::optional<std::string>, std::string>, json::Array> ranges;
    for (const auto& entry : callers) {
        auto key = std::make_tuple(entry.file, entry.caller_class, entry.caller_method);
        // The test has to come before the next line, since ranges[key] creates the entry it looks
        // for.
        if (!ranges.count(key)) order.push_back(key);
        ranges[key].push_back(line_range(static_cast<int>(entry.line)));
    }
    json::Array calls;
    for (const auto& key : order) {
        const auto& [file, caller_class, caller] = key;
        // An empty caller name means the call stands outside any function; it needs a label, as
        // the item must have a name.
        const std::string name = caller.empty() ? "<module>" : caller;
        int line = caller.empty() ? 0 : definition_line(file, caller_class, caller);
        // Without a definition line the item points at its first call site. The range there is
        // 0-based, so 41 turns back into 42 for call_item.
        if (line == 0) line = static_cast<int>(ranges[key].front().find("start")->find("line")->as_int()) + 1;
        calls.push_back(json::Object{{"from", call_item(caller_class, name, file, line)}, {"fromRanges", ranges[key]}});
    }
    return calls;
}

// What the item calls, one level of the call chain, grouped by the
// definition each call resolves to; calls that resolve to nothing are left out.
json::Value Server::outgoing_calls(const json::Value& params) {
    const json::Value& data = object_member(object_member(params, "item"), "data");
    const json::Value* class_value = member(data, "class");
    const std::string file = text_member(data, "file"), name = text_member(data, "name");
    auto& session = session_for(file);
    std::vector<call_graph::CallChainNode> chain;
    if (class_value && class_value->is_string()) {
        const std::string class_name = class_value->as_string();
        std::vector<std::string> bases;
        // The item's data holds no bases, so they are read again from the class around the
        // method's definition. When none are found the analysis starts with an empty list.
        if (const auto tree = hierarchy_resolution::cached_parse_or_throw(file))
            if (const auto context = source_models::cursor_context_in(*tree, definition_line(file, class_name, name)))
                bases = context->base_names;
        const auto analysis = workspace::analyse_class(session, class_name, bases, file, std::nullopt, std::nullopt);
        // The depth of 1 limits the chain to calls made directly in the body; the client asks
        // again for each item it unfolds.
        chain = call_graph::build_call_chain(file, class_name, name, analysis.mro_chain, analysis.hierarchy.classes,
                                             session.index(), session.root(), 1);
    } else {
        chain = call_graph::build_function_call_chain(file, name, session.index(), session.root(), 1);
    }
    std::vector<std::string> order;
    std::map<std::string, std::pair<json::Value, json::Array>> calls_to;
    for (const auto& node : chain) {
        if (!node.resolved_file || !node.resolved_line) continue;
        // Calls to one definition share a key such as /w/a.py:12:run, so three calls of it give
        // one item with three ranges.
        const std::string key = *node.resolved_file + ":" + std::to_string(*node.resolved_line) + ":" + node.name;
        // Counted before calls_to[key] is touched, as that would create the entry. The item is
        // built once, from the first call met.
        if (!calls_to.count(key)) {
            order.push_back(key);
            calls_to[key].first = call_item(node.resolved_class, node.name, *node.resolved_file,
                                            static_cast<int>(*node.resolved_line));
        }
        // These ranges are lines in the calling file, not in the one the item points to, as the
        // protocol asks of fromRanges.
        calls_to[key].second.push_back(line_range(node.line));
    }
    json::Array calls;
    for (const auto& key : order)
        calls.push_back(json::Object{{"to", calls_to[key].first}, {"fromRanges", calls_to[key].second}});
    return calls;
}

}  // namespace vantel::lsp
