/*
 * Tests saving, loading and deleting the index cache on real files in a scratch directory,
 * comparing whole records, exact text and what is left on disk. Most tests save an index, change
 * the bytes of the cache file and load it again. How the bytes go back matters: write_foreign
 * first removes the ".lists" table, so the file is judged by its content as one from elsewhere,
 * while a rewrite beside the table is judged against what the save recorded. The store's settings
 * are shared by the whole process, so the tests put them back when they end.
 */
#include "workspace/index_store.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "platform/file_system.h"
#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

namespace vantel::workspace {
namespace {

namespace fs = std::filesystem;

using call_graph::CallerEntry;
using call_graph::CallerSnapshot;

// What the file holds, as plain data compared whole: the caller index as its snapshot.
struct WholeIndex : PersistedIndex {
    CallerSnapshot callers;
    // The defaulted comparison covers the inherited PersistedIndex members as well as callers, so
    // a difference in any of them fails a test.
    friend bool operator==(const WholeIndex&, const WholeIndex&) = default;
};

// The caller index is rebuilt from the snapshot for each call, so a round trip through this helper
// and load_whole also exercises from_snapshot and snapshot.
bool save_whole(const std::string& root, const WholeIndex& index) {
    return save_index(root, index, call_graph::CallerIndex::from_snapshot(index.callers));
}

// The reverse of save_whole. Nothing comes back whenever load_index gives nothing, so a test sees
// that a file was refused but not why.
std::optional<WholeIndex> load_whole(const std::string& root) {
    auto stored = load_index(root);
    if (!stored) return std::nullopt;
    WholeIndex whole;
    // Assigning through the base reference fills just the inherited part; callers follows
    // separately, turned from the live index back into plain data.
    static_cast<PersistedIndex&>(whole) = std::move(stored->index);
    whole.callers = stored->callers.snapshot();
    return whole;
}

// A file that cannot be opened reads as empty text, since the stream's state is not checked.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The existing file is truncated and refilled rather than replaced, so it stays the same file with
// new content and times. It is closed on return, which lets damage_in_place set the times
// afterwards.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Directory order is unspecified, hence the sort. Dot files are listed too, so a temporary file
// left behind shows up in comparisons.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A small index touching every record kind and the awkward values: keys out
// of sorted order, non-ASCII and quoted names, nulls, times that need all
// seventeen digits to read back.
WholeIndex sample_index() {
    WholeIndex index;
    // Zeta stands before Alpha in each map, so a store that sorted its keys would come back
    // different.
    index.index = {{"Zeta", {"pkg/z.py", 3}}, {"Caf\xC3\xA9", {"pkg/caf\xC3\xA9.py", 1}}, {"Alpha", {"pkg/a.py", 120}}};
    index.all_locs = {{"Zeta", {{"pkg/z.py", 3}, {"tests/z.py", 9}}}, {"Caf\xC3\xA9", {{"pkg/caf\xC3\xA9.py", 1}}},
                      {"Alpha", {{"pkg/a.py", 120}}}};
    // Zeta is entered under both of its bases with the full list each time. A row with an empty
    // file and a row with no children check that blanks are kept and not dropped.
    index.child_index = {
        {"Base", "pkg/base.py", {{"Zeta", "pkg/z.py", 3, {"Base", "mixins.Loud"}}, {"Alpha", "pkg/a.py", 120, {"Base"}}}},
        {"mixins.Loud", "", {{"Zeta", "pkg/z.py", 3, {"Base", "mixins.Loud"}}}},
        {"Loud", "pkg/mixins.py", {}},
    };
    // The first entry has each field filled; the second has no class, no bases and no target. The
    // quoted name needs escaping both as a key and as a value.
    index.callers.callers = {
        {"run",
         {{"Zeta", "go", {"Base", "mixins.Loud"}, "pkg/z.py", 7, "self_call", "run", "self"},
          {std::nullopt, "main", {}, "pkg/cli.py", 2, "function_call", "run", std::nullopt}}},
        {"say \"hi\"", {{"Alpha", "m", {}, "pkg/a.py", 130, "class_call", "say \"hi\"", "Zeta"}}},
    };
    // pkg/empty.py contributes no names and must still come back. pkg/a.py has a caller entry but
    // no row here, so contributions are expected as given and not worked out from the entries.
    index.callers.contributions = {{"pkg/z.py", {"run"}}, {"pkg/cli.py", {"run"}}, {"pkg/empty.py", {}}};
    // A whole number, a small exponent and long fractions: each must come back as exactly the same
    // double.
    index.files = {{"pkg/z.py", 1700000000.123456789},
                   {"pkg/a.py", 0.1},
                   {"pkg/caf\xC3\xA9.py", 1699999999.0},
                   {"pkg/cli.py", 1.5e-7},
                   {"pkg/empty.py", 1734567890.9999998}};
    return index;
}

class IndexStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before anything can fail: TearDown runs even after a failed assertion in SetUp and
        // writes this copy back.
        saved_state_ = index_store_state();
        char pattern[] = "/tmp/vantel-index-store-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base_ = pattern;
        root_ = base_ / "workspace";
        fs::create_directories(root_);
        // Neither level of this path is created here, so the first save in a test has to make
        // both.
        cache_ = base_ / "cache" / "nested";
        set_cache_dir(cache_.string());
    }
    void TearDown() override {
        index_store_state() = saved_state_;
        std::error_code ec;
        // One test leaves cache_ read-only, and its files could not be removed without the owner's
        // write bit. A cache_ that was not created just sets ec.
        fs::permissions(cache_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(base_, ec);
    }

    // Worked out anew at each call, so it follows the cache directory set at that moment.
    fs::path cache_file() const { return cache_path_for(root_.string()); }
    // A cache file as another program writes it: without a table of ours beside it.
    void write_foreign(const std::string& text) const {
        // With the table still there, the file would be refused as changed since the save, before
        // its content mattered. Removing a table that does not exist does nothing. The path is
        // copied because replace_extension changes it in place.
        fs::remove(fs::path(cache_file()).replace_extension(".lists"));
        write_text(cache_file(), text);
    }
    // What a save leaves in the cache directory: the file and its table of lists.
    std::vector<std::string> cache_file_and_table() const {
        // Both names share a stem and ".json" sorts before ".lists", so this list can be compared
        // directly with the sorted names_in.
        return {cache_file().filename().string(), cache_file().stem().string() + ".lists"};
    }

    IndexStoreState saved_state_;
    fs::path base_, root_, cache_;
};

TEST_F(IndexStoreTest, RoundTripKeepsEveryRecordAndItsOrder) {
    const WholeIndex index = sample_index();
    ASSERT_TRUE(save_whole(root_.string(), index));
    const auto loaded = load_whole(root_.string());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, index);

