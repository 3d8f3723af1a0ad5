// Sessions that span several requests or processes, through the real
// executable: a second workspace in the same process, invalidated paths the
// index never held, whole-root invalidates, and a class name defined twice.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

// POSIX leaves this declaration to the program. Backend reads the array to copy the test's own
// environment into the child's.
extern char** environ;

namespace vantel {
namespace {

namespace fs = std::filesystem;

// Writes the file and gives it the modification time asked for, so that a
// test decides whether the backend can tell the edit from the time alone.
void write_at(const fs::path& path, const std::string& text, fs::file_time_type time) {
    fs::create_directories(path.parent_path());
    // The temporary stream is destroyed at the semicolon, so the text is flushed and the file
    // closed before the next line sets the time. A named stream still open there could flush later
    // and move the time again.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::last_write_time(path, time);
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as empty text.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Values are compared as their text, which a failure then prints readably.
std::string text(const json::Value& value) { return json::to_string(value); }

// Gives a reference into the object, or to one shared null value when the name is missing, so
// lookups can be nested without checks. An absent member and a null one therefore both print as
// "null". The reference lives no longer than the object: calling this on a temporary response
// works only within the same expression, or when the result is copied.
const json::Value& member(const json::Value& object, std::string_view name) {
    static const json::Value absent;
    const json::Value* found = object.find(name);
    return found ? *found : absent;
}

// Anything that is not an object gives an empty list, so a missing section fails a comparison of
// keys instead of throwing.
std::vector<std::string> keys_of(const json::Value& object) {
    std::vector<std::string> keys;
    if (object.is_object())
        for (const auto& [key, value] : object.as_object()) keys.push_back(key);
    return keys;
}

// The names stay in their JSON form, quotes included, which is why the tests compare with
// "\"first\"" and not with "first". A record without a name contributes "null", and a response
// without a method list gives no names.
std::vector<std::string> method_names(const json::Value& cursor_response) {
    std::vector<std::string> names;
    const json::Value& methods = member(cursor_response, "methods");
    if (methods.is_array())
        for (const auto& record : methods.as_array()) names.push_back(text(member(record, "name")));
    return names;
}

// The response's MRO entries, none when it has no list.
json::Array mro_chain_of(const json::Value& cursor_response) {
    // The list is returned as a copy, so it can be used after the response it came from is gone.
    const json::Value& chain = member(cursor_response, "mro_chain");
    return chain.is_array() ? chain.as_array() : json::Array{};
}

json::Value index_request(const std::string& root) { return json::Object{{"type", "index"}, {"workspace_root", root}}; }

json::Value invalidate_file_request(const std::string& file, const std::string& root) {
    return json::Object{{"type", "invalidate"}, {"file", file}, {"workspace_root", root}};
}

// Leaving out "file" is what turns an invalidate into one for the whole root.
json::Value invalidate_root_request(const std::string& root) {
    return json::Object{{"type", "invalidate"}, {"workspace_root", root}};
}

json::Value callers_request(const std::string& method, const std::string& root) {
    return json::Object{{"type", "callers"}, {"target_method", method}, {"workspace_root", root}};
}

// A cursor request carries no "type", unlike the other requests here. The column is fixed because
// the tests choose their target by line alone.
json::Value cursor_request(const std::string& file, int line, const std::string& root) {
    return json::Object{{"file_path", file}, {"cursor_line", line}, {"cursor_col", 4}, {"workspace_root", root}};
}

// Compared with the whole response text, so an extra member or another member order would fail the
// tests as well.
const std::string kInvalidated = R"({"type":"invalidate","error":null})";

// One backend process driven a request at a time, so that files can change
// between two answers of the same process. Standard error goes to a file,
// checked empty when the process has ended.
class Backend {
public:
    // Builds the two pipes, describes the child's descriptors, builds its environment and spawns
    // it. The parent keeps the write end of the child's input and the read end of its output.
    Backend(const fs::path& cache_dir, const fs::path& stderr_file) : stderr_file_(stderr_file) {
        int in_pipe[2], out_pipe[2];
        // Close-on-exec keeps the pipe ends out of the child, except for the copies made as
        // descriptors 0 and 1. If the child inherited the write end of its own input, closing in_
        // would not end that input and finish() would wait forever.
        if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC)) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicates on 0 and 1 do not carry the close-on-exec flag, so they stay open in the
        // new program.
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::vector<std::string> extra{"VANTEL_INDEX_CACHE_DIR=" + cache_dir.string(), "VANTEL_PYTHON=/none"};
        std::vector<std::string> env_storage;
        // Inherited settings for these two variables are dropped before the test's own are
        // appended. With two entries of one name in the array, which one the child sees would
        // depend on how it looks them up.
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            if (entry.rfind("VANTEL_INDEX_CACHE_DIR=", 0) != 0 && entry.rfind("VANTEL_PYTHON=", 0) != 0)
                env_storage.emplace_back(entry);
        }
        env_storage.insert(env_storage.end(), extra.begin(), extra.end());
        // The pointers refer to the strings inside env_storage, so they are taken only after its
        // last insertion. Growing the vector later would move the strings and leave the pointers
        // dangling.
        std::vector<char*> env;
        for (auto& e : env_storage) env.push_back(e.data());
        // The spawn call finds the end of the array by this null entry.
        env.push_back(nullptr);
        // The argument array wants mutable characters, so the path is copied into a string that
        // lives until the spawn has returned.
        std::string program = VANTEL_EXECUTABLE;
        char* argv[] = {program.data(), nullptr};
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up the child's ends. With out_pipe[1] still open here, reads from out_
        // would not see the end of output after the child exits; with in_pipe[0] open, writing to
        // a dead child would not fail.
        close(in_pipe[0]);
        close(out_pipe[1]);
        in_ = in_pipe[1];
        out_ = out_pipe[0];
        if (rc != 0) throw std::runtime_error("spawn failed");
        // Writing to a child that has exited then returns an error, which ask() reports as a test
        // failure. By default the signal would end the whole test program. The setting holds for
        // the process, not just for this object.
        signal(SIGPIPE, SIG_IGN);
    }
    // Covers tests that leave early through an ASSERT. After an explicit finish() this call does
    // nothing.
    ~Backend() { finish(); }
    // A copy would close the same descriptors and wait for the same process a second time.
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // Sends one request and waits for its line; null when the process gave none.
    json::Value ask(const json::Value& request) {
        // The newline ends the request, and the answer is expected to end with one too.
        const std::string line = text(request) + "\n";
        // A pipe may take only part of the data, so writing goes on from the first byte not yet
        // accepted.
        for (std::size_t done = 0; done < line.size();) {
            const ssize_t n = write(in_, line.data() + done, line.size() - done);
            if (n <= 0) {
                ADD_FAILURE() << "the backend no longer reads its input: " << line;
                return {};
            }
            done += static_cast<std::size_t>(n);
        }
        std::string response;
        char c;
        // Reading single bytes stops exactly at the newline, so nothing of a later answer is
        // consumed and no buffer has to be carried over to the next call.
        while (read(out_, &c, 1) == 1) {
            if (c == '\n') return json::parse(response);
            response.push_back(c);
        }
        // Reached when the output ends or a read fails before a newline; the partial text is shown
        // in the failure.
        ADD_FAILURE() << "no answer to " << line << "after: " << response;
        return {};
    }

