# The tree-sitter runtime and the nine grammars, compiled from the sources that
# scripts/fetch-grammars.sh unpacked into third_party/npm/. Included before the
# project's warning and sanitizer options are set: this is third-party C, built
# optimised, without debug info and without warnings, in every configuration
# (so the sanitizer build does not slow down parsing or recompile ~120 MB of
# generated tables). Sources are listed explicitly; Ninja recompiles a grammar
# only when its own files change, and nothing here generates or rewrites them.

set(VANTEL_NPM_DIR ${CMAKE_SOURCE_DIR}/third_party/npm)
set(VANTEL_TS_RUNTIME_DIR ${VANTEL_NPM_DIR}/tree-sitter/vendor/tree-sitter/lib)

if(NOT EXISTS ${VANTEL_TS_RUNTIME_DIR}/src/lib.c)
  message(FATAL_ERROR
    "tree-sitter sources are missing under ${VANTEL_NPM_DIR}: run ./scripts/setup.sh, "
    "or configure with -DVANTEL_WITH_TREE_SITTER=OFF for a build without the tree-sitter front end")
endif()

set(VANTEL_THIRD_PARTY_C_OPTIONS -O2 -g0 -w)

add_library(vantel_ts_runtime STATIC ${VANTEL_TS_RUNTIME_DIR}/src/lib.c)
target_include_directories(vantel_ts_runtime
  PUBLIC ${VANTEL_TS_RUNTIME_DIR}/include
  PRIVATE ${VANTEL_TS_RUNTIME_DIR}/src)
target_compile_definitions(vantel_ts_runtime PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
target_compile_options(vantel_ts_runtime PRIVATE ${VANTEL_THIRD_PARTY_C_OPTIONS})
set_target_properties(vantel_ts_runtime PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)

# language id, grammar source directory (holding parser.c and maybe scanner.c)
set(VANTEL_TS_GRAMMARS
  java       tree-sitter-java/src
  typescript tree-sitter-typescript/typescript/src
  javascript tree-sitter-javascript/src
  cpp        tree-sitter-cpp/src
  go         tree-sitter-go/src
  kotlin     tree-sitter-kotlin/src
  csharp     tree-sitter-c-sharp/src
  ruby       tree-sitter-ruby/src
  scala      tree-sitter-scala/src)

set(VANTEL_TS_GRAMMAR_TARGETS)
list(LENGTH VANTEL_TS_GRAMMARS _count)
math(EXPR _last "${_count} - 1")
foreach(_i RANGE 0 ${_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET VANTEL_TS_GRAMMARS ${_i} _lang)
  list(GET VANTEL_TS_GRAMMARS ${_j} _dir)
  set(_src ${VANTEL_NPM_DIR}/${_dir})
  if(NOT EXISTS ${_src}/parser.c)
    message(FATAL_ERROR "grammar sources for ${_lang} are missing: ${_src}/parser.c (run ./scripts/setup.sh)")
  endif()
  set(_files ${_src}/parser.c)
  if(EXISTS ${_src}/scanner.c)
    list(APPEND _files ${_src}/scanner.c)
  endif()
  add_library(vantel_ts_grammar_${_lang} STATIC ${_files})
  target_include_directories(vantel_ts_grammar_${_lang} PRIVATE ${_src})
  target_compile_options(vantel_ts_grammar_${_lang} PRIVATE ${VANTEL_THIRD_PARTY_C_OPTIONS})
  set_target_properties(vantel_ts_grammar_${_lang} PROPERTIES C_STANDARD 11)
  list(APPEND VANTEL_TS_GRAMMAR_TARGETS vantel_ts_grammar_${_lang})
endforeach()

# One target for everything tree-sitter: the runtime plus every grammar.
add_library(vantel_tree_sitter INTERFACE)
target_link_libraries(vantel_tree_sitter INTERFACE vantel_ts_runtime ${VANTEL_TS_GRAMMAR_TARGETS})