    // An index with nothing in it is still a value: the load must succeed, and nothing of the
    // fuller index saved before may remain.
    const WholeIndex empty;
    ASSERT_TRUE(save_whole(root_.string(), empty));
    EXPECT_EQ(load_whole(root_.string()), empty);
}

TEST_F(IndexStoreTest, DocumentIsSpacedAsciiJsonInMemberOrder) {
    WholeIndex index;
    index.index = {{"B\xC3\xA9", {"b.py", 2}}};
    index.all_locs = {{"B\xC3\xA9", {{"b.py", 2}}}};
    index.child_index = {{"A", "a.py", {{"B\xC3\xA9", "b.py", 2, {"A"}}}}};
    index.callers.callers = {{"f", {{std::nullopt, "g", {}, "b.py", 5, "function_call", "f", std::nullopt}}}};
    index.callers.contributions = {{"b.py", {"f"}}};
    // Two float forms in one map: 1700000000.5 stays in plain digits, while 1e16 is written as
    // 1e+16.
    index.files = {{"b.py", 1700000000.5}, {"a.py", 1e16}};
    ASSERT_TRUE(save_whole(root_.string(), index));

    const std::string text = read_text(cache_file());
    // The save time is the one part that cannot be known beforehand. The text found here is put
    // into the expected document, and the rest must match byte for byte.
    const std::regex saved_at(R"("saved_at": [0-9]+\.[0-9]+, )");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, saved_at)) << text;
    // The root is stored as its real path, which can differ from root_ where /tmp is itself a
    // link. It is inserted unescaped, which works because it has no characters that JSON would
    // escape.
    const std::string expected =
        R"({"version": 1, "workspace_root": ")" + real_path(root_.string()) + R"(", )" + match.str() +
        R"("index": {"B\u00e9": ["b.py", 2]}, "all_locs": {"B\u00e9": [["b.py", 2]]}, )"
        R"("child_index": [["A", "a.py", [{"name": "B\u00e9", "file": "b.py", "line": 2, "bases": ["A"]}]]], )"
        R"("callers": {"callers": {"f": [{"caller_class": null, "caller_method": "g", "caller_class_bases": [], )"
        R"("file": "b.py", "line": 5, "call_type": "function_call", "call_name": "f", "call_target": null}]}, )"
        R"("contributions": {"b.py": ["f"]}}, "files": {"b.py": 1700000000.5, "a.py": 1e+16}})";
    EXPECT_EQ(text, expected);
}

// Returns a reference into the object, so the edits below write through it; with repeated names it
// is the first one. A missing name throws, so that a misspelt edit cannot leave the document
// unchanged and go unnoticed.
json::Value& member(json::Value& object, std::string_view key) {
    for (auto& [name, value] : object.as_object())
        if (name == key) return value;
    throw std::runtime_error("no member " + std::string(key));
}

// Unlike member, this accepts a name that is absent, and it removes each copy of one that is
// repeated.
void erase_member(json::Value& object, std::string_view key) {
    auto& members = object.as_object();
    std::erase_if(members, [&](const json::Member& m) { return m.first == key; });
}

// The object must not be empty. First means first in the document: Zeta in "index", "run" in the
// caller lists.
json::Value& first_value(json::Value& object) { return object.as_object().front().second; }