    // Ends the input and waits for the process; true when it left cleanly.
    bool finish() {
        // A negative id means the process was already waited for, or no process was started.
        if (pid_ < 0) return true;
        // The order matters: closing the input tells the child to stop, reading to the end of its
        // output keeps it from blocking on a full pipe, and only then is it waited for.
        close(in_);
        char buffer[4096];
        std::string rest;
        for (ssize_t n; (n = read(out_, buffer, sizeof buffer)) > 0;) rest.append(buffer, static_cast<std::size_t>(n));
        close(out_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        const std::string err = read_text(stderr_file_);
        // What is left over would be output that no ask() call took, such as a second line for one
        // request.
        EXPECT_EQ(rest, "");
        EXPECT_EQ(err, "");
        // Death by a signal counts as unclean, just like a nonzero exit status.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    fs::path stderr_file_;
    // Stays at -1 until the spawn stores the child's id, and returns to -1 once finish() has
    // waited for it.
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
};

class WorkspaceSession : public ::testing::Test {
protected:
    std::unique_ptr<Backend> start(const fs::path& cache_dir) {
        // The counter is raised before use, giving stderr-1, then stderr-2, so one process does
        // not overwrite what another wrote.
        return std::make_unique<Backend>(cache_dir, logs_.path() / ("stderr-" + std::to_string(++started_)));
    }

    // One process over the requests, all sent at once: its answers in order.
    static std::vector<json::Value> run(const std::vector<json::Value>& requests, const fs::path& cache_dir) {
        std::string input;
        for (const auto& request : requests) input += text(request) + "\n";
        const auto result = testing::run_process(
            {VANTEL_EXECUTABLE}, input, {"VANTEL_INDEX_CACHE_DIR=" + cache_dir.string(), "VANTEL_PYTHON=/none"});
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, 0);
        std::vector<json::Value> responses;
        for (const auto& line : testing::lines_of(result.out)) responses.push_back(json::parse(line));
        EXPECT_EQ(responses.size(), requests.size()) << result.out;
        // Pads with null values when answers are missing, so that tests may index by request.
        // Seven requests with five answers give null at 5 and 6, and the count check above has
        // already recorded the failure.
        responses.resize(requests.size());
        return responses;
    }

    // The cache file written for the root, found by the root it names.
    static std::optional<json::Value> cache_file_of(const fs::path& root, const fs::path& cache_dir) {
        // The lookup expects the cache file to name the root with symbolic links resolved, which
        // may differ from the path the test uses. The root must exist, as canonical() throws
        // otherwise.
        const std::string real_root = fs::canonical(root).string();
        for (const auto& entry : fs::directory_iterator(cache_dir)) {
            const std::string name = entry.path().filename().string();
            // Other files in the cache directory are passed over before parsing, so they need not
            // be JSON.
            if (name.rfind("index-", 0) != 0 || entry.path().extension() != ".json") continue;
            json::Value document = json::parse(read_text(entry.path()));
            if (member(document, "workspace_root") == json::Value(real_root)) return document;
        }
        return std::nullopt;
    }

    // The workspace, the caches and the logs have separate directories, so cache and log files do
    // not turn up below an indexed root. The fresh cache lets a test compare with a cold build
    // after cache_ has been filled.
    testing::TempDir tmp_, cache_, fresh_cache_, logs_;
    int started_ = 0;
};

// ---- a second workspace in the same process ----------------------------------

TEST_F(WorkspaceSession, IndexingAnotherRootKeepsTheFirstRootsCallersAndCacheFile) {
    const fs::path a = tmp_.path() / "a", b = tmp_.path() / "b";
    // The path is kept as text because it is needed three times: in the callers answers, in the
    // invalidate request and as a key in the cache file.
    const std::string app = tmp_.write("a/app.py",
                                       "def helper():\n"
                                       "    return 1\n"
                                       "\n"
                                       "def main():\n"
                                       "    return helper()\n").string();
    tmp_.write("b/tool.py",
               "def other():\n"
               "    return 2\n"
               "\n"
               "def run():\n"
               "    return other()\n");
    tmp_.write("b/more.py", "class Tool:\n    def go(self):\n        return self.stop()\n");

    // A first process leaves A's cache file, so that the session below starts
    // warm and its only save of A is the one the invalidate makes.
    ASSERT_EQ(text(member(run({index_request(a.string())}, cache_.path())[0], "cache")), R"("cold")");

    // The same callers question is asked at 1, 3 and 5: before B is indexed, after it, and after A
    // is indexed again. Answer 6 belongs to the invalidate that saves A.
    const auto responses = run({index_request(a.string()), callers_request("helper", a.string()),
                                index_request(b.string()), callers_request("helper", a.string()),
                                index_request(a.string()), callers_request("helper", a.string()),
                                invalidate_file_request(app, a.string())},
                               cache_.path());
    EXPECT_EQ(text(member(responses[0], "cache")), R"("warm")");
    EXPECT_EQ(text(member(responses[2], "error")), "null");
    for (const int at : {1, 3, 5}) {
        SCOPED_TRACE("callers answer " + std::to_string(at) + ": " + text(responses[at]));
        const json::Value& callers = member(responses[at], "callers");
        const std::size_t count = callers.is_array() ? callers.as_array().size() : 0;
        EXPECT_EQ(count, 1u);
        // Entry 0 exists only when the count is right, so a wrong answer is recorded and the loop
        // goes on to the next one.
        if (count != 1) continue;
        EXPECT_EQ(text(member(callers.as_array()[0], "file")), text(app));
        EXPECT_EQ(text(member(callers.as_array()[0], "caller_method")), R"("main")");
    }
    EXPECT_EQ(text(responses[6]), kInvalidated);

    const auto document = cache_file_of(a, cache_.path());
    ASSERT_TRUE(document.has_value());
    // Comparing the full key list shows two things at once: A's file is still there, and neither
    // tool.py nor more.py from B has slipped into A's cache file.
    EXPECT_EQ(keys_of(member(member(*document, "callers"), "contributions")), std::vector<std::string>{app});
    EXPECT_EQ(keys_of(member(*document, "files")), std::vector<std::string>{app});
}

// ---- paths the index never held ------------------------------------------------

struct UnindexedPath {
    // Relative to the workspace root, and also what a failing test prints for the parameter.
    const char* name;
    bool exists;
    // GoogleTest finds this function through the argument's type. Without it the parameter would
    // be printed as raw bytes.
    friend void PrintTo(const UnindexedPath& path, std::ostream* out) { *out << path.name; }
};

class WorkspaceSessionUnindexedPath : public WorkspaceSession, public ::testing::WithParamInterface<UnindexedPath> {};

TEST_P(WorkspaceSessionUnindexedPath, InvalidatingItLeavesTheNextStartWarmWithNothingReparsed) {
    const fs::path root = tmp_.path() / "w";
    const std::string r = root.string();
    const std::string module = tmp_.write("w/mod.py", "class Thing:\n    def go(self):\n        return 1\n").string();
    tmp_.write("w/pkg/other.py", "class Other(Thing):\n    pass\n");
    // For the missing case the path is only named in the requests and no file is created.
    if (GetParam().exists) tmp_.write(std::string("w/") + GetParam().name, "some notes\n");
    const std::string path = (root / GetParam().name).string();

    // From a fresh cache the first process builds cold. The second starts warm,
    // and its invalidate of a saved Python file writes the cache file again.
    const auto first = run({index_request(r), invalidate_file_request(path, r)}, cache_.path());
    EXPECT_EQ(text(member(first[0], "cache")), R"("cold")");
    EXPECT_EQ(text(first[1]), kInvalidated);
    const auto second =
        run({index_request(r), invalidate_file_request(path, r), invalidate_file_request(module, r)}, cache_.path());
    EXPECT_EQ(text(member(second[0], "cache")), R"("warm")");
    // A zero here shows that the first process's invalidate of the unindexed path did not make the
    // saved index stale.
    EXPECT_EQ(text(member(second[0], "reparsed_files")), "0");
    EXPECT_EQ(text(second[1]), kInvalidated);
    EXPECT_EQ(text(second[2]), kInvalidated);
    const auto document = cache_file_of(root, cache_.path());
    ASSERT_TRUE(document.has_value());
    // An absent entry reads as null, so this holds when the files section has no record of the
    // path.
    EXPECT_EQ(text(member(member(*document, "files"), path)), "null") << "the cache file lists " << path;

    const auto third = run({index_request(r)}, cache_.path());
    // The whole answer is fixed: the two classes are Thing and Other, and both Python files are
    // reused although mod.py was invalidated in the run before.
    EXPECT_EQ(text(third[0]),
              R"({"type":"index","workspace_root":")" + r +
                  R"(","class_count":2,"cache":"warm","reused_files":2,"reparsed_files":0,"error":null})");
}

