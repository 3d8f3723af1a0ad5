#include "workspace/index_store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <signal.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <charconv>
#include <thread>
#include <unordered_map>

#include "platform/digest.h"
#include "platform/file_system.h"
#include "platform/json/json_writer.h"
#include "platform/file_reading.h"
#include "platform/mapped_file.h"

namespace vantel::workspace {

namespace {

constexpr std::string_view kAppDirName = "vantel-vscode";

// Joins with the separator of the given system; ntpath also accepts '/'.
std::string join_path(OsKind os, std::string base, std::initializer_list<std::string_view> parts) {
    const char sep = os == OsKind::Windows ? '\\' : '/';
    for (std::string_view part : parts) {
        const bool ends_with_sep = !base.empty() && (base.back() == sep || (os == OsKind::Windows && base.back() == '/'));
        if (!base.empty() && !ends_with_sep) base.push_back(sep);
        base.append(part);
    }
    return base;
}

std::optional<std::string> non_empty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

int posix_rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Digests of fixed-size blocks of a cache file, kept in its table beside it:
// whatever a load reads is checked against them first, so a file damaged
// after it was written (a flipped bit, an edit that kept its size and time)
// is refused. Blocks rather than one digest, because a warm start reads the
// file in parts, some of them long after the start and on other threads.
struct BlockDigests {
    static constexpr std::uint64_t kBlock = std::uint64_t{256} << 10;
    static constexpr std::size_t kLength = 16;  // the first bytes of SHA-256
    std::string digests;  // kLength bytes per block, in order

    // Whether every block that `range` (a part of `text`, the whole file)
    // touches has its digest. Reads the mapping under the fault guard.
    bool hold(std::string_view text, std::string_view range) const {
        const std::uint64_t blocks = (text.size() + kBlock - 1) / kBlock;
        if (digests.size() != blocks * kLength) return false;
        if (range.empty()) return true;
        const auto offset = static_cast<std::uint64_t>(range.data() - text.data());
        if (offset >= text.size() || range.size() > text.size() - offset) return false;
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        if (!context) return false;
        for (std::uint64_t block = offset / kBlock; block <= (offset + range.size() - 1) / kBlock; ++block) {
            const std::string_view bytes = text.substr(block * kBlock, kBlock);
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            bool updated = false;
            // Only the update reads the mapping: nothing that allocates or locks is cut short.
            auto update = [&] { updated = EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) == 1; };
            if (EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 || !guard_mapping_faults(update) ||
                !updated || EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length < kLength ||
                std::memcmp(digest, digests.data() + block * kLength, kLength) != 0)
                return false;
        }
        return true;
    }
};

// Digests the bytes a save writes, block by block as they go out.
class BlockDigester {
public:
    BlockDigester() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { ok_ = context_ && start(); }
    void add(std::string_view bytes) {
        while (ok_ && !bytes.empty()) {
            const std::size_t take = std::min<std::uint64_t>(bytes.size(), BlockDigests::kBlock - in_block_);
            ok_ = EVP_DigestUpdate(context_.get(), bytes.data(), take) == 1;
            in_block_ += take;
            bytes.remove_prefix(take);
            if (in_block_ == BlockDigests::kBlock) ok_ = ok_ && close_block() && start();
        }
    }
    // The digests of every block, the last one short; absent after a failure.
    std::optional<BlockDigests> finish() {
        if (ok_ && in_block_ > 0) ok_ = close_block();
        if (!ok_) return std::nullopt;
        return std::move(result_);
    }

private:
    bool start() {
        in_block_ = 0;
        return EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
    }
    bool close_block() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1 || length < BlockDigests::kLength) return false;
        result_.digests.append(reinterpret_cast<const char*>(digest), BlockDigests::kLength);
        return true;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
    bool ok_ = false;
    std::uint64_t in_block_ = 0;
    BlockDigests result_;
};

std::string path_for_real_root(const std::string& real_root, const std::string& directory) {
    const std::string digest = sha256_hex(real_root);
    if (digest.empty()) return {};
    const std::string file_name = "index-" + digest.substr(0, 16) + ".json";
    return join_path(index_store_state().platform.os, directory, {file_name});
}

std::string path_for_real_root(const std::string& real_root) { return path_for_real_root(real_root, cache_dir()); }

// The table of caller lists kept beside a cache file: "index-….lists".
std::string lists_path_for(const std::string& cache_path) {
    constexpr std::string_view kJson = ".json";
    std::string path = cache_path;
    if (path.size() >= kJson.size() && path.compare(path.size() - kJson.size(), kJson.size(), kJson) == 0)
        path.resize(path.size() - kJson.size());
    return path + ".lists";
}

// The table's bytes: a magic line, the cache file's identity, where its
// members begin, the span of its contributions object, the number of names,
// the digests of the file's blocks, then for each name the span of its
// member and the name. Numbers are in this machine's byte order: the table is read only
// where it was written, and any mismatch just means it is not used.
constexpr std::string_view kListsMagic = "vantel-lists 3\n";
// Any table this program wrote, of this version or an earlier one.
constexpr std::string_view kListsMagicPrefix = "vantel-lists ";

template <typename T>
void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
bool get(std::string_view& in, T& value) {
    if (in.size() < sizeof value) return false;
    std::memcpy(&value, in.data(), sizeof value);
    in.remove_prefix(sizeof value);
    return true;
}

// Writes all of `bytes`, going on after an interrupted write.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The table's entries after its header: each a name's member span and the
// name. Calls visit(name, offset, length) for each; false when the bytes do
// not hold whole entries (or `visit` says no).
template <typename Visit>
bool for_each_table_entry(std::string_view entries, Visit visit) {
    while (!entries.empty()) {
        std::uint64_t offset = 0, length = 0;
        std::uint32_t name_length = 0;
        if (!get(entries, offset) || !get(entries, length) || !get(entries, name_length) ||
            entries.size() < name_length || !visit(entries.substr(0, name_length), offset, length))
            return false;
        entries.remove_prefix(name_length);
    }
    return true;
}

// Temporary files are named ".index-<pid>-XXXXXX.tmp" and ".lists-<pid>-XXXXXX.tmp",
// so that a later save can tell those a killed process left behind.
std::string temporary_pattern(const std::string& dir, std::string_view kind) {
    return dir + "/." + std::string(kind) + "-" + std::to_string(::getpid()) + "-XXXXXX.tmp";
}

// Removes the temporary files of saves that can no longer finish: their
// process is gone, or (named as before the pid was kept, or a pid reused)
// they are older than any save takes.
void remove_stale_temporaries(const std::string& dir) {
    constexpr auto kOldest = std::chrono::hours(6);
    std::error_code ec;
    std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec);
    if (ec) return;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        const bool ours = (name.rfind(".index-", 0) == 0 || name.rfind(".lists-", 0) == 0) && name.size() > 11 &&
                          name.compare(name.size() - 4, 4, ".tmp") == 0;
        if (!ours) continue;
        bool stale = false;
        const std::size_t dash = name.find('-', 7);
        int pid = 0;
        const char* digits = name.data() + 7;
        if (dash != std::string::npos && std::from_chars(digits, name.data() + dash, pid).ptr == name.data() + dash &&
            pid > 0)
            stale = ::kill(pid, 0) != 0 && errno == ESRCH;
        if (!stale) {
            const auto written = entry.last_write_time(ec);
            stale = !ec && now - written > kOldest;
        }
        if (stale) std::filesystem::remove(entry.path(), ec);
    }
}