TEST_F(IndexStoreTest, AnythingButTheExactShapeLoadsNothingQuietly) {
    ASSERT_TRUE(save_whole(root_.string(), sample_index()));
    const std::string good = read_text(cache_file());
    const json::Value document = json::parse(good);

    using Edit = std::function<void(json::Value&)>;
    // Each edit changes one thing in its own copy of the document. In "child_index", as_array()[0]
    // is the Base row, [2] in it is the list of children and [0] in that is Zeta's entry.
    std::vector<std::pair<std::string, Edit>> edits = {
        {"version 2", [](json::Value& d) { member(d, "version") = 2; }},
        {"version as text", [](json::Value& d) { member(d, "version") = "1"; }},
        {"another root", [this](json::Value& d) { member(d, "workspace_root") = (base_ / "elsewhere").string(); }},
        {"index value not a pair", [](json::Value& d) { first_value(member(d, "index")) = json::Array{"pkg/z.py"}; }},
        {"index line as text", [](json::Value& d) { first_value(member(d, "index")) = json::Array{"pkg/z.py", "3"}; }},
        {"index line as float", [](json::Value& d) { first_value(member(d, "index")) = json::Array{"pkg/z.py", 3.0}; }},
        {"index triple", [](json::Value& d) { first_value(member(d, "index")) = json::Array{"pkg/z.py", 3, 3}; }},
        {"all_locs value a bare pair", [](json::Value& d) { first_value(member(d, "all_locs")) = json::Array{"f.py", 1}; }},
        {"child_index row of two", [](json::Value& d) { member(d, "child_index").as_array()[0].as_array().pop_back(); }},
        {"child_index row of four", [](json::Value& d) { member(d, "child_index").as_array()[0].as_array().emplace_back("x"); }},
        {"child entry without bases",
         [](json::Value& d) { erase_member(member(d, "child_index").as_array()[0].as_array()[2].as_array()[0], "bases"); }},
        {"child entry base not text",
         [](json::Value& d) {
             member(member(d, "child_index").as_array()[0].as_array()[2].as_array()[0], "bases") = json::Array{"Base", nullptr};
         }},
        {"child entry bases null with no list written before",
         [](json::Value& d) {
             // Null is how a later entry refers to a long list already written. This is the first
             // entry of all, so there is no list for it to mean.
             member(member(d, "child_index").as_array()[0].as_array()[2].as_array()[0], "bases") = nullptr;
         }},
        {"snapshot without contributions", [](json::Value& d) { erase_member(member(d, "callers"), "contributions"); }},
        {"caller entry without call_target",
         [](json::Value& d) { erase_member(first_value(member(member(d, "callers"), "callers")).as_array()[0], "call_target"); }},
        {"caller_class a number",
         [](json::Value& d) { member(first_value(member(member(d, "callers"), "callers")).as_array()[0], "caller_class") = 5; }},
        {"caller_method null",
         [](json::Value& d) { member(first_value(member(member(d, "callers"), "callers")).as_array()[0], "caller_method") = nullptr; }},
        {"contributions value text", [](json::Value& d) { first_value(member(member(d, "callers"), "contributions")) = "run"; }},
        {"file time as text", [](json::Value& d) { first_value(member(d, "files")) = "1700000000.1"; }},
        {"files as array", [](json::Value& d) { member(d, "files") = json::Array{}; }},
        {"document an array", [](json::Value& d) { d = json::Array{d}; }},
    };
    // Seven more cases, one for each member the loader insists on; the save time is not among
    // them.
    for (const char* required : {"version", "workspace_root", "index", "all_locs", "child_index", "callers", "files"})
        edits.emplace_back(std::string("without ") + required, [required](json::Value& d) { erase_member(d, required); });

    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& [label, edit] : edits) {
        json::Value copy = document;
        edit(copy);
        // Written with the separators the save itself uses, so the edit is the one difference from
        // a good file.
        texts.emplace_back(label, json::to_string(copy, json::kSpacedSeparators));
    }
    texts.emplace_back("cut short", good.substr(0, good.size() / 2));
    texts.emplace_back("not JSON", "index of the workspace");
    texts.emplace_back("empty file", "");
    texts.emplace_back("trailing text", good + " x");
    std::string bad_utf8 = good;
    // Three bytes replace three, so the length and the JSON structure stay as they were and the
    // encoding alone is wrong.
    bad_utf8.replace(bad_utf8.find("pkg/z.py"), 3, "\xFF\xFE\xFD");
    texts.emplace_back("not UTF-8", bad_utf8);

    // The pipeline itself keeps a good document loadable.
    write_foreign(json::to_string(document, json::kSpacedSeparators));
    // If this load failed, the refusals below would prove nothing.
    ASSERT_TRUE(load_whole(root_.string()).has_value());

    ::testing::internal::CaptureStderr();
    for (const auto& [label, text] : texts) {
        write_foreign(text);
        EXPECT_FALSE(load_whole(root_.string()).has_value()) << label;
    }
    fs::remove(cache_file());
    EXPECT_FALSE(load_whole(root_.string()).has_value()) << "no file";
    // One capture spans each of the refusals and the missing file: a cache that cannot be used is
    // not reported as an error.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The loader finds the top-level members without parsing the caller
// snapshot; any layout a JSON reader accepts must still load the same.
TEST_F(IndexStoreTest, AnyLayoutOfTheMembersLoadsTheSameIndex) {
    const WholeIndex index = sample_index();
    ASSERT_TRUE(save_whole(root_.string(), index));
    const std::string good = read_text(cache_file());
    const json::Value document = json::parse(good);
    // Built by hand because the order of members is the point: here "callers" comes before
    // "child_index", so a loader that relied on the saved order would fail.
    json::Object reversed;
    for (auto it = document.as_object().rbegin(); it != document.as_object().rend(); ++it) reversed.emplace_back(*it);
    std::string escaped_key = good;
    escaped_key.replace(escaped_key.find("\"files\""), 7, "\"\\u0066iles\"");
    std::string repeated = good;
    // Position 1 is just after the opening brace. The early copies have the wrong types, so the
    // file loads only if the last copy of a member counts and the earlier ones are not held to its
    // shape.
    repeated.insert(1, "\"files\": 7, \"callers\": [], \"child_index\": 7, ");

    const std::vector<std::pair<std::string, std::string>> layouts = {
        {"compact", json::to_string(document)},
        {"reversed", json::to_string(json::Value(reversed), json::kSpacedSeparators)},
        {"blank lines and tabs", "\n\t " + json::to_string(document, {",\n\t", " :\r\n "}) + " \n"},
        {"escaped key", escaped_key},
        {"earlier copies of members", repeated},
        {"unknown member last", good.substr(0, good.size() - 1) + ", \"extra\": {\"files\": [1]}}"},
    };
    for (const auto& [label, text] : layouts) {
        write_foreign(text);
        const auto loaded = load_whole(root_.string());
        ASSERT_TRUE(loaded.has_value()) << label;
        EXPECT_EQ(*loaded, index) << label;
    }

    // Each replace works on a temporary copy, so good stays intact for the next case. The breaks
    // lie after the last member, between members and inside values, so syntax must be checked
    // beyond the places where members are picked out.
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"text after an unknown last member", good.substr(0, good.size() - 1) + ", \"extra\": 1} 2"},
        {"second document", good + good},
        {"missing comma between members", std::string(good).replace(good.find(", \"index\""), 1, " ")},
        {"bad token in the snapshot", std::string(good).replace(good.find("\"line\": ") + 8, 1, "x")},
        {"bad token in the child index", std::string(good).replace(good.find("\"bases\": [") + 10, 0, "x")},
        {"unclosed object", good.substr(0, good.size() - 1)},
    };
    for (const auto& [label, text] : broken) {
        write_foreign(text);
        EXPECT_FALSE(load_whole(root_.string()).has_value()) << label;
    }
}

// The deferred load checks everything but the snapshot, which is checked when read.
TEST_F(IndexStoreTest, DeferredSnapshotIsCheckedWhenRead) {
    ASSERT_TRUE(save_whole(root_.string(), sample_index()));
    std::string text = read_text(cache_file());
    text.replace(text.find("\"call_type\": \"self_call\""), 25, "\"call_type\": 12");
    // Written without a table, so no digest can give the damage away and the reading of the
    // snapshot has to find it.
    write_foreign(text);
    auto loaded = load_index_deferring_callers(root_.string());
    // This load succeeds because the damage lies inside the snapshot, which it leaves unread. A
    // caller must therefore be ready for a failure later.
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->index.files, sample_index().files);
    call_graph::RestoredCallers restored;
    EXPECT_FALSE(read_stored_callers(*loaded->callers, restored));
    // load_index delivers the callers as well, so the same file that passed above is refused here.
    EXPECT_FALSE(load_whole(root_.string()).has_value());
}