// Test names may hold only letters, digits and underscores, so the suffix comes from the flag and
// not from the file name with its dot.
INSTANTIATE_TEST_SUITE_P(WorkspaceSession, WorkspaceSessionUnindexedPath,
                         ::testing::Values(UnindexedPath{"notes.txt", true}, UnindexedPath{"gone.txt", false}),
                         [](const auto& info) { return std::string(info.param.exists ? "Existing" : "Missing"); });

// ---- whole-root invalidates ----------------------------------------------------

// The edits below keep the file's size and modification time: only the
// invalidate, not the time check, can make the backend read it again.

class WorkspaceSessionRootSpelling : public WorkspaceSession, public ::testing::WithParamInterface<const char*> {};

// The parameter is appended to the root in all requests, so the same directory is tried with and
// without a final slash.
TEST_P(WorkspaceSessionRootSpelling, WholeRootInvalidateForgetsTheFilesUnderIt) {
    const std::string root = (tmp_.path() / "w").string() + GetParam();
    // "first" and "later" both have five letters, which is what keeps the two texts the same size.
    const std::string original = "class Base:\n    def first(self):\n        return 1\n";
    const std::string edited = "class Base:\n    def later(self):\n        return 1\n";
    const fs::path base = tmp_.write("w/base.py", original);
    const std::string child = tmp_.write("w/child.py", "class Child(Base):\n    pass\n").string();
    const auto time = fs::last_write_time(base);

    auto backend = start(cache_.path());
    EXPECT_EQ(text(member(backend->ask(index_request(root)), "error")), "null");
    // Child has no methods of its own, so the name in the answer must come from base.py.
    const json::Value before = backend->ask(cursor_request(child, 1, root));
    EXPECT_EQ(method_names(before), std::vector<std::string>{"\"first\""}) << text(before);

    write_at(base, edited, time);
    // Stops the test if the file system did not keep the time exactly, as the next answers would
    // then prove nothing.
    ASSERT_EQ(fs::last_write_time(base), time);
    const json::Value unchanged_time = backend->ask(cursor_request(child, 1, root));
    // The old name is expected on purpose: it shows that the process still answers from what it
    // kept, so the change after the invalidate can be credited to the invalidate.
    EXPECT_EQ(method_names(unchanged_time), std::vector<std::string>{"\"first\""}) << text(unchanged_time);

    EXPECT_EQ(text(backend->ask(invalidate_root_request(root))), kInvalidated);
    EXPECT_EQ(text(member(backend->ask(index_request(root)), "error")), "null");
    const json::Value after = backend->ask(cursor_request(child, 1, root));
    EXPECT_EQ(method_names(after), std::vector<std::string>{"\"later\""}) << text(after);
    EXPECT_TRUE(backend->finish());
}

