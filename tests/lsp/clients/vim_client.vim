" Drives `vantel lsp` from Vim's own LSP channel mode, headless (vim -es):
" opens shapes.py, pulls diagnostics, edits without saving, pulls them again,
" and walks the type hierarchy. Writes every response to $VANTEL_TEST_OUT as
" one JSON object; the test checks it.
let s:ws = $VANTEL_TEST_WS
let s:uri = 'file://' . s:ws . '/shapes.py'
let s:job = job_start([$VANTEL_EXECUTABLE, 'lsp'], {'in_mode': 'lsp', 'out_mode': 'lsp', 'err_io': 'null'})
let s:ch = job_getchannel(s:job)
let s:opts = {'timeout': 30000}
let s:doc = {'textDocument': {'uri': s:uri}}
let s:out = {}
let s:out.initialize = ch_evalexpr(s:ch, {'method': 'initialize', 'params': {'processId': getpid(),
      \ 'rootUri': v:null, 'capabilities': {'textDocument': {'diagnostic': {}, 'typeHierarchy': {}}},
      \ 'workspaceFolders': [{'uri': 'file://' . s:ws, 'name': 'ws'}]}}, s:opts)
call ch_sendexpr(s:ch, {'method': 'initialized', 'params': {}})
call ch_sendexpr(s:ch, {'method': 'textDocument/didOpen', 'params': {'textDocument': {'uri': s:uri,
      \ 'languageId': 'python', 'version': 1, 'text': join(readfile(s:ws . '/shapes.py'), "\n") . "\n"}}})
let s:out.before = ch_evalexpr(s:ch, {'method': 'textDocument/diagnostic', 'params': s:doc}, s:opts)
" Unsaved: Square implements area.
call ch_sendexpr(s:ch, {'method': 'textDocument/didChange', 'params': {'textDocument': {'uri': s:uri, 'version': 2},
      \ 'contentChanges': [{'range': {'start': {'line': 13, 'character': 8}, 'end': {'line': 13, 'character': 8}},
      \ 'text': "\n\n    def area(self):\n        return 1"}]}})
let s:out.after = ch_evalexpr(s:ch, {'method': 'textDocument/diagnostic', 'params': s:doc}, s:opts)
let s:prepared = ch_evalexpr(s:ch, {'method': 'textDocument/prepareTypeHierarchy', 'params': {'textDocument': {'uri': s:uri},
      \ 'position': {'line': 12, 'character': 6}}}, s:opts)
let s:out.prepared = s:prepared
let s:out.supertypes = ch_evalexpr(s:ch, {'method': 'typeHierarchy/supertypes', 'params': {'item': s:prepared.result[0]}}, s:opts)
" On Shape.area (line 5): who implements it, what lenses the file has, who calls it.
let s:at_area = {'textDocument': {'uri': s:uri}, 'position': {'line': 5, 'character': 8}}
let s:out.implementation = ch_evalexpr(s:ch, {'method': 'textDocument/implementation', 'params': s:at_area}, s:opts)
let s:out.lenses = ch_evalexpr(s:ch, {'method': 'textDocument/codeLens', 'params': s:doc}, s:opts)
let s:calls = ch_evalexpr(s:ch, {'method': 'textDocument/prepareCallHierarchy', 'params': {'textDocument': {'uri': s:uri},
      \ 'position': {'line': 5, 'character': 8}}}, s:opts)
let s:out.incoming = ch_evalexpr(s:ch, {'method': 'callHierarchy/incomingCalls', 'params': {'item': s:calls.result[0]}}, s:opts)
let s:out.shutdown = ch_evalexpr(s:ch, {'method': 'shutdown'}, s:opts)
call ch_sendexpr(s:ch, {'method': 'exit'})
call writefile([json_encode(s:out)], $VANTEL_TEST_OUT)
qall!