// A large snapshot is read a few megabytes at a time; the pieces must add up
// to exactly the snapshot, repeated names included.
TEST_F(IndexStoreTest, LargeSnapshotReadsBackWhole) {
    WholeIndex index = sample_index();
    // 400 names with 100 entries each make 40,000 entries, which pass 8 MiB once they average 210
    // bytes. Every third entry, from e = 0 on, has no class, so nulls are spread through all the
    // pieces.
    for (int n = 0; n < 400; ++n) {
        std::vector<CallerEntry> entries;
        for (int e = 0; e < 100; ++e)
            entries.push_back({e % 3 ? std::optional<std::string>("Class" + std::to_string(e)) : std::nullopt,
                               "method_" + std::to_string(e), {"Base", "pkg.Mixin"},
                               "src/package/module_" + std::to_string(n) + ".py", e + 1, "self_call",
                               "name_" + std::to_string(n), "self"});
        index.callers.callers.emplace_back("name_" + std::to_string(n), std::move(entries));
    }
    ASSERT_TRUE(save_whole(root_.string(), index));
    std::string text = read_text(cache_file());
    // Guards the test itself: a shorter file might be read in one piece and would not show whether
    // the pieces join up.
    ASSERT_GT(text.size(), std::size_t{8} << 20);  // several pieces
    ASSERT_TRUE(load_whole(root_.string()).has_value());
    EXPECT_EQ(*load_whole(root_.string()), index);

    // "run" again at the very end: its first place, its last list.
    const std::string again = ", \"run\": [{\"caller_class\": null, \"caller_method\": \"late\", "
                              "\"caller_class_bases\": [], \"file\": \"z.py\", \"line\": 1, \"call_type\": "
                              "\"function_call\", \"call_name\": \"run\", \"call_target\": null}]";
    // The last "contributions" key follows the brace that closes the caller lists, so the new
    // member lands right behind name_399, far from the first "run".
    text.insert(text.rfind("}, \"contributions\": {"), again);
    write_foreign(text);
    const auto loaded = load_whole(root_.string());
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->callers.callers.front().first, "run");
    EXPECT_EQ(loaded->callers.callers.front().second,
              (std::vector<CallerEntry>{{std::nullopt, "late", {}, "z.py", 1, "function_call", "run", std::nullopt}}));
    // The repeated name replaces a list and adds no row: 402 names, two from the sample and 400
    // from the loop.
    EXPECT_EQ(loaded->callers.callers.size(), index.callers.callers.size());

    // A broken entry far into the snapshot fails the whole load.
    text.replace(text.rfind("\"line\": 1"), 10, "\"line\": x");
    write_foreign(text);
    EXPECT_FALSE(load_whole(root_.string()).has_value());
}

// The table beside the file says where each name's list lies, so a few
// names are read without the rest; it is used only with the very file it
// was written for.
TEST_F(IndexStoreTest, ListsTableReadsNamesAsTheWholeSnapshotHasThem) {
    WholeIndex index = sample_index();
    for (int n = 0; n < 300; ++n) {  // written in two halves, the second on another thread
        std::vector<CallerEntry> entries;
        for (int e = 0; e < 100; ++e)
            entries.push_back({"Class" + std::to_string(e), "m", {"Base"}, "src/m_" + std::to_string(n % 7) + ".py",
                               e + 1, "self_call", "name_" + std::to_string(n), "self"});
        index.callers.callers.emplace_back("name_" + std::to_string(n), std::move(entries));
    }
    // File f gets the names whose number leaves f when divided by 7, as the entries above do:
    // src/m_3.py has name_3, name_10, name_17 and so on. Sorting is by text, so name_10 comes
    // before name_3.
    for (int f = 0; f < 7; ++f) {
        std::vector<std::string> names;
        for (int n = f; n < 300; n += 7) names.push_back("name_" + std::to_string(n));
        std::sort(names.begin(), names.end());
        index.callers.contributions.emplace_back("src/m_" + std::to_string(f) + ".py", std::move(names));
    }
    ASSERT_TRUE(save_whole(root_.string(), index));
    const auto whole = load_whole(root_.string());
    ASSERT_TRUE(whole.has_value());

    // Gives nothing in three cases: the file is refused, it has no usable table, or the lists
    // cannot be read. The checks further down do not tell these apart.
    const auto read_names = [&](const std::vector<std::string_view>& names, const std::vector<std::string>& files)
        -> std::optional<CallerSnapshot> {
        auto loaded = load_index_deferring_callers(root_.string());
        if (!loaded || !loaded->lists) return std::nullopt;
        call_graph::RestoredCallers restored;
        if (!read_stored_lists(*loaded->lists, names, files, restored)) return std::nullopt;
        return std::move(restored).take().snapshot();
    };
    // Filled from the whole load, in its order, so reading by name is measured against reading
    // everything. The names lie at the start, near the middle and at the end of the file, which
    // covers both halves.
    CallerSnapshot expected;
    for (const auto& [name, entries] : whole->callers.callers)
        if (name == "run" || name == "say \"hi\"" || name == "name_0" || name == "name_150" || name == "name_299")
            expected.callers.emplace_back(name, entries);
    // The sample brings three contribution rows, 0 to 2, and src/m_0.py follows at 3, so
    // src/m_3.py is at 6. The next line checks this, as a new row in the sample would shift it.
    expected.contributions = {{"pkg/cli.py", {"run"}}, {"src/m_3.py", whole->callers.contributions[6].second}};
    ASSERT_EQ(whole->callers.contributions[6].first, "src/m_3.py");
    // "absent" and "not/stored.py" are not in the file; they must be left out of the result
    // without making the read fail.
    const auto got = read_names({"run", "say \"hi\"", "name_0", "name_150", "name_299", "absent"},
                                {"pkg/cli.py", "src/m_3.py", "not/stored.py"});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, expected);

    // The same bytes written again are another file for the table: one that
    // changed after it was written, so it is not loaded at all.
    const std::string text = read_text(cache_file());
    write_text(cache_file(), text);
    EXPECT_FALSE(read_names({"run"}, {}).has_value());
    EXPECT_FALSE(load_index_deferring_callers(root_.string()).has_value());
    // A save writes a table that fits; deleting the cache takes the table too.
    ASSERT_TRUE(save_whole(root_.string(), index));
    EXPECT_TRUE(read_names({"run"}, {}).has_value());
    delete_cache(root_.string());
    EXPECT_TRUE(names_in(cache_).empty());
}