bool write_whole_file(const std::string& dir, const std::string& target, std::string_view bytes) {
    std::string pattern = temporary_pattern(dir, "lists");
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) return false;
    bool ok = write_all(fd, bytes);
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(pattern.c_str(), target.c_str()) == 0) return true;
    ::unlink(pattern.c_str());
    return false;
}

double wall_clock_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------
// Writing: one function per record, streaming into the temporary file.

// Collects the writer's output and hands it to the file in large blocks, so
// a file of tens of megabytes never sits in memory twice.
class FileSink {
public:
    explicit FileSink(int fd) : fd_(fd) { buffer_.reserve(kBlock + kBlock / 4); }
    std::string& buffer() { return buffer_; }
    // Bytes handed over so far, the buffer included: where the next byte lands.
    std::uint64_t position() const { return flushed_ + buffer_.size(); }
    void maybe_flush() {
        if (buffer_.size() >= kBlock) flush();
    }
    bool finish() {
        flush();
        return ok_;
    }
    std::optional<BlockDigests> digests() { return digester_.finish(); }

private:
    static constexpr std::size_t kBlock = 1 << 20;
    void flush() {
        ok_ = ok_ && write_all(fd_, buffer_);
        digester_.add(buffer_);
        flushed_ += buffer_.size();
        buffer_.clear();
    }
    int fd_;
    bool ok_ = true;
    std::uint64_t flushed_ = 0;
    std::string buffer_;
    BlockDigester digester_;
};

// Where the glue before "child_index", "callers" and "files" (", " and the
// key) begins in a written file.
struct MemberPlaces {
    std::uint64_t child_index = 0, callers = 0, files = 0;
};

// Where each name's member ("name": [...], perhaps after a separator) and the
// contributions object lie in a written file, and its members' places.
struct WrittenLists {
    MemberPlaces members;
    struct Span {
        std::uint32_t name;  // text id in the caller index
        std::uint64_t offset, length;
    };
    std::vector<Span> names;
    std::uint64_t contributions_offset = 0, contributions_length = 0;
    BlockDigests digests;
};

void write_strings(json::Writer& w, const std::vector<std::string>& items) {
    w.begin_array();
    for (const auto& item : items) w.string(item);
    w.end_array();
}

void write_location(json::Writer& w, const ClassLocation& loc) {
    w.begin_array();
    w.string(loc.file);
    w.integer(loc.line);
    w.end_array();
}

// A class is entered under each of its bases, each entry listing all of
// them: n bases would take n * n names in the file. A list longer than this
// is written in full in the class's first entry only; its later entries hold
// null, which the reader takes as the list last written in full for the same
// name, file and line. Shorter lists are written as they are.
constexpr std::size_t kBasesWrittenOnce = 16;

std::string child_identity(const ChildEntry& child) {
    std::string key = child.name;
    key.push_back('\0');
    key += child.file;
    key.push_back('\0');
    key += std::to_string(child.line);
    return key;
}

// The lists written in full so far, by child identity.
using WrittenBases = std::unordered_map<std::string, hierarchy_resolution::SharedBaseNames>;

void write_child_entry(json::Writer& w, const ChildEntry& child, WrittenBases& written) {
    w.begin_object();
    w.member("name", child.name);
    w.member("file", child.file);
    w.key("line");
    w.integer(child.line);
    w.key("bases");
    if (child.bases.size() <= kBasesWrittenOnce) {
        write_strings(w, child.bases);
    } else if (auto [it, first] = written.try_emplace(child_identity(child), child.bases);
               !first && it->second.shares_with(child.bases)) {
        w.null();
    } else {
        it->second = child.bases;
        write_strings(w, child.bases);
    }
    w.end_object();
}

void write_child_row(json::Writer& w, const ChildIndexRow& row, WrittenBases& written) {
    w.begin_array();
    w.string(row.parent_name);
    w.string(row.parent_file);
    w.begin_array();
    for (const auto& child : row.children) write_child_entry(w, child, written);
    w.end_array();
    w.end_array();
}

// The caller snapshot, written straight from the compact caller index.
void write_callers(json::Writer& w, const call_graph::CallerIndex& s, FileSink& sink, WrittenLists& lists) {
    const auto progress = [&] { sink.maybe_flush(); };
    const auto& separators = w.options();
    // Each text and base list is escaped once, not once per entry that names
    // it: file paths and class names repeat across hundreds of thousands of
    // entries. Escaped up front, they are shared read-only by both halves below.
    std::vector<std::string> escaped(s.texts().size());
    for (std::size_t id = 0; id < escaped.size(); ++id)
        json::append_escaped_string(escaped[id], s.texts().text(static_cast<std::uint32_t>(id)));
    std::vector<std::string> escaped_bases(s.base_list_count());
    for (std::size_t id = 0; id < escaped_bases.size(); ++id) {
        std::string& bases = escaped_bases[id];
        bases.push_back('[');
        for (auto b : s.base_list(static_cast<std::uint32_t>(id))) {
            if (bases.size() > 1) bases += separators.item_separator;
            bases += escaped[b];
        }
        bases.push_back(']');
    }
    // The member names with the writer's separators: "{\"caller_class\": ", ", \"caller_method\": ", ...
    std::string key_texts[8];
    static constexpr std::string_view kMembers[] = {"caller_class", "caller_method", "caller_class_bases", "file",
                                                    "line",         "call_type",     "call_name",          "call_target"};
    for (std::size_t i = 0; i < 8; ++i) {
        key_texts[i] = i == 0 ? "{" : std::string(separators.item_separator);
        json::append_escaped_string(key_texts[i], kMembers[i]);
        key_texts[i] += separators.key_separator;
    }
    const auto optional_text = [&](std::uint32_t id) {
        return id == call_graph::CallerIndex::kNone ? std::string_view("null") : std::string_view(escaped[id]);
    };
    // The members "name": [entries] of the names in [begin, end).
    const auto write_lists = [&](json::Writer& out_writer, std::size_t begin, std::size_t end, bool step,
                                 auto position, std::vector<WrittenLists::Span>& spans) {
        for (std::size_t n = begin; n < end; ++n) {
            const call_graph::CallerIndex::NameSlot& slot = s.name_slots()[n];
            if (slot.entries.empty()) continue;
            const std::uint64_t start = position();
            out_writer.key(s.texts().text(slot.name));
            out_writer.begin_array();
            for (const auto& c : slot.entries) {
                std::string& out = out_writer.begin_raw_value();
                out += key_texts[0];
                out += optional_text(c.caller_class);
                out += key_texts[1];
                out += escaped[c.caller_method];
                out += key_texts[2];
                out += escaped_bases[c.bases];
                out += key_texts[3];
                out += escaped[c.file];
                out += key_texts[4];
                char digits[24];
                out.append(digits, std::to_chars(digits, digits + sizeof digits, c.line).ptr);
                out += key_texts[5];
                out += escaped[c.call_type];
                out += key_texts[6];
                out += escaped[slot.name];
                out += key_texts[7];
                out += optional_text(c.call_target);
                out.push_back('}');
                if (step) progress();
            }
            out_writer.end_array();
            spans.push_back({slot.name, start, position() - start});
        }
    };
    // The second half of the names is written on another thread into blocks
    // of its own while this one writes the first half to `w`. Blocks of about
    // a megabyte, so no buffer grows by copying what it holds.
    std::size_t total = 0;
    for (const auto& slot : s.name_slots()) total += slot.entries.size();
    std::size_t split = 0;
    for (std::size_t seen = 0; split < s.name_slots().size() && seen < total / 2; ++split) seen += s.name_slots()[split].entries.size();
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<std::string> second_blocks;        // the second half, in order
    std::vector<WrittenLists::Span> second_spans;  // offsets in the second half
    std::thread second([&] {
        std::string block;
        block.reserve(kBlock + kBlock / 4);
        std::uint64_t done = 0;  // bytes in finished blocks
        json::Writer half(block, separators);
        half.begin_object();
        const auto position = [&] {
            // Between two names: the block is handed on once it is full.
            if (block.size() >= kBlock) {
                done += block.size();
                second_blocks.push_back(std::move(block));
                block = std::string();
                block.reserve(kBlock + kBlock / 4);
            }
            return done + block.size();
        };
        write_lists(half, split, s.name_slots().size(), false, position, second_spans);
        second_blocks.push_back(std::move(block));
    });
    w.begin_object();
    w.key("callers");
    w.begin_object();
    try {
        write_lists(w, 0, split, true, [&] { return sink.position(); }, lists.names);
    } catch (...) {
        second.join();
        throw;
    }
    second.join();
    // Handed over block by block, each followed by `progress`, without its
    // opening brace.
    bool first = true;
    for (std::size_t b = 0; b < second_blocks.size(); ++b) {
        std::string_view block(second_blocks[b]);
        if (b == 0) block.remove_prefix(1);
        if (block.empty()) continue;
        if (first) {
            w.raw_members(block);
            // The second half's byte 1 lands here.
            const std::uint64_t base = sink.position() - block.size();
            for (auto span : second_spans) {
                span.offset = base + span.offset - 1;
                lists.names.push_back(span);
            }
            first = false;
        } else {
            w.raw_text(block);
        }
        std::string().swap(second_blocks[b]);  // handed on: its memory goes
        progress();
    }
    w.end_object();
    w.key("contributions");
    lists.contributions_offset = sink.position();
    w.begin_object();
    std::vector<const std::string*> names;
    for (const auto& slot : s.file_slots()) {
        if (!slot.live) continue;
        names.clear();
        for (auto n : slot.names) names.push_back(&s.texts().text(n));
        std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
        w.key(s.texts().text(slot.file));
        w.begin_array();
        for (const auto* n : names) w.string(*n);
        w.end_array();
        progress();
    }
    w.end_object();
    lists.contributions_length = sink.position() - lists.contributions_offset;
    w.end_object();
}

