// The suppression-comment reader on arbitrary lines, and on a file of them.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "rules/suppression.h"

// Runs the same bytes through both entry points of the suppression reader: each line as text, then
// the whole input as a file written to the work directory.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::string_view line : fuzzing::lines_of(text)) (void)rules::suppressed_rules_in_line(line);
    const std::string path = (fuzzing::work_directory() / "suppressed.py").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
    // The temporary stream above closed at the end of its statement, so the file is complete here.
    rules::SuppressionComments comments(path);
    // Includes a negative line and, for short inputs, lines past the end.
    for (int line = -1; line < 8; ++line) (void)comments.suppresses(line, "VTN001");
    return 0;
}