// A file this program wrote is loaded only as it was written: an edit, even
// one that keeps the file's size and modification time, or a table of an
// earlier version beside it, gives nothing, so the caller builds cold.
TEST_F(IndexStoreTest, DamageAfterTheSaveIsFound) {
    WholeIndex index = sample_index();
    for (int n = 0; n < 60; ++n) {  // several blocks of the file's digests
        std::vector<CallerEntry> entries;
        for (int e = 0; e < 100; ++e)
            entries.push_back({"Class" + std::to_string(e), "m", {"Base"}, "src/m.py", e + 1, "self_call",
                               "name_" + std::to_string(n), "self"});
        index.callers.callers.emplace_back("name_" + std::to_string(n), std::move(entries));
    }
    ASSERT_TRUE(save_whole(root_.string(), index));
    // Not const: restore puts the newly saved text here, and the offsets below are searched in it.
    std::string good = read_text(cache_file());
    const fs::path table = fs::path(cache_file()).replace_extension(".lists");
    // 6,000 entries pass 1 MiB at about 175 bytes each. With a single block, damage to name_30
    // would also spoil "run", and the check that "run" still reads could not hold.
    ASSERT_GT(good.size(), std::size_t{1} << 20);

    // Rewrites the file in place and puts its time back: the same identity.
    const auto damage_in_place = [&](std::size_t at, char to) {
        // Both times are kept here with their nanoseconds, because the write below changes them. A
        // failed assertion leaves just this lambda, and the test goes on after the call.
        struct stat before{};
        ASSERT_EQ(::stat(cache_file().c_str(), &before), 0);
        std::string text = good;
        // Writing the byte that is already there would change nothing, and a refusal expected
        // afterwards would then be tested on a good file.
        ASSERT_NE(text[at], to);
        text[at] = to;
        write_text(cache_file(), text);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        // One byte was overwritten in the same file and the times are put back, so size and
        // modification time match those from the save and the content alone differs.
        ASSERT_EQ(::utimensat(AT_FDCWD, cache_file().c_str(), times, 0), 0);
    };
    // Needed after each damage: putting the bytes back is not enough, because the old table no
    // longer fits them. The save makes a matching pair, and good is read again so that later
    // offsets refer to what is on disk.
    const auto restore = [&] {
        write_text(cache_file(), good);
        ASSERT_TRUE(save_whole(root_.string(), index));  // a table that fits again
        ASSERT_TRUE(load_whole(root_.string()).has_value());
        good = read_text(cache_file());  // another save time
    };

    // Edits the way a person or a tool makes them: the file is refused up front.
    const std::vector<std::pair<std::string, std::string>> edits = {
        {"one digit", std::string(good).replace(good.find("\"pkg/a.py\", 120") + 12, 1, "3")},
        {"empty index", std::string(good).replace(good.find("\"index\": {") + 10,
                                                  good.find("}, \"all_locs\"") - good.find("\"index\": {") - 10, "")},
        {"empty child index",
         std::string(good).replace(good.find("\"child_index\": [") + 16,
                                   good.find("], \"callers\"") - good.find("\"child_index\": [") - 16, "")},
    };
    for (const auto& [label, text] : edits) {
        ASSERT_NE(text, good) << label;
        write_text(cache_file(), text);
        EXPECT_FALSE(load_index_deferring_callers(root_.string()).has_value()) << label;
        restore();
    }

    // A byte changed with the identity kept: before the snapshot, refused up front.
    damage_in_place(good.find("\"pkg/a.py\", 120") + 12, '3');
    EXPECT_FALSE(load_index_deferring_callers(root_.string()).has_value());
    restore();
    // Offset 12 is the k of the first path, after the 10 characters of the key and brace, a quote
    // and the p. "pqg/z.py" reads well but names another file, so the content has to be checked
    // after the snapshot as well as before it.
    damage_in_place(good.rfind("\"files\": {") + 12, 'q');
    EXPECT_FALSE(load_index_deferring_callers(root_.string()).has_value());
    restore();

    // In the middle of the snapshot: the snapshot is refused when read, and
    // so are the lists read through the table from the damaged block.
    damage_in_place(good.find("\"line\": 57", good.find("\"name_30\": [")), '\t');
    // The load succeeds and offers a table, because damage inside the snapshot is left for whoever
    // reads from it to find.
    auto loaded = load_index_deferring_callers(root_.string());
    ASSERT_TRUE(loaded.has_value());
    ASSERT_NE(loaded->lists, nullptr);
    call_graph::RestoredCallers restored;
    EXPECT_FALSE(read_stored_lists(*loaded->lists, {"name_30"}, {}, restored));
    EXPECT_TRUE(read_stored_lists(*loaded->lists, {"run"}, {}, restored));  // a block of its own
    call_graph::RestoredCallers whole;
    // Reading everything touches the damaged block too, so it fails where the list of "run" alone
    // could be read.
    EXPECT_FALSE(read_stored_callers(*loaded->callers, whole));
    EXPECT_FALSE(load_whole(root_.string()).has_value());
    restore();
    // "pqg/cli.py" is a well-formed key, so this damage shows in the block's content and not in
    // the syntax.
    damage_in_place(good.rfind("\"pkg/cli.py\": [\"run\"]") + 2, 'q');  // in the contributions
    EXPECT_FALSE(load_whole(root_.string()).has_value());
    restore();

    // A table of an earlier version beside an unchanged file: the file is
    // rebuilt rather than trusted without its digests.
    std::string earlier = read_text(table);
    // Both texts have the same length, so the version at the start changes and everything after it
    // stays as saved.
    earlier.replace(0, std::string("vantel-lists 3").size(), "vantel-lists 2");
    write_text(table, earlier);
    EXPECT_FALSE(load_index_deferring_callers(root_.string()).has_value());
    // Without any table of ours the file is one written elsewhere: read as it stands.
    fs::remove(table);
    EXPECT_TRUE(load_whole(root_.string()).has_value());
}