bool write_document(int fd, const std::string& real_root, const PersistedIndex& data,
                    const call_graph::CallerIndex& callers, WrittenLists& lists) {
    FileSink sink(fd);
    json::Writer w(sink.buffer(), json::kSpacedSeparators);
    w.begin_object();
    w.member("version", INDEX_SCHEMA_VERSION);
    w.member("workspace_root", real_root);
    w.member("saved_at", wall_clock_seconds());
    w.key("index");
    w.begin_object();
    for (const auto& [name, loc] : data.index) {
        w.key(name);
        write_location(w, loc);
        sink.maybe_flush();
    }
    w.end_object();
    w.key("all_locs");
    w.begin_object();
    for (const auto& [name, locs] : data.all_locs) {
        w.key(name);
        w.begin_array();
        for (const auto& loc : locs) write_location(w, loc);
        w.end_array();
        sink.maybe_flush();
    }
    w.end_object();
    lists.members.child_index = sink.position();
    w.key("child_index");
    w.begin_array();
    WrittenBases written_bases;
    for (const auto& row : data.child_index) {
        write_child_row(w, row, written_bases);
        sink.maybe_flush();
    }
    w.end_array();
    lists.members.callers = sink.position();
    w.key("callers");
    write_callers(w, callers, sink, lists);
    lists.members.files = sink.position();
    w.key("files");
    w.begin_object();
    for (const auto& [path, time] : data.files) {
        w.key(path);
        w.number(time);
        sink.maybe_flush();
    }
    w.end_object();
    w.end_object();
    if (!sink.finish()) return false;
    auto digests = sink.digests();
    if (!digests) return false;
    lists.digests = std::move(*digests);
    return true;
}

// ---------------------------------------------------------------------------
// Reading: straight from simdjson's DOM into the records, one validating
// reader per record. Any shape mismatch rejects the whole file.

using simdjson::dom::element;
using simdjson::dom::element_type;

bool read_string(element e, std::string& out) {
    std::string_view text;
    if (e.get_string().get(text) != simdjson::SUCCESS) return false;
    out.assign(text);
    return true;
}

// JSON integers only: 3.0 is a number but not a line.
bool read_integer(element e, std::int64_t& out) {
    return e.type() == element_type::INT64 && e.get_int64().get(out) == simdjson::SUCCESS;
}

bool read_number(element e, double& out) {
    switch (e.type()) {
    case element_type::DOUBLE: out = e.get_double().value_unsafe(); return true;
    case element_type::INT64: out = static_cast<double>(e.get_int64().value_unsafe()); return true;
    case element_type::UINT64: out = static_cast<double>(e.get_uint64().value_unsafe()); return true;
    default: return false;
    }
}

// Exactly n items, copied to out.
bool read_tuple(element e, element* out, std::size_t n) {
    simdjson::dom::array array;
    if (e.get_array().get(array) != simdjson::SUCCESS) return false;
    std::size_t count = 0;
    for (element item : array) {
        if (count == n) return false;
        out[count++] = item;
    }
    return count == n;
}

template <typename T, typename ReadItem>
bool read_array(element e, std::vector<T>& out, ReadItem read_item) {
    simdjson::dom::array array;
    if (e.get_array().get(array) != simdjson::SUCCESS) return false;
    out.clear();
    out.reserve(array.size());
    for (element item : array)
        if (!read_item(item, out.emplace_back())) return false;
    return true;
}

bool read_strings(element e, std::vector<std::string>& out) { return read_array(e, out, read_string); }

// An object into an ordered map; a repeated key keeps its first position and
// its last value, as Python's json module reads it.
template <typename T, typename ReadValue>
bool read_ordered_map(element e, StoredMap<T>& out, ReadValue read_value) {
    simdjson::dom::object object;
    if (e.get_object().get(object) != simdjson::SUCCESS) return false;
    out.clear();
    out.reserve(object.size());
    std::unordered_map<std::string_view, std::size_t> positions;  // views into the parser's buffer
    positions.reserve(object.size());
    for (auto field : object) {
        const auto [it, inserted] = positions.emplace(field.key, out.size());
        if (inserted) {
            out.emplace_back(std::string(field.key), T{});
            if (!read_value(field.value, out.back().second)) return false;
        } else {
            T value{};
            if (!read_value(field.value, value)) return false;
            out[it->second].second = std::move(value);
        }
    }
    return true;
}

