-- Drives `vantel lsp` from Neovim's built-in client, headless: opens
-- shapes.py in a buffer, pulls diagnostics, edits the buffer without saving
-- (the client sends the change), pulls them again, and walks the type
-- hierarchy with raw requests (this Neovim has no commands for it). Writes
-- every response to $VANTEL_TEST_OUT as one JSON object.
local ws = os.getenv("VANTEL_TEST_WS")
local out = {}
local client_id = vim.lsp.start_client({
  name = "vantel",
  cmd = { os.getenv("VANTEL_EXECUTABLE"), "lsp" },
  root_dir = ws,
  flags = { debounce_text_changes = 0 },
  workspace_folders = { { uri = vim.uri_from_fname(ws), name = "ws" } },
})
vim.cmd("edit " .. ws .. "/shapes.py")
local bufnr = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(bufnr, client_id)
local client = vim.lsp.get_client_by_id(client_id)
vim.wait(20000, function() return client.initialized end, 50)
out.initialized = client.initialized and true or false
local doc = { textDocument = { uri = vim.uri_from_bufnr(bufnr) } }
local function ask(method, params)
  local response = client.request_sync(method, params, 30000, bufnr)
  return response or { error = "no response" }
end
out.before = ask("textDocument/diagnostic", doc)
vim.api.nvim_buf_set_lines(bufnr, 14, 14, false, { "", "    def area(self):", "        return 1" })
out.after = ask("textDocument/diagnostic", doc)
out.prepared = ask("textDocument/prepareTypeHierarchy",
  { textDocument = doc.textDocument, position = { line = 12, character = 6 } })
if out.prepared.result and out.prepared.result[1] then
  out.supertypes = ask("typeHierarchy/supertypes", { item = out.prepared.result[1] })
end
-- On Shape.area (line 5): who implements it, what lenses the file has, who calls it.
local at_area = { textDocument = doc.textDocument, position = { line = 5, character = 8 } }
out.implementation = ask("textDocument/implementation", at_area)
out.lenses = ask("textDocument/codeLens", doc)
local calls = ask("textDocument/prepareCallHierarchy",
  { textDocument = doc.textDocument, position = { line = 5, character = 8 } })
if calls.result and calls.result[1] then
  out.incoming = ask("callHierarchy/incomingCalls", { item = calls.result[1] })
end
local file = io.open(os.getenv("VANTEL_TEST_OUT"), "w")
file:write(vim.fn.json_encode(out))
file:close()
client.stop()
vim.wait(5000, function() return client.is_stopped() end, 50)
vim.cmd("qall!")