// A class is entered under each of its bases with all of them: a long list
// is written out once, and the class's other entries refer to it, so the
// file grows with the number of bases, not with its square. Short lists are
// written in every entry, as before.
TEST_F(IndexStoreTest, ALongBaseListIsWrittenOnceAndReadBackShared) {
    const auto bases_named = [](const std::string& prefix, int count) {
        std::vector<std::string> bases;
        for (int i = 0; i < count; ++i) bases.push_back(prefix + std::to_string(i));
        return bases;
    };
    // A list of 40 counts as long here and one of 16 as short; where the limit lies between them
    // is not tested. wide and other hold equal names but are separate lists, which tells sharing
    // from mere equality.
    const hierarchy_resolution::SharedBaseNames wide = bases_named("Wide", 40);
    const hierarchy_resolution::SharedBaseNames other = bases_named("Wide", 40);  // equal names, another list
    const hierarchy_resolution::SharedBaseNames narrow = bases_named("Narrow", 16);
    WholeIndex index = sample_index();
    // Forty rows, one for each base. Each holds the same C with the shared long list and a D with
    // the short one.
    for (const auto& base : wide)
        index.child_index.push_back({base, "w.py", {{"C", "c.py", 5, wide}, {"D", "d.py", 1, narrow}}});
    index.child_index.push_back({"Wide0", "x.py", {{"C", "c.py", 9, other}}});  // another C: its own list
    index.child_index.push_back({"Wide1", "x.py", {{"E", "e.py", 2, other}}});
    ASSERT_TRUE(save_whole(root_.string(), index));

    const std::string text = read_text(cache_file());
    const auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    };
    // The closing bracket limits the count to written lists: Wide39 is also the parent name of a
    // row, but a comma follows it there.
    EXPECT_EQ(count("\"Wide39\"]"), 3u);      // C at line 5, C at line 9, E
    EXPECT_EQ(count("\"bases\": null"), 39u);  // C at line 5 after its first entry
    EXPECT_EQ(count("\"Narrow15\"]"), 40u);    // short lists are written in full

    const auto loaded = load_whole(root_.string());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, index);
    const auto& rows = loaded->child_index;
    // The file is part of the search because Wide0 is the parent in two rows, one from w.py and
    // one from x.py.
    const auto row = [&](const std::string& parent, const std::string& file) {
        return std::find_if(rows.begin(), rows.end(),
                            [&](const ChildIndexRow& r) { return r.parent_name == parent && r.parent_file == file; });
    };
    const auto first = row("Wide0", "w.py"), last = row("Wide39", "w.py"), elsewhere = row("Wide0", "x.py");
    ASSERT_NE(first, rows.end());
    ASSERT_NE(last, rows.end());
    ASSERT_NE(elsewhere, rows.end());
    // Comparing the indexes would pass with forty equal copies too; shares_with tells whether the
    // entries refer to one list.
    EXPECT_TRUE(last->children[0].bases.shares_with(first->children[0].bases));
    EXPECT_FALSE(elsewhere->children[0].bases.shares_with(first->children[0].bases));

    // Saved again from what was read, the file is the same.
    ASSERT_TRUE(save_whole(root_.string(), *loaded));
    const std::string again = read_text(cache_file());
    // Two saves differ in their save time, so it is cut from both texts before they are compared.
    // The pattern also takes an exponent.
    const auto without_time = [](const std::string& t) { return std::regex_replace(t, std::regex("\"saved_at\": [0-9.e+-]+"), ""); };
    EXPECT_EQ(without_time(again), without_time(text));
}

TEST_F(IndexStoreTest, RepeatedKeysKeepFirstPlaceAndLastValue) {
    WholeIndex index;
    index.index = {{"A", {"a.py", 1}}, {"B", {"b.py", 2}}};
    index.child_index = {{"P", "p.py", {{"A", "a.py", 1, {"P"}}}}, {"Q", "", {}}};
    ASSERT_TRUE(save_whole(root_.string(), index));
    json::Value document = json::parse(read_text(cache_file()));
    member(document, "index").add("A", json::Array{"a2.py", 10});
    // Rows of this array count as repeated when parent and file both match. The later one has no
    // children, so the first P row must end up empty and not keep A.
    member(document, "child_index").as_array().push_back(json::Array{"P", "p.py", json::Array{}});
    // A whole float is accepted for the version, unlike the 3.0 refused as a line number in an
    // earlier test.
    member(document, "version") = 1.0;  // equal to 1 as a number
    write_foreign(json::to_string(document, json::kSpacedSeparators));

    const auto loaded = load_whole(root_.string());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->index, (StoredMap<ClassLocation>{{"A", {"a2.py", 10}}, {"B", {"b.py", 2}}}));
    EXPECT_EQ(loaded->child_index, (std::vector<ChildIndexRow>{{"P", "p.py", {}}, {"Q", "", {}}}));
}

TEST_F(IndexStoreTest, SymlinkedRootSharesTheRealRootsFile) {
    const fs::path link = base_ / "link";
    fs::create_directory_symlink(root_, link);
    const std::string real = real_path(root_.string());
    // Three other spellings of the root: a link, a dot with a trailing separator, and a way up
    // through "cache", which SetUp does not create.
    for (const fs::path& alias : {link, root_ / "." / "", base_ / "cache" / ".." / "workspace"})
        EXPECT_EQ(cache_path_for(alias.string()), cache_file().string()) << alias;

    // Saved under the link and loaded under both names. If the root were stored as given, one of
    // the two loads would be refused as belonging to another workspace.
    ASSERT_TRUE(save_whole(link.string(), sample_index()));
    EXPECT_TRUE(load_whole(root_.string()).has_value());
    EXPECT_TRUE(load_whole(link.string()).has_value());
    EXPECT_EQ(json::parse(read_text(cache_file())).find("workspace_root")->as_string(), real);
    // One file and one table: the link got no pair of its own.
    EXPECT_EQ(names_in(cache_), cache_file_and_table());

    delete_cache(link.string());
    EXPECT_FALSE(fs::exists(cache_file()));
    EXPECT_FALSE(load_whole(root_.string()).has_value());
    delete_cache(link.string());  // nothing left to delete: quiet
}