bool read_location(element e, ClassLocation& out) {
    element parts[2];
    return read_tuple(e, parts, 2) && read_string(parts[0], out.file) && read_integer(parts[1], out.line);
}

bool read_locations(element e, std::vector<ClassLocation>& out) { return read_array(e, out, read_location); }

// Reads the members named in `names` from an object, the last of a repeated
// key winning; false when the value is no object or a member is missing.
template <std::size_t N>
bool read_members(element e, const std::string_view (&names)[N], element (&values)[N]) {
    simdjson::dom::object object;
    if (e.get_object().get(object) != simdjson::SUCCESS) return false;
    unsigned seen = 0;
    std::size_t expected = 0;  // files written by this program list the members in order
    for (auto field : object) {
        std::size_t i = expected < N && field.key == names[expected] ? expected : N;
        for (std::size_t k = 0; i == N && k < N; ++k)
            if (field.key == names[k]) i = k;
        if (i == N) continue;
        values[i] = field.value;
        seen |= 1u << i;
        expected = i + 1;
    }
    return seen == (1u << N) - 1;
}

// The lists read in full that a later entry may refer to (see kBasesWrittenOnce).
using ReadBases = std::unordered_map<std::string, hierarchy_resolution::SharedBaseNames>;

bool read_child_entry(element e, ChildEntry& out, ReadBases& read_bases) {
    static constexpr std::string_view kNames[] = {"name", "file", "line", "bases"};
    element v[4];
    if (!read_members(e, kNames, v) || !read_string(v[0], out.name) || !read_string(v[1], out.file) ||
        !read_integer(v[2], out.line))
        return false;
    if (v[3].is_null()) {
        const auto it = read_bases.find(child_identity(out));
        if (it == read_bases.end()) return false;
        out.bases = it->second;
        return true;
    }
    std::vector<std::string> bases;
    if (!read_strings(v[3], bases)) return false;
    out.bases = std::move(bases);
    if (out.bases.size() > kBasesWrittenOnce) read_bases.insert_or_assign(child_identity(out), out.bases);
    return true;
}

bool view_string(element e, std::string_view& out) { return e.get_string().get(out) == simdjson::SUCCESS; }

bool view_optional_string(element e, std::optional<std::string_view>& out) {
    if (e.is_null()) {
        out.reset();
        return true;
    }
    return view_string(e, out.emplace());
}

bool view_strings(element e, std::vector<std::string_view>& out) {
    simdjson::dom::array array;
    if (e.get_array().get(array) != simdjson::SUCCESS) return false;
    out.clear();
    for (element item : array)
        if (!view_string(item, out.emplace_back())) return false;
    return true;
}

// The members of the snapshot's "callers" object: call name to entries.
template <typename Sink>
bool visit_name_lists(simdjson::dom::object callers, Sink& sink) {
    static constexpr std::string_view kEntryNames[] = {"caller_class", "caller_method", "caller_class_bases", "file",
                                                       "line",         "call_type",     "call_name",          "call_target"};
    std::vector<std::string_view> strings;
    for (auto field : callers) {
        if (sink.cancelled()) return false;
        simdjson::dom::array entries;
        if (field.value.get_array().get(entries) != simdjson::SUCCESS) return false;
        sink.begin_name(field.key);
        for (element entry : entries) {
            element v[8];
            std::optional<std::string_view> caller_class, call_target;
            std::string_view caller_method, file, call_type, call_name;
            std::int64_t line = 0;
            if (!read_members(entry, kEntryNames, v) || !view_optional_string(v[0], caller_class) ||
                !view_string(v[1], caller_method) || !view_strings(v[2], strings) || !view_string(v[3], file) ||
                !read_integer(v[4], line) || !view_string(v[5], call_type) || !view_string(v[6], call_name) ||
                !view_optional_string(v[7], call_target))
                return false;
            sink.add_entry(caller_class, caller_method, strings, file, line, call_type, call_name, call_target);
        }
    }
    return true;
}

template <typename Sink>
bool visit_contributions(simdjson::dom::object contributions, Sink& sink) {
    std::vector<std::string_view> strings;
    for (auto field : contributions) {
        if (!view_strings(field.value, strings)) return false;
        sink.set_contribution(field.key, strings);
    }
    return true;
}

// Walks a stored caller snapshot, checking its shape, and hands each name,
// entry and contribution to `sink` (begin_name, add_entry, set_contribution:
// the interface of call_graph::RestoredCallers). The views passed are valid
// only during the call. False on the first misshapen part.
template <typename Sink>
bool visit_snapshot(element e, Sink& sink) {
    static constexpr std::string_view kSnapshotNames[] = {"callers", "contributions"};
    element parts[2];
    simdjson::dom::object callers, contributions;
    return read_members(e, kSnapshotNames, parts) && parts[0].get_object().get(callers) == simdjson::SUCCESS &&
           parts[1].get_object().get(contributions) == simdjson::SUCCESS && visit_name_lists(callers, sink) &&
           visit_contributions(contributions, sink);
}

// Rows into unique keys: a repeated (parent name, parent file) keeps its
// first position and its last row.
bool read_child_index(element e, std::vector<ChildIndexRow>& out) {
    simdjson::dom::array rows;
    if (e.get_array().get(rows) != simdjson::SUCCESS) return false;
    out.clear();
    out.reserve(rows.size());
    std::unordered_map<std::string, std::size_t> positions;
    ReadBases read_bases;
    const auto read_entry = [&](element entry, ChildEntry& child) { return read_child_entry(entry, child, read_bases); };
    for (element row : rows) {
        element parts[3];
        ChildIndexRow parsed;
        if (!read_tuple(row, parts, 3) || !read_string(parts[0], parsed.parent_name) ||
            !read_string(parts[1], parsed.parent_file) || !read_array(parts[2], parsed.children, read_entry))
            return false;
        std::string key = parsed.parent_name;
        key.push_back('\0');
        key += parsed.parent_file;
        const auto [it, inserted] = positions.emplace(std::move(key), out.size());
        if (inserted) out.push_back(std::move(parsed));
        else out[it->second] = std::move(parsed);
    }
    return true;
}

bool is_schema_version(element e) {
    double version = 0;
    return read_number(e, version) && version == INDEX_SCHEMA_VERSION;
}

enum Member { kVersion, kRoot, kIndex, kAllLocs, kChildIndex, kCallers, kFiles, kMemberCount };
constexpr std::string_view kMemberNames[kMemberCount] = {"version",     "workspace_root", "index", "all_locs",
                                                         "child_index", "callers",        "files"};

