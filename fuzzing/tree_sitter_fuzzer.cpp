// Class extraction of the nine tree-sitter languages on arbitrary text: the
// first byte picks the language, the rest is the file. Classes, cursor
// contexts and failures, never a crash.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "source_models/tree_sitter_cache.h"
#include "source_models/tree_sitter_frontend.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantel;
    if (size == 0) return 0;
    // Some texts make a grammar's parse run to its budget; a short one keeps
    // each input (run twice, and slower under the sanitizers) within the
    // fuzzer's timeout, so that only a parse that ignores its budget is one.
    source_models::tree_sitter_state().parse_time_budget = std::chrono::milliseconds(1000);
    static const char* const kExtensions[] = {".java", ".ts", ".tsx", ".js", ".cpp", ".go", ".kt", ".cs", ".rb", ".scala"};
    const std::string path =
        (fuzzing::work_directory() / (std::string("source") + kExtensions[data[0] % std::size(kExtensions)])).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    try {
        const auto classes = source_models::extract_classes_from_file(path);
        int line = 1;
        for (const auto& record : classes) line = record.class_line + 1;
        (void)source_models::find_cursor_context(path, line, 0);
        (void)source_models::find_cursor_context(path, 1, 4);
    } catch (...) {
        // A file the front end cannot read is a failure it reports, not a fault.
    }
    return 0;
}