TEST_F(IndexStoreTest, FileIsNamedByTheRealPathsDigest) {
    // printf '/' | openssl dgst -sha256
    EXPECT_EQ(fs::path(cache_path_for("/")), cache_ / "index-8a5edab282632443.json");
    // The name has 16 hex digits from the start of the digest. "/tmp/../" must be resolved to "/"
    // before it is hashed, or it would get another file.
    EXPECT_EQ(fs::path(cache_path_for("/tmp/../")), cache_ / "index-8a5edab282632443.json");
}

TEST_F(IndexStoreTest, TemporaryFileIsOwnerOnlyAndAFailedRenameKeepsTheOldFile) {
    // An empty index goes first, so that the old content can be told from the sample that fails to
    // replace it.
    ASSERT_TRUE(save_whole(root_.string(), WholeIndex{}));
    const std::string previous = read_text(cache_file());

    const mode_t old_mask = ::umask(0);  // the 0600 must not come from the umask
    std::string seen_temp;
    mode_t seen_mode = 0;
    std::string seen_text;
    // Stands in for the rename, the moment when the temporary file is finished but not yet in
    // place. It notes the file's path, mode and text, then returns an error number so that the
    // save fails. TearDown removes it with the rest of the state.
    index_store_state().rename_file = [&](const std::string& from, const std::string&) {
        seen_temp = from;
        struct stat st {};
        // The mask drops the file type and keeps the permission bits, so the value can be compared
        // with 0600.
        if (::stat(from.c_str(), &st) == 0) seen_mode = st.st_mode & 07777;
        seen_text = read_text(from);
        return EIO;
    };
    ::testing::internal::CaptureStderr();
    const bool saved = save_whole(root_.string(), sample_index());
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::umask(old_mask);

    EXPECT_FALSE(saved);
    EXPECT_EQ(err, "");
    EXPECT_EQ(seen_mode, 0600u);
    EXPECT_EQ(fs::path(seen_temp).parent_path(), cache_);
    EXPECT_TRUE(seen_temp.find("/.index-") != std::string::npos && seen_temp.ends_with(".tmp")) << seen_temp;
    EXPECT_TRUE(json::parse(seen_text).is_object()) << "the temporary file is complete before the rename";
    EXPECT_EQ(read_text(cache_file()), previous);
    // The list includes dot files, so this also shows that the failed save removed its temporary
    // file and left the old table.
    EXPECT_EQ(names_in(cache_), cache_file_and_table());
}

// A file that cannot be a cache file is refused from its ends, before anything
// reads it whole: an 8 GiB hole of zeros, a document cut short.
TEST_F(IndexStoreTest, AFileThatCannotBeACacheFileIsRefusedUnread) {
    ASSERT_TRUE(save_whole(root_.string(), sample_index()));
    const std::string whole = read_text(cache_file());
    // The stream is a temporary, closed at the end of the statement, so the shortened text is on
    // disk before the load.
    std::ofstream(cache_file(), std::ios::trunc) << whole.substr(0, whole.size() / 2);
    EXPECT_FALSE(load_index(root_.string()).has_value());
    // Shrinking to nothing first removes the old text; growing the file afterwards leaves zeros
    // alone, with no opening brace to find.
    fs::resize_file(cache_file(), 0);
    // The wide type is needed because 8 << 30 does not fit in a 32-bit int.
    fs::resize_file(cache_file(), std::uintmax_t{8} << 30);  // sparse: takes no disk
    EXPECT_FALSE(load_index(root_.string()).has_value());
}

// Saves killed part way leave temporary files; the next save removes those
// whose process is gone or that are older than any save, and no others.
TEST_F(IndexStoreTest, ASaveRemovesTheTemporaryFilesOfKilledSaves) {
    const pid_t gone = ::fork();  // a pid that no process holds once reaped
    // _exit ends the child at once, so it neither goes on with the tests nor flushes output
    // buffered by the parent.
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    // The test's own process is certainly running, so a file with its pid must be taken for a save
    // in progress.
    const std::string live = std::to_string(::getpid());
    const std::string dead = std::to_string(gone);
    // No save has run yet in this test, so the directory for the planted files must be made here.
    fs::create_directories(cache_);
    // Both kinds of temporary file are planted, one for the index and one for its table. Among the
    // kept ones, other-file.tmp shows that the ending alone does not get a file removed.
    const std::vector<std::string> stale = {".index-" + dead + "-a1b2c3.tmp", ".lists-" + dead + "-d4e5f6.tmp"};
    const std::vector<std::string> kept = {".index-" + live + "-g7h8i9.tmp", "other-file.tmp"};
    for (const auto& name : stale) std::ofstream(cache_ / name) << "partial";
    for (const auto& name : kept) std::ofstream(cache_ / name) << "partial";
    // Named as before the pid was kept: removed once older than any save takes.
    std::ofstream(cache_ / ".index-AbCdEf.tmp") << "partial";
    std::ofstream(cache_ / ".index-GhIjKl.tmp") << "partial";
    // Without a pid in the name, age has to decide: 30 hours is too old, while its neighbour
    // written a moment ago must stay.
    fs::last_write_time(cache_ / ".index-AbCdEf.tmp", fs::file_time_type::clock::now() - std::chrono::hours(30));

    ASSERT_TRUE(save_whole(root_.string(), sample_index()));
    const auto names = names_in(cache_);
    for (const auto& name : stale) EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
    for (const auto& name : kept) EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    EXPECT_EQ(std::count(names.begin(), names.end(), ".index-AbCdEf.tmp"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), ".index-GhIjKl.tmp"), 1);
}