// Where each member's value lies in the file text. A repeated member keeps
// its last value.
struct MemberSpans {
    std::string_view value[kMemberCount];
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value that starts at `begin` and is followed, up to `boundary`, only by
// blanks and at most one comma.
std::string_view value_before(const char* begin, const char* boundary, bool comma) {
    while (boundary > begin && is_json_space(boundary[-1])) --boundary;
    if (comma && boundary > begin && boundary[-1] == ',') --boundary;
    while (boundary > begin && is_json_space(boundary[-1])) --boundary;
    return {begin, static_cast<std::size_t>(boundary - begin)};
}

// Finds the members of the top-level object with simdjson's on-demand
// parser: it indexes the whole text (checking its UTF-8 and structure) but
// parses none of the values it passes over; each value is parsed on its own
// later, which checks it fully. Reads only the text and memory the parser
// has already allocated, so it may run under guard_mapping_faults.
bool find_member_spans(simdjson::ondemand::parser& parser, std::string_view text, MemberSpans& out) {
    simdjson::ondemand::document doc;
    if (parser.iterate(simdjson::padded_string_view(text.data(), text.size(), text.size() + kMappedPadding))
            .get(doc) != simdjson::SUCCESS)
        return false;
    simdjson::ondemand::object object;
    if (doc.get_object().get(object) != simdjson::SUCCESS) return false;
    int open = -1;  // the member whose value is still to be closed
    const char* open_begin = nullptr;
    for (auto item : object) {
        simdjson::ondemand::field field;
        if (std::move(item).get(field) != simdjson::SUCCESS) return false;
        const char* key_quote = field.key().raw() - 1;
        if (open >= 0) out.value[open] = value_before(open_begin, key_quote, true);
        std::string_view key;
        if (field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
        const std::string_view token = field.value().raw_json_token();
        open = -1;
        for (int m = 0; m < kMemberCount; ++m)
            if (key == kMemberNames[m]) open = m;
        open_begin = token.data();
    }
    // Nothing may follow the object: past its end there is no location.
    const char* after = nullptr;
    if (doc.current_location().get(after) == simdjson::SUCCESS) return false;
    if (open >= 0) {
        // The last value ends before the closing brace of the object.
        const char* end = text.data() + text.size();
        while (end > open_begin && is_json_space(end[-1])) --end;
        if (end == open_begin || end[-1] != '}') return false;
        out.value[open] = value_before(open_begin, end - 1, false);
    }
    for (const auto& value : out.value)
        if (value.data() == nullptr) return false;
    return true;
}

// Parses one member's value where it lies in the mapped file (a mapping is
// always followed by enough readable bytes for the parser), and reads it
// with `read`. The parser's buffers are allocated first, so the guarded
// parse itself allocates nothing.
bool parse_member(simdjson::dom::parser& parser, std::string_view value, element& e) {
    if (parser.allocate(std::max<std::size_t>(value.size(), 64)) != simdjson::SUCCESS) return false;
    bool parsed = false;
    auto parse = [&] { parsed = parser.parse(value.data(), value.size(), false).get(e) == simdjson::SUCCESS; };
    return guard_mapping_faults(parse) && parsed;
}

template <typename Read>
bool read_member(simdjson::dom::parser& parser, std::string_view value, Read read) {
    element e;
    return parse_member(parser, value, e) && read(e);
}

// Everything but the caller snapshot, which is left where it is in the file.
// Parses text copied out of the mapped file, wrapped in `open` and `close`.
bool parse_copy(simdjson::dom::parser& parser, std::string_view open, std::string_view text, std::string_view close,
                simdjson::padded_string& buffer, element& e) {
    const std::size_t size = open.size() + text.size() + close.size();
    if (buffer.size() < size) buffer = simdjson::padded_string(std::max(size, buffer.size() * 2));
    auto copy = [&] { std::memcpy(buffer.data() + open.size(), text.data(), text.size()); };
    if (!guard_mapping_faults(copy)) return false;
    std::memcpy(buffer.data(), open.data(), open.size());
    std::memcpy(buffer.data() + open.size() + text.size(), close.data(), close.size());
    return parser.parse(buffer.data(), size, false).get(e) == simdjson::SUCCESS;
}

// Reads one member other than the caller snapshot into `out`; false when it
// has the wrong shape (or, for the first two, the wrong value).
bool read_index_member(Member member, element e, const std::string& real_root, PersistedIndex& out) {
    switch (member) {
    case kVersion: return is_schema_version(e);
    case kRoot: {
        std::string_view stored_root;
        return e.get_string().get(stored_root) == simdjson::SUCCESS && stored_root == real_root;
    }
    case kIndex: return read_ordered_map(e, out.index, read_location);
    case kAllLocs: return read_ordered_map(e, out.all_locs, read_locations);
    case kChildIndex: return read_child_index(e, out.child_index);
    case kFiles: return read_ordered_map(e, out.files, read_number);
    case kCallers:
    case kMemberCount: break;
    }
    return false;
}

// Everything but the caller snapshot, which is left where it is in the file.
std::optional<PersistedIndex> read_document(const MemberSpans& spans, const std::string& real_root) {
    simdjson::dom::parser parser;
    PersistedIndex out;
    for (const Member member : {kVersion, kRoot, kIndex, kAllLocs, kChildIndex, kFiles})
        if (!read_member(parser, spans.value[member],
                         [&](element e) { return read_index_member(member, e, real_root, out); }))
            return std::nullopt;
    return out;
}

// Files this program writes hold the caller snapshot, the bulk of the text,
// between "child_index" and "files", each after a ", " and the member name.
// The two names can be searched for instead of scanning the snapshot: in
// such a file nothing before the snapshot has an object value after a key
// "callers", and nothing after "files" has one after a key "files". The rest
// is then parsed as it stands: the text before the snapshot, closed into an
// object of its own, and the "files" value. Every byte still goes through the
// JSON parser (the snapshot's when it is read) or a literal comparison; any
// other layout is left to the general way, find_member_spans.
//
// `known`, from the table written with the file, says where the three members
// are, so nothing is searched; the glue is still compared there.
std::optional<PersistedIndex> read_written_layout(std::string_view text, const std::string& real_root,
                                                  std::string_view& callers,
                                                  hierarchy_resolution::ChildIndex& child_index,
                                                  const MemberPlaces* known) {
    static constexpr std::string_view kCallersGlue = ", \"callers\": {";
    static constexpr std::string_view kFilesGlue = ", \"files\": {";
    static constexpr std::string_view kChildGlue = ", \"child_index\": [";
    const auto glue_at = [&](std::uint64_t at, std::string_view glue) {
        return at < text.size() && text.substr(at, glue.size()) == glue ? std::size_t(at) : std::string_view::npos;
    };
    std::size_t callers_at = std::string_view::npos, files_at = std::string_view::npos;
    const char* end = text.data() + text.size();
    bool closed = false;
    auto search = [&] {
        callers_at = known ? glue_at(known->callers, kCallersGlue) : text.find(kCallersGlue);
        files_at = known ? glue_at(known->files, kFilesGlue) : text.rfind(kFilesGlue);
        while (end > text.data() && is_json_space(end[-1])) --end;
        closed = end > text.data() && end[-1] == '}';
    };
    if (!guard_mapping_faults(search) || !closed || callers_at == std::string_view::npos ||
        files_at == std::string_view::npos || callers_at >= files_at)
        return std::nullopt;
    const char* callers_begin = text.data() + callers_at + kCallersGlue.size() - 1;
    const char* files_begin = text.data() + files_at + kFilesGlue.size() - 1;

    // The child index, the larger half of the text before the snapshot, is parsed
    // and read on another thread meanwhile. Its member is found as the other two;
    // both parts must parse, so together they are the same valid JSON.
    const std::string_view head_text = text.substr(0, callers_at);
    std::size_t child_at = std::string_view::npos;
    auto find_child_index = [&] {
        child_at = known && known->child_index < callers_at ? glue_at(known->child_index, kChildGlue)
                                                             : head_text.rfind(kChildGlue);
    };
    if (!guard_mapping_faults(find_child_index)) return std::nullopt;
    if (child_at == std::string_view::npos) return std::nullopt;
    PersistedIndex children;
    bool children_ok = false;
    // Joined on every way out, early returns included.
    std::jthread child_reader([&] {
        try {
            simdjson::dom::parser parser;
            simdjson::padded_string buffer;
            element e;
            children_ok = parse_copy(parser, "", head_text.substr(child_at + kChildGlue.size() - 1), "", buffer, e) &&
                          read_index_member(kChildIndex, e, real_root, children);
            if (children_ok)
                for (auto& row : children.child_index) child_index.append_row(std::move(row));
        } catch (...) {
            children_ok = false;
        }
    });

    static constexpr Member kHead[] = {kVersion, kRoot, kIndex, kAllLocs};
    static constexpr std::string_view kHeadNames[] = {kMemberNames[kVersion], kMemberNames[kRoot], kMemberNames[kIndex],
                                                      kMemberNames[kAllLocs]};
    simdjson::dom::parser parser;
    simdjson::padded_string buffer;
    element head;
    element v[4];
    simdjson::dom::object head_object;
    if (!parse_copy(parser, "", head_text.substr(0, child_at), "}", buffer, head) ||
        head.get_object().get(head_object) != simdjson::SUCCESS || !read_members(head, kHeadNames, v))
        return std::nullopt;
    for (auto field : head_object)
        if (field.key == kMemberNames[kCallers] || field.key == kMemberNames[kFiles] ||
            field.key == kMemberNames[kChildIndex])
            return std::nullopt;
    PersistedIndex out;
    for (std::size_t i = 0; i < 4; ++i)
        if (!read_index_member(kHead[i], v[i], real_root, out)) return std::nullopt;
    // A second parse invalidates `head`, so the files come last.
    if (!read_member(parser, value_before(files_begin, end - 1, false),
                     [&](element e) { return read_index_member(kFiles, e, real_root, out); }))
        return std::nullopt;
    child_reader.join();
    if (!children_ok) return std::nullopt;
    callers = value_before(callers_begin, text.data() + files_at, false);
    return out;
}

}  // namespace

PlatformEnvironment PlatformEnvironment::current() {
    PlatformEnvironment env;
#if defined(_WIN32)
    env.os = OsKind::Windows;
#elif defined(__APPLE__)
    env.os = OsKind::MacOS;
#else
    env.os = OsKind::Other;
#endif
    env.getenv = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    const OsKind os = env.os;
    const auto getenv = env.getenv;
    env.home_directory = [os, getenv]() -> std::string {
        if (os == OsKind::Windows) {
            if (auto profile = getenv("USERPROFILE")) return *profile;
            return getenv("HOMEDRIVE").value_or("") + getenv("HOMEPATH").value_or("");
        }
        if (auto home = getenv("HOME")) return *home;
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
            return entry->pw_dir;
        return "~";
    };
    return env;
}

IndexStoreState& index_store_state() {
    static IndexStoreState state{std::nullopt, PlatformEnvironment::current(), posix_rename};
    return state;
}

void set_cache_dir(const std::optional<std::string>& dir) {
    index_store_state().cache_dir_override = non_empty(dir);
}

std::string default_cache_dir(const PlatformEnvironment& platform) {
    if (auto configured = non_empty(platform.getenv("VANTEL_INDEX_CACHE_DIR"))) return *configured;
    switch (platform.os) {
    case OsKind::MacOS: return join_path(platform.os, platform.home_directory(), {"Library", "Caches", kAppDirName});
    case OsKind::Windows: {
        // Only "set" is asked of LOCALAPPDATA, unlike XDG_CACHE_HOME below.
        std::string base = platform.getenv("LOCALAPPDATA").value_or(platform.home_directory());
        return join_path(platform.os, std::move(base), {kAppDirName, "cache"});
    }
    case OsKind::Other: break;
    }
    std::string base;
    if (auto xdg = non_empty(platform.getenv("XDG_CACHE_HOME"))) base = *xdg;
    else base = join_path(platform.os, platform.home_directory(), {".cache"});
    return join_path(platform.os, std::move(base), {kAppDirName});
}

std::string default_cache_dir() { return default_cache_dir(index_store_state().platform); }

std::string cache_dir() {
    const auto& state = index_store_state();
    return state.cache_dir_override ? *state.cache_dir_override : default_cache_dir();
}

std::string cache_path_for(const std::string& workspace_root) {
    try {
        return path_for_real_root(real_path(workspace_root));
    } catch (...) {
        return {};
    }
}

bool save_index(const std::string& workspace_root, const PersistedIndex& index, const call_graph::CallerIndex& callers) {
    return save_index(workspace_root, index, callers, cache_dir());
}

bool save_index(const std::string& workspace_root, const PersistedIndex& index, const call_graph::CallerIndex& callers,
                const std::string& dir) {
    std::string temp_path;
    int fd = -1;
    try {
        const std::string real_root = real_path(workspace_root);
        const std::string target = path_for_real_root(real_root, dir);
        if (target.empty()) return false;
        std::error_code ec;
        if (!dir.empty()) {
            std::filesystem::create_directories(dir, ec);
            if (ec) return false;
        }
        remove_stale_temporaries(dir);
        std::string pattern = temporary_pattern(dir.empty() ? "." : dir, "index");
        fd = ::mkstemps(pattern.data(), 4);  // creates the file 0600
        if (fd < 0) return false;
        temp_path = pattern;
        WrittenLists lists;
        // On disk before the rename: after a power loss the name holds the old file or the whole new one.
        bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && write_document(fd, real_root, index, callers, lists) &&
                  ::fdatasync(fd) == 0;
        const auto identity = ok ? identity_of_fd(fd) : std::nullopt;
        ok = ::close(fd) == 0 && ok && identity;
        fd = -1;
        if (ok && index_store_state().rename_file(temp_path, target) == 0) {
            // Written after the file it describes: a table of an earlier file
            // names another identity and is never used for this one.
            const std::string lists_path = lists_path_for(target);
            std::string table(kListsMagic);
            put(table, identity->device);
            put(table, identity->inode);
            put(table, identity->size);
            put(table, identity->mtime_ns);
            put(table, lists.members.child_index);
            put(table, lists.members.callers);
            put(table, lists.members.files);
            put(table, lists.contributions_offset);
            put(table, lists.contributions_length);
            put(table, std::uint64_t{lists.names.size()});
            put(table, BlockDigests::kBlock);
            put(table, std::uint64_t{lists.digests.digests.size() / BlockDigests::kLength});
            table += lists.digests.digests;
            for (const auto& span : lists.names) {
                const std::string& name = callers.texts().text(span.name);
                put(table, span.offset);
                put(table, span.length);
                put(table, std::uint32_t(name.size()));
                table += name;
            }
            write_whole_file(dir.empty() ? "." : dir, lists_path, table);
            return true;
        }
    } catch (...) {
    }
    if (fd >= 0) ::close(fd);
    if (!temp_path.empty()) ::unlink(temp_path.c_str());
    return false;
}

// The caller snapshot's place in a mapped cache file, still to be read.
struct StoredCallers {
    std::shared_ptr<const MappedFile> file;
    std::string_view value;
    std::optional<BlockDigests> digests;  // absent for a file written elsewhere
};

struct StoredCallerLists {
    std::shared_ptr<const MappedFile> file;
    BlockDigests digests;
    std::string table;  // as read, past its header
    std::string_view contributions;
    // Built on first use.
    std::unordered_map<std::string_view, std::string_view> members;
    std::optional<std::unordered_map<std::string, std::vector<std::string>>> contributed;
};

namespace {

// The table beside the cache file, when it was written for exactly this file.
struct ListsTable {
    MemberPlaces members;
    std::uint64_t contributions_offset = 0, contributions_length = 0, count = 0;
    BlockDigests digests;
    std::string entries;  // the rest of the table
};

// The table beside the cache file when it was written for exactly this file.
// `ours` tells whether some table of this program is there at all: one that
// names another file, or is of an earlier version, says that the cache file
// changed after this program wrote it.
std::optional<ListsTable> read_lists_table(const std::string& cache_path, const MappedFile& file, bool& ours) {
    const auto bytes = try_read_file_bytes(lists_path_for(cache_path));
    ours = bytes && bytes->substr(0, kListsMagicPrefix.size()) == kListsMagicPrefix;
    if (!bytes || bytes->substr(0, kListsMagic.size()) != kListsMagic) return std::nullopt;
    std::string_view in(*bytes);
    in.remove_prefix(kListsMagic.size());
    FileIdentity identity;
    ListsTable table;
    if (!get(in, identity.device) || !get(in, identity.inode) || !get(in, identity.size) ||
        !get(in, identity.mtime_ns) || identity != file.identity() || !get(in, table.members.child_index) ||
        !get(in, table.members.callers) || !get(in, table.members.files) || !get(in, table.contributions_offset) ||
        !get(in, table.contributions_length) || !get(in, table.count))
        return std::nullopt;
    std::uint64_t block = 0, blocks = 0;
    if (!get(in, block) || block != BlockDigests::kBlock || !get(in, blocks) ||
        blocks != (identity.size + block - 1) / block || in.size() / BlockDigests::kLength < blocks)
        return std::nullopt;
    table.digests.digests.assign(in.substr(0, blocks * BlockDigests::kLength));
    in.remove_prefix(blocks * BlockDigests::kLength);
    table.entries.assign(in);
    return table;
}

// The table's lists, when every span it names lies inside the snapshot.
std::shared_ptr<StoredCallerLists> stored_lists(ListsTable table, const std::shared_ptr<const MappedFile>& file,
                                                std::string_view snapshot) {
    const std::string_view text = file->text();
    const std::uint64_t first = static_cast<std::uint64_t>(snapshot.data() - text.data());
    const std::uint64_t last = first + snapshot.size();
    const auto inside = [&](std::uint64_t offset, std::uint64_t length) {
        return offset >= first && offset <= last && length <= last - offset;
    };
    if (!inside(table.contributions_offset, table.contributions_length)) return nullptr;
    auto lists = std::make_shared<StoredCallerLists>();
    lists->file = file;
    lists->digests = table.digests;
    lists->table = std::move(table.entries);
    lists->contributions = text.substr(table.contributions_offset, table.contributions_length);
    // Spans are checked now; the name map is built when first asked.
    std::uint64_t seen = 0;
    const bool whole = for_each_table_entry(lists->table, [&](std::string_view, std::uint64_t offset, std::uint64_t length) {
        ++seen;
        return inside(offset, length);
    });
    return whole && seen == table.count ? lists : nullptr;
}

// Whether the text can be a cache file at all, judged from its ends and size
// before anything reads it whole: one JSON object, of a size no index of a
// workspace this program can hold comes near.
bool could_be_cache_file(std::string_view text) {
    constexpr std::size_t kLargest = std::size_t{4} << 30;
    if (text.size() < 2 || text.size() > kLargest) return false;
    auto is_space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    std::size_t first = 0;
    while (first < text.size() && first < 64 && is_space(text[first])) ++first;
    std::size_t last = text.size();
    while (last > 0 && text.size() - last < 64 && is_space(text[last - 1])) --last;
    return first < last && text[first] == '{' && text[last - 1] == '}';
}

}  // namespace

std::optional<LoadedIndex> load_index_deferring_callers(const std::string& workspace_root) {
    try {
        const std::string real_root = real_path(workspace_root);
        const std::string path = path_for_real_root(real_root);
        if (path.empty()) return std::nullopt;
        auto file = MappedFile::open(path);
        if (!file) return std::nullopt;
        bool plausible = false;  // read under the guard: the file may shrink under the mapping
        auto judge = [&] { plausible = could_be_cache_file(file->text()); };
        if (!guard_mapping_faults(judge) || !plausible) return std::nullopt;
        std::string_view callers;
        hierarchy_resolution::ChildIndex children;
        bool ours = false;
        auto table = read_lists_table(path, *file, ours);
        if (ours && !table) return std::nullopt;  // changed since this program wrote it
        if (table) {
            // Everything but the snapshot is read now, so it is checked now;
            // the snapshot is checked as it is read.
            const std::string_view text = file->text();
            const MemberPlaces& places = table->members;
            if (places.callers > places.files || places.files > text.size() ||
                !table->digests.hold(text, text.substr(0, places.callers)) ||
                !table->digests.hold(text, text.substr(places.files)))
                return std::nullopt;
            auto index = read_written_layout(text, real_root, callers, children, &places);
            if (!index) return std::nullopt;
            BlockDigests digests = table->digests;
            auto lists = stored_lists(std::move(*table), file, callers);
            return LoadedIndex{std::move(*index), std::move(children),
                               std::make_shared<StoredCallers>(StoredCallers{std::move(file), callers, std::move(digests)}),
                               std::move(lists)};
        }
        if (auto index = read_written_layout(file->text(), real_root, callers, children, nullptr)) {
            return LoadedIndex{std::move(*index), std::move(children),
                               std::make_shared<StoredCallers>(StoredCallers{std::move(file), callers, std::nullopt}),
                               nullptr};
        }
        simdjson::ondemand::parser parser;
        if (parser.allocate(file->text().size()) != simdjson::SUCCESS) return std::nullopt;
        MemberSpans spans;
        bool found = false;
        auto find = [&] { found = find_member_spans(parser, file->text(), spans); };
        if (!guard_mapping_faults(find) || !found) return std::nullopt;
        auto index = read_document(spans, real_root);
        if (!index) return std::nullopt;
        hierarchy_resolution::ChildIndex rows;
        for (auto& row : index->child_index) rows.append_row(std::move(row));
        index->child_index.clear();
        return LoadedIndex{std::move(*index), std::move(rows),
                           std::make_shared<StoredCallers>(StoredCallers{std::move(file), spans.value[kCallers], std::nullopt}),
                           nullptr};
    } catch (...) {
        return std::nullopt;
    }
}

namespace {

// A snapshot this program wrote, read a few megabytes at a time rather than
// parsed whole: its "callers" object is cut where one name's list ends and
// the next name begins ("}], " then a quote, which no text can hold unescaped), and each
// piece is parsed as an object of its own. Every piece and the text joining
// them is still checked. False, having told `sink` nothing or only part, on
// any other layout or a misshapen part.
template <typename Sink>
bool read_written_snapshot(StoredCallers& stored, Sink& sink) {
    static constexpr std::string_view kOpen = "{\"callers\": {";
    static constexpr std::string_view kContributions = "}, \"contributions\": {";
    static constexpr std::string_view kListEnd = "}], \"";
    static constexpr std::size_t kPiece = std::size_t{4} << 20;
    const std::string_view value = stored.value;
    std::size_t contributions_at = std::string_view::npos;
    bool opens = false, closes = false;
    auto look = [&] {
        opens = value.substr(0, kOpen.size()) == kOpen;
        closes = !value.empty() && value.back() == '}';
        contributions_at = value.rfind(kContributions);
    };
    if (!guard_mapping_faults(look) || !opens || !closes || contributions_at == std::string_view::npos ||
        contributions_at < kOpen.size())
        return false;
    const std::string_view body = value.substr(kOpen.size(), contributions_at - kOpen.size());
    // Pieces of a few megabytes, each cut where one name's list ends.
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < body.size();) {
        std::size_t cut = body.size();
        if (body.size() - at > kPiece) {
            std::size_t found = std::string_view::npos;
            auto find = [&] { found = body.find(kListEnd, at + kPiece); };
            if (!guard_mapping_faults(find)) return false;
            if (found != std::string_view::npos) cut = found + 2;  // after "}]"
        }
        pieces.push_back(body.substr(at, cut - at));
        at = cut == body.size() ? cut : cut + 2;  // past ", "
    }
    const auto restore = [&stored](std::span<const std::string_view> run, Sink& into) {
        simdjson::dom::parser parser;
        simdjson::padded_string buffer;
        element e;
        simdjson::dom::object object;
        for (const std::string_view piece : run) {
            if ((stored.digests && !stored.digests->hold(stored.file->text(), piece)) ||
                !parse_copy(parser, "{", piece, "}", buffer, e) || e.get_object().get(object) != simdjson::SUCCESS ||
                !visit_name_lists(object, into))
                return false;
            stored.file->release(piece);
        }
        return true;
    };
    // The later half of the pieces is restored on a second core into an
    // index of its own, which then joins the first in order.
    std::size_t half = pieces.size();
    if (pieces.size() >= 2 && std::thread::hardware_concurrency() >= 2) half = (pieces.size() + 1) / 2;
    const std::span<const std::string_view> all(pieces);
    if (half < pieces.size()) {
        Sink later(sink.cancel_flag());
        bool later_ok = false;
        std::thread helper([&] {
            try {
                later_ok = restore(all.subspan(half), later);
            } catch (...) {
                later_ok = false;
            }
        });
        bool first_ok = false;
        try {
            first_ok = restore(all.first(half), sink);
        } catch (...) {
        }
        helper.join();
        if (!first_ok || !later_ok) return false;
        sink.append(std::move(later));
    } else if (!restore(all, sink)) {
        return false;
    }
    simdjson::dom::parser parser;
    simdjson::padded_string buffer;
    element e;
    simdjson::dom::object object;
    const std::string_view contributions =
        value.substr(contributions_at + kContributions.size() - 1,
                     value.size() - 1 - (contributions_at + kContributions.size() - 1));
    return (!stored.digests || stored.digests->hold(stored.file->text(), contributions)) &&
           parse_copy(parser, "", contributions, "", buffer, e) && e.get_object().get(object) == simdjson::SUCCESS &&
           visit_contributions(object, sink);
}

bool read_stored_callers_into(StoredCallers& stored, call_graph::RestoredCallers& sink) {
    try {
        if (read_written_snapshot(stored, sink)) {
            stored.file.reset();
            stored.value = {};
            return true;
        }
        // A file whose digests are known has the written layout, or is damaged.
        if (sink.cancelled() || stored.digests) return false;
        sink.reset();
        simdjson::dom::parser parser;
        element e;
        if (!parse_member(parser, stored.value, e)) return false;
        // The parsed snapshot holds copies of its texts: the file can go.
        stored.file.reset();
        stored.value = {};
        return visit_snapshot(e, sink);
    } catch (...) {
        return false;
    }
}

}  // namespace