// Looks at the first character: the empty string has only its terminator, which is zero, and is
// named Plain.
INSTANTIATE_TEST_SUITE_P(WorkspaceSession, WorkspaceSessionRootSpelling, ::testing::Values("", "/"),
                         [](const auto& info) { return std::string(*info.param ? "TrailingSlash" : "Plain"); });

// The file system root as workspace root: cursor requests outside any class
// never build a workspace index, so nothing below "/" is walked.
TEST_F(WorkspaceSession, FilesystemRootInvalidateForgetsTheFilesUnderIt) {
    // As above, the two function names have equal length, so size and time do not give the edit
    // away.
    const std::string original = "def first():\n    return 1\n";
    const std::string edited = "def later():\n    return 1\n";
    const fs::path script = tmp_.write("w/script.py", original);
    const auto time = fs::last_write_time(script);
    const auto function_name = [](const json::Value& response) {
        return text(member(member(response, "cursor_function"), "name"));
    };

    auto backend = start(cache_.path());
    EXPECT_EQ(function_name(backend->ask(cursor_request(script.string(), 2, "/"))), "\"first\"");
    write_at(script, edited, time);
    ASSERT_EQ(fs::last_write_time(script), time);
    EXPECT_EQ(function_name(backend->ask(cursor_request(script.string(), 2, "/"))), "\"first\"");

    EXPECT_EQ(text(backend->ask(invalidate_root_request("/"))), kInvalidated);
    EXPECT_EQ(function_name(backend->ask(cursor_request(script.string(), 2, "/"))), "\"later\"");
    EXPECT_TRUE(backend->finish());
    // No index was built, so there was nothing to save, and the invalidate must not have left a
    // file either.
    EXPECT_TRUE(fs::is_empty(cache_.path()));
}