// Root ignores permission bits, so a read-only directory is tried from a
// child process that has given up root.
std::optional<bool> run_unprivileged(const std::function<bool()>& action) {
    // Without root the action runs in this process. With root it runs in a child, so the parent
    // sees its effects on files but not on variables.
    if (::geteuid() != 0) return action();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first, because after setuid the process may no longer change it. Status 2
        // means that root could not be given up, which keeps it apart from the action's own 0 and
        // 1.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(action() ? 1 : 0);
    }
    int status = 0;
    // A failed fork, a child ended by a signal and status 2 all give nothing, and the caller then
    // skips its test instead of failing it.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 2) return std::nullopt;
    return WEXITSTATUS(status) == 1;
}

TEST_F(IndexStoreTest, SaveIntoAReadOnlyDirectoryFailsAndLeavesTheOldFile) {
    ASSERT_TRUE(save_whole(root_.string(), WholeIndex{}));
    const std::string previous = read_text(cache_file());
    // mkdtemp makes base_ for its owner alone. Without these bits the unprivileged child could not
    // reach cache_, and the save would fail for another reason than the one tested.
    for (const fs::path& dir : {base_, base_ / "cache", root_}) fs::permissions(dir, fs::perms(0755));
    // Entries can be read but not created, so the save has no place for its temporary file.
    fs::permissions(cache_, fs::perms(0555));

    const auto saved = run_unprivileged([&] { return save_whole(root_.string(), sample_index()); });
    if (!saved) GTEST_SKIP() << "cannot drop root privileges here";
    EXPECT_FALSE(*saved);
    // Read by the parent, which kept its rights; the child could not open a file that belongs to
    // root with mode 0600.
    EXPECT_EQ(read_text(cache_file()), previous);
    EXPECT_EQ(names_in(cache_), cache_file_and_table());
}

TEST_F(IndexStoreTest, SaveWhereTheDirectoryCannotExistFails) {
    // A plain file in the middle of the path stops the directory from being made even for root, so
    // this test needs no change of user.
    write_text(base_ / "plain-file", "x");
    set_cache_dir((base_ / "plain-file" / "cache").string());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(save_whole(root_.string(), sample_index()));
    EXPECT_FALSE(load_whole(root_.string()).has_value());
    // Deleting where no cache can exist must be as quiet as the failed save and load before it.
    delete_cache(root_.string());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(IndexCacheDir, OverrideThenEnvironmentThenPlatformDefault) {
    struct Case {
        const char* label;
        OsKind os;
        std::map<std::string, std::string> env;
        std::optional<std::string> override_dir;
        std::string expected;
    };
    // Both home variables are set in each case, so taking the wrong one for a platform shows up in
    // the path.
    const std::map<std::string, std::string> home{{"HOME", "/home/u"}, {"USERPROFILE", "C:\\Users\\u"}};
    auto with = [&](std::map<std::string, std::string> extra) {
        // insert leaves keys that are already present, so a case's own value would win over the
        // one from home.
        extra.insert(home.begin(), home.end());
        return extra;
    };
    // The cases follow the order of choice: the override, then the program's own variable, then
    // the platform's rule. An empty value counts as unset at each step where it is tried.
    const Case cases[] = {
        {"override wins", OsKind::Other, with({{"VANTEL_INDEX_CACHE_DIR", "/env"}}), "/over", "/over"},
        {"empty override is none", OsKind::Other, with({{"VANTEL_INDEX_CACHE_DIR", "/env"}}), "", "/env"},
        {"environment used unchanged", OsKind::Other, with({{"VANTEL_INDEX_CACHE_DIR", "rel/../x/"}}), std::nullopt, "rel/../x/"},
        {"environment beats every platform", OsKind::Windows, with({{"VANTEL_INDEX_CACHE_DIR", "/env"}, {"LOCALAPPDATA", "L:"}}),
         std::nullopt, "/env"},
        {"empty environment ignored", OsKind::Other, with({{"VANTEL_INDEX_CACHE_DIR", ""}}), std::nullopt, "/home/u/.cache/vantel-vscode"},
        {"XDG", OsKind::Other, with({{"XDG_CACHE_HOME", "/xdg/"}}), std::nullopt, "/xdg/vantel-vscode"},
        {"XDG empty", OsKind::Other, with({{"XDG_CACHE_HOME", ""}}), std::nullopt, "/home/u/.cache/vantel-vscode"},
        {"XDG unset", OsKind::Other, home, std::nullopt, "/home/u/.cache/vantel-vscode"},
        {"macOS ignores XDG", OsKind::MacOS, with({{"XDG_CACHE_HOME", "/xdg"}}), std::nullopt,
         "/home/u/Library/Caches/vantel-vscode"},
        {"Windows LOCALAPPDATA", OsKind::Windows, with({{"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"}}), std::nullopt,
         "C:\\Users\\u\\AppData\\Local\\vantel-vscode\\cache"},
        {"Windows without LOCALAPPDATA", OsKind::Windows, with({{"XDG_CACHE_HOME", "/xdg"}}), std::nullopt,
         "C:\\Users\\u\\vantel-vscode\\cache"},
    };
    // This test has no fixture, so it keeps and restores the shared state itself.
    const IndexStoreState saved = index_store_state();
    for (const auto& c : cases) {
        // The functions stored below capture a copy, so they do not depend on the lifetime of the
        // table of cases.
        const auto env = c.env;
        index_store_state().platform = PlatformEnvironment{
            c.os,
            [env](const std::string& name) -> std::optional<std::string> {
                const auto it = env.find(name);
                if (it == env.end()) return std::nullopt;
                return it->second;
            },
            [env, os = c.os] { return env.at(os == OsKind::Windows ? "USERPROFILE" : "HOME"); },
        };
        // Set in every round, with no value as well, so an override from the case before does not
        // carry over.
        set_cache_dir(c.override_dir);
        // Expected paths are plain text with the separators of the platform in the case, not of
        // the machine running the test.
        EXPECT_EQ(cache_dir(), c.expected) << c.label;
    }
    // EXPECT does not leave the function, so this line is reached even when a case fails.
    index_store_state() = saved;
}

}  // namespace
}  // namespace vantel::workspace