bool read_stored_callers(StoredCallers& stored, call_graph::RestoredCallers& out) {
    return read_stored_callers_into(stored, out);
}

bool read_stored_lists(StoredCallerLists& lists, const std::vector<std::string_view>& names,
                       const std::vector<std::string>& files, call_graph::RestoredCallers& out) {
    try {
        if (lists.members.empty()) {
            const std::string_view text = lists.file->text();
            for_each_table_entry(lists.table, [&](std::string_view name, std::uint64_t offset, std::uint64_t length) {
                lists.members[name] = text.substr(offset, length);
                return true;
            });
        }
        simdjson::dom::parser parser;
        simdjson::padded_string buffer;
        element e;
        simdjson::dom::object object;
        for (const std::string_view name : names) {
            const auto it = lists.members.find(name);
            if (it == lists.members.end()) continue;  // the snapshot has no call of it
            std::string_view member = it->second;
            if (!lists.digests.hold(lists.file->text(), member)) return false;
            // A member after the first comes with its separator.
            if (member.substr(0, 2) == ", ") member.remove_prefix(2);
            if (!parse_copy(parser, "{", member, "}", buffer, e) || e.get_object().get(object) != simdjson::SUCCESS ||
                object.size() != 1 || (*object.begin()).key != name || !visit_name_lists(object, out))
                return false;
        }
        if (files.empty()) return true;
        if (!lists.contributed) {
            if (!lists.digests.hold(lists.file->text(), lists.contributions) ||
                !parse_copy(parser, "", lists.contributions, "", buffer, e) ||
                e.get_object().get(object) != simdjson::SUCCESS)
                return false;
            auto& contributed = lists.contributed.emplace();
            std::vector<std::string_view> strings;
            for (auto field : object) {
                if (!view_strings(field.value, strings)) return false;
                contributed[std::string(field.key)].assign(strings.begin(), strings.end());
            }
        }
        std::vector<std::string_view> contributed_names;
        for (const auto& file : files)
            if (const auto it = lists.contributed->find(file); it != lists.contributed->end()) {
                contributed_names.assign(it->second.begin(), it->second.end());
                out.set_contribution(file, contributed_names);
            }
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<StoredIndex> load_index(const std::string& workspace_root) {
    auto loaded = load_index_deferring_callers(workspace_root);
    if (!loaded) return std::nullopt;
    call_graph::RestoredCallers callers;
    if (!read_stored_callers(*loaded->callers, callers)) return std::nullopt;
    loaded->index.child_index = loaded->children.rows();
    return StoredIndex{std::move(loaded->index), std::move(callers).take()};
}

void delete_cache(const std::string& workspace_root) {
    try {
        const std::string path = cache_path_for(workspace_root);
        if (path.empty()) return;
        ::unlink(path.c_str());
        ::unlink(lists_path_for(path).c_str());
    } catch (...) {
    }
}

}  // namespace vantel::workspace