TEST_F(WorkspaceSession, FilesystemRootInvalidateWithNothingIndexedAnswersAtOnce) {
    // The second request checks that the process goes on answering after the first. Walking
    // everything below "/" would make this test very slow.
    for (const auto& response : run({invalidate_root_request("/"), invalidate_root_request("/")}, cache_.path()))
        EXPECT_EQ(text(response), kInvalidated);
    EXPECT_TRUE(fs::is_empty(cache_.path()));
}

// ---- a class name defined in two files -----------------------------------------

class WorkspaceSessionTwoDefiners : public WorkspaceSession, public ::testing::WithParamInterface<bool> {};

// The definer found first loses the name (or the other one does); the
// answer after the invalidate is the one a cold build of the edited
// workspace gives.
TEST_P(WorkspaceSessionTwoDefiners, DroppingOneDefinitionAnswersAsAColdBuild) {
    const bool edit_the_found_one = GetParam();
    const std::string root = (tmp_.path() / "w").string();
    const std::string a = tmp_.write("w/lib/a.py", "class Base:\n    def run(self):\n        return 1\n").string();
    const std::string b = tmp_.write("w/lib/b.py", "class Base:\n    def stop(self):\n        return 2\n").string();
    // Another directory and no import: Base is found through the workspace index.
    const std::string c = tmp_.write("w/app/c.py", "class Child(Base):\n    pass\n").string();

    auto backend = start(cache_.path());
    EXPECT_EQ(text(member(backend->ask(index_request(root)), "error")), "null");
    const json::Value before = backend->ask(cursor_request(c, 1, root));
    // Entry 1 is read below. It follows the class at the cursor and names the file where Base was
    // found.
    ASSERT_GE(mro_chain_of(before).size(), 2u) << text(before);
    const json::Value found = member(mro_chain_of(before)[1], "file");
    // Either file is accepted, so the test does not depend on which definer the index prefers; it
    // only needs to know which one it was.
    ASSERT_TRUE(found == json::Value(a) || found == json::Value(b)) << text(before);
    // The winner is initialised first, and the loser is then the other file of the two.
    const std::string winner = found.as_string(), loser = winner == a ? b : a;
    const std::string edited = edit_the_found_one ? winner : loser;
    const std::string remaining = edit_the_found_one ? loser : winner;

    // The time moves ten seconds forward, so this edit can be told from the time as well. The
    // class is renamed, which leaves Base defined in one file only.
    write_at(edited, "class Other:\n    pass\n", fs::last_write_time(edited) + std::chrono::seconds(10));
    EXPECT_EQ(text(backend->ask(invalidate_file_request(edited, root))), kInvalidated);
    const json::Value after = backend->ask(cursor_request(c, 1, root));
    EXPECT_TRUE(backend->finish());

    // Runs on the edited workspace with an unused cache directory, so the answer owes nothing to
    // the session above.
    const auto cold = run({index_request(root), cursor_request(c, 1, root)}, fresh_cache_.path());
    EXPECT_EQ(text(member(cold[0], "cache")), R"("cold")");
    ASSERT_GE(mro_chain_of(cold[1]).size(), 2u) << text(cold[1]);
    // Checks the cold answer by itself first. Otherwise the comparisons below could pass with both
    // answers wrong in the same way.
    EXPECT_EQ(text(member(mro_chain_of(cold[1])[1], "file")), text(remaining));
    EXPECT_EQ(text(member(after, "mro_chain")), text(member(cold[1], "mro_chain")));
    EXPECT_EQ(text(member(after, "methods")), text(member(cold[1], "methods")));
}

// The suffix says which definer is edited: the one the first answer named, or the other.
INSTANTIATE_TEST_SUITE_P(WorkspaceSession, WorkspaceSessionTwoDefiners, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "FoundOne" : "OtherOne"); });

}  // namespace
}  // namespace vantel
