// `vantel lsp`: the analysis as a Language Server Protocol 3.17 server over
// standard input and output, a second front door over the same workspace
// sessions as the JSON-lines backend.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lsp/documents.h"
#include "source_models/cursor_context.h"
#include "platform/json/json_value.h"
#include "workspace/workspace_session.h"

namespace vantel::lsp {

// JSON-RPC error codes the server answers with.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kServerNotInitialized = -32002;

class Server {
public:
    // `send` writes one message to the client.
    explicit Server(std::function<void(const json::Value&)> send);
    ~Server();

    // Handles one message. Returns the process's exit status once the
    // message was `exit`: 0 after a shutdown request, 1 without one.
    std::optional<int> handle(const json::Value& message);
    // A body that is not JSON (or a frame that could not be read): a parse
    // error without an id, as JSON-RPC asks.
    void reject_unreadable(const std::string& why);

private:
    json::Value dispatch(const std::string& method, const json::Value& params, bool& failed, int& code,
                         std::string& error);
    void notify(const std::string& method, const json::Value& params);
    json::Value initialize(const json::Value& params);
    void did_open(const json::Value& params);
    void did_change(const json::Value& params);
    void did_close(const json::Value& params);
    void did_save(const json::Value& params);
    json::Value diagnostics_of(const std::string& uri);
    json::Value prepare_type_hierarchy(const json::Value& params);
    json::Value supertypes(const json::Value& params);
    json::Value subtypes(const json::Value& params);
    // The class and method around a position of a document, read as the editor holds it.
    std::optional<source_models::CursorContext> cursor_at(const json::Value& params, std::string& path);
    json::Value declaration(const json::Value& params);
    json::Value implementation(const json::Value& params);
    json::Value workspace_symbols(const json::Value& params);
    void watched_files_changed(const json::Value& params);
    json::Value code_lenses(const json::Value& params);
    json::Value prepare_call_hierarchy(const json::Value& params);
    json::Value incoming_calls(const json::Value& params);
    json::Value outgoing_calls(const json::Value& params);
    json::Value execute_command(const json::Value& params);
    void start_indexing_with_progress();
    void handle_response(const json::Value& message);
    void publish(const std::string& uri);
    void read_from_editor(const Document& document);
    void read_from_disk(const std::string& path);
    workspace::WorkspaceSession& session_for(const std::string& path);

    std::function<void(const json::Value&)> send_;
    bool initialized_ = false, shut_down_ = false;
    bool client_pulls_diagnostics_ = false;
    bool client_shows_progress_ = false;
    int next_request_id_ = 1;
    std::optional<json::Value> progress_request_;  // the id of our window/workDoneProgress/create
    std::vector<std::string> roots_;  // workspace folders, longest first
    Documents documents_;
    workspace::WorkspaceSessions sessions_;
};

// Serves the protocol on `in` and `out` until `exit` or the end of input;
// returns the exit status.
int serve_lsp(std::FILE* in, std::FILE* out);

}  // namespace vantel::lsp
