// The index cache loader on a cache file of arbitrary bytes: it loads or is
// refused (a cold build follows), never a crash. Seeded with real cache files,
// whose mutations reach deep into the loader.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "workspace/index_store.h"

namespace {

using namespace vantel;

// A fixed root, so that cache files written for it by ./fuzz seed the corpus.
const std::string& root() {
    static const std::string path = [] {
        const std::filesystem::path dir = "/tmp/vantel-fuzz-root";
        std::filesystem::create_directories(dir);
        workspace::set_cache_dir((fuzzing::work_directory() / "cache").string());
        std::filesystem::create_directories(fuzzing::work_directory() / "cache");
        return dir.string();
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = workspace::cache_path_for(root());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // The stored caller lists too, where a file this program wrote keeps them.
    auto loaded = workspace::load_index(root());
    (void)loaded;
    return 0;
}
