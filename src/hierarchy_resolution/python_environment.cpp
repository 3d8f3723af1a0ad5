/*
 * Answers questions about a Python installation (where a module lies, which directories hold
 * packages, what the interpreter's startup classes define) by talking to a helper run by that
 * interpreter. The public lookups build a JSON request and pass it to query, which starts the
 * helper on demand, sends one line and waits for one line back. Package directories and class
 * attributes are kept after the first good answer, module lookups are not. The helper's pid,
 * channel and unread bytes are shared state that stop resets together. Nothing here takes a lock,
 * so calls on one object must not overlap.
 */
#include "hierarchy_resolution/python_environment.h"

#include "platform/json/json_value.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

// POSIX leaves this declaration to the program. The helper gets the whole environment through it,
// and its script reads PYTHONPATH from there itself, because -I makes the interpreter ignore that
// variable.
extern char** environ;

namespace vantel::hierarchy_resolution {

namespace {

// The helper's program. Paths travel hex-encoded (of their file-system
// bytes) because they need not be valid UTF-8. It imports nothing but the
// standard library it needs itself, before the first question.
constexpr const char* kHelperScript = R"PY(
import sys
# The classes runtime questions may look at: those of the modules the
# interpreter loaded by itself, before this program imported anything
# (__main__ is this program). Nothing is imported on behalf of a question.
def _startup_classes():
    found = {}
    for key, module in list(sys.modules.items()):
        if key == '__main__':
            continue
        try:
            members = list(vars(module).items())
        except BaseException:
            continue
        for name, value in members:
            if name not in found and isinstance(value, type) and type.__dict__['__name__'].__get__(value) == name:
                found[name] = value
    return found
STARTUP_CLASSES = _startup_classes()
STARTUP_MODULES = dict((k, m) for k, m in list(sys.modules.items()) if k != '__main__')
import os
proto_in = os.fdopen(os.dup(0), 'rb', buffering=0)
proto_out = os.fdopen(os.dup(1), 'wb', buffering=0)
null = os.open(os.devnull, os.O_RDWR)
os.dup2(null, 0)
os.dup2(null, 1)
os.dup2(null, 2)
import json, time, _imp, importlib.machinery, site

def hexpath(p):
    return os.fsencode(p).hex()

# Suffixes in the order the path finder tries them: extensions, source, bytecode.
SUFFIXES = (list(importlib.machinery.EXTENSION_SUFFIXES) + list(importlib.machinery.SOURCE_SUFFIXES)
            + list(importlib.machinery.BYTECODE_SUFFIXES))

def venv_prefix():
    # The interpreter runs without the site module, which is what would have
    # read pyvenv.cfg; read it here as data.
    exe_dir = os.path.dirname(os.path.abspath(sys.executable or ''))
    prefix = os.path.dirname(exe_dir)
    for conf in (os.path.join(exe_dir, 'pyvenv.cfg'), os.path.join(prefix, 'pyvenv.cfg')):
        if not os.path.isfile(conf):
            continue
        system = False
        try:
            with open(conf, 'rb') as handle:
                for line in handle.read().decode('utf-8', 'replace').splitlines():
                    key, eq, value = line.partition('=')
                    if eq and key.strip().lower() == 'include-system-site-packages':
                        system = value.strip().lower() == 'true'
        except OSError:
            pass
        return prefix, system
    return None, True

def site_layout():
    # (site directories in the order the site module would add them, the
    # installed-package directories as site.getsitepackages() would give them)
    venv, system = venv_prefix()
    prefixes = ([venv] if venv else []) + ([sys.prefix, sys.exec_prefix] if system else [])
    try:
        packages = [p for p in site.getsitepackages(prefixes) if isinstance(p, str)]
    except BaseException:
        packages = []
    try:
        user = site.getusersitepackages()
    except BaseException:
        user = None
    if not isinstance(user, str):
        user = None
    user_enabled = user and system and not (hasattr(os, 'geteuid') and os.geteuid() != os.getuid())
    ordered = []
    if venv:
        ordered += [p for p in packages if p.startswith(os.path.join(venv, ''))]
    if user_enabled:
        ordered.append(user)
    ordered += [p for p in packages if p not in ordered]
    return ordered, packages + ([user] if user else [])

def pth_directories(site_dir):
    # The path lines of .pth files; their import lines are code and are skipped.
    try:
        names = sorted(os.listdir(site_dir))
    except OSError:
        return []
    found = []
    for name in names:
        if not name.endswith('.pth') or name.startswith('.'):
            continue
        try:
            with open(os.path.join(site_dir, name), 'rb') as handle:
                lines = handle.read().splitlines()
        except OSError:
            continue
        for line in lines:
            line = line.rstrip()
            if not line or line.startswith(b'#') or line.startswith((b'import ', b'import\t')):
                continue
            try:
                found.append(os.path.abspath(os.path.join(site_dir, os.fsdecode(line))))
            except (ValueError, UnicodeError):
                pass
    return found

def search_path(site_dirs):
    entries = [p for p in os.environ.get('PYTHONPATH', '').split(os.pathsep) if os.path.isabs(p)]
    entries += [p for p in sys.path if isinstance(p, str) and os.path.isabs(p)]
    for site_dir in site_dirs:
        entries.append(site_dir)
        entries += pth_directories(site_dir)
    unique = []
    for entry in entries:
        entry = os.path.normpath(entry)
        if entry not in unique:
            unique.append(entry)
    return unique

SITE_DIRS, PACKAGE_DIRS = site_layout()
SEARCH_PATH = search_path(SITE_DIRS)

listings = {}

def listing(directory):
    # Entry names, kept while the directory's modification time stands. A
    # directory changed in the last two seconds is listed again each time:
    # a change within the same clock tick would leave its time as it was.
    try:
        stamp = os.stat(directory).st_mtime_ns
    except (OSError, ValueError):
        return None
    kept = listings.get(directory)
    if kept is not None and kept[0] == stamp:
        return kept[1]
    try:
        names = frozenset(os.listdir(directory))
    except (OSError, ValueError):
        return None
    if len(listings) > 4096:
        listings.clear()
    if time.time() * 1e9 - stamp > 2e9:
        listings[directory] = (stamp, names)
    return names

def find_in_directory(directory, part):
    # (origin, package directories or None), or (None, [portion]) for a
    # namespace portion, or None; the names must appear in the listing, so
    # case-insensitive file systems answer as the import system does.
    names = listing(directory)
    if names is None:
        return None
    portion = None
    if part in names:
        base = os.path.join(directory, part)
        for suffix in SUFFIXES:
            init = os.path.join(base, '__init__' + suffix)
            if os.path.isfile(init):
                return init, [base]
        if os.path.isdir(base):
            portion = base
    for suffix in SUFFIXES:
        if part + suffix in names:
            full = os.path.join(directory, part + suffix)
            if os.path.isfile(full):
                return full, None
    if portion is not None:
        return None, [portion]
    return None

def search(entries, part):
    portions = []
    for entry in entries:
        if not isinstance(entry, str) or not os.path.isabs(entry):
            continue
        hit = find_in_directory(entry, part)
        if hit is None:
            continue
        if hit[0] is None:
            portions.extend(hit[1])
            continue
        return hit
    if portions:
        return None, portions
    return None

def described(spec):
    origin = getattr(spec, 'origin', None)
    if origin == 'frozen':
        origin = getattr(getattr(spec, 'loader_state', None), 'filename', None) or origin
    locations = getattr(spec, 'submodule_search_locations', None)
    return origin, (list(locations) if locations is not None else None)

def frozen(name, parts):
    if not _imp.is_frozen(name):
        return None
    package = _imp.is_frozen_package(name)
    stdlib = getattr(sys, '_stdlib_dir', None)
    if stdlib:
        base = os.path.join(stdlib, *parts)
        source = os.path.join(base, '__init__.py') if package else base + '.py'
        if os.path.isfile(source):
            return source, ([base] if package else None)
    return 'frozen', ([] if package else None)

def loaded_spec(name):
    module = STARTUP_MODULES.get(name)
    try:
        return vars(module).get('__spec__') if module is not None else None
    except TypeError:
        return None

def locate(name):
    # Where the import system would find the module, without importing it or
    # any of its parent packages: a parent's directories are taken as they
    # lie on disk, not as its __init__ might change them.
    if not isinstance(name, str) or not name:
        return None
    parts = name.split('.')
    if not all(parts):
        return None
    found = None
    for depth in range(1, len(parts) + 1):
        if found is not None and found[1] is None:
            return None  # a module without directories has no submodules
        prefix = '.'.join(parts[:depth])
        spec = loaded_spec(prefix)
        if spec is not None:
            found = described(spec)
            continue
        if depth == 1 and prefix in sys.builtin_module_names:
            found = ('built-in', None)
            continue
        hit = frozen(prefix, parts[:depth])
        if hit is None:
            hit = search(SEARCH_PATH if depth == 1 else found[1], parts[depth - 1])
        if hit is None:
            return None
        found = hit
    return found

def find_module(name):
    found = locate(name)
    if found is None:
        return {'found': False}
    origin, locations = found
    return {'found': True,
            'origin': hexpath(origin) if isinstance(origin, str) else None,
            'paths': [hexpath(p) for p in locations] if locations is not None else None}

def package_dirs():
    return {'dirs': [hexpath(d) for d in PACKAGE_DIRS]}

def attributes(cls):
    out = []
    for key, value in list(vars(cls).items()):
        kind = callable(value) or isinstance(value, (classmethod, staticmethod, property))
        out.append([key, bool(kind)])
    return out

def loaded_classes():
    classes = []
    for name, cls in STARTUP_CLASSES.items():
        try:
            classes.append([name, attributes(cls)])
        except BaseException:
            pass
    return {'classes': classes}

OPS = {'find_module': lambda q: find_module(q['name']),
       'package_dirs': lambda q: package_dirs(),
       'loaded_classes': lambda q: loaded_classes()}

for line in proto_in:
    try:
        q = json.loads(line)
        answer = OPS[q['op']](q)
    except BaseException:
        answer = {'failed': True}
    try:
        data = json.dumps(answer)
    except BaseException:
        data = '{"failed": true}'
    proto_out.write(data.encode('ascii') + b'\n')
)PY";

// Turns two hex digits at a time back into one byte: "2f61" gives 2*16+15 = 47 and 6*16+1 = 97,
// the path "/a". A null pointer, a JSON null or other non-string, an odd length or a foreign
// character gives nullopt, so the result of find can be passed in unchecked. An empty string
// decodes to an empty path, not to nullopt.
std::optional<std::string> unhex(const json::Value* v) {
    if (!v || !v->is_string()) return std::nullopt;
    const std::string& text = v->as_string();
    if (text.size() % 2) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    // Lower case is enough because the helper encodes with Python's bytes.hex(), which writes no
    // capitals; "2F" is rejected.
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
    return bytes;
}

// Shared by three separate timers: starting the helper, asking for package directories and asking
// for the startup classes.
constexpr double kRetryPauseSeconds = 30.0;

// A variable that is set but empty counts as unset. The fallback has no slash, so the spawn call
// looks it up on PATH.
std::string default_interpreter() {
    const char* named = std::getenv("VANTEL_PYTHON");
    return named && *named ? named : "python3";
}

}  // namespace

// No process starts here; the first question that needs one does that.
PythonEnvironment::PythonEnvironment() : interpreter_(default_interpreter()) {}

// Without this the helper would be left unreaped after its owner is gone.
PythonEnvironment::~PythonEnvironment() { stop(); }

// Everything learned so far describes the old interpreter, so its helper and both kept answers are
// dropped. The three timers go back to 0, which means no pause, so that a failure of the old
// interpreter does not delay the first question to the new one.
void PythonEnvironment::set_interpreter(std::string path) {
    stop();
    interpreter_ = std::move(path);
    retry_after_ = 0;
    package_dirs_.reset();
    loaded_classes_.reset();
    dirs_retry_after_ = classes_retry_after_ = 0;
}

// Called when sending fails or the channel reports its end. A helper that had already answered is
// replaced at the next question without any pause.
void PythonEnvironment::helper_died() {
    // A helper that exits before its first answer would fail again at once:
    // without a pause every lookup of a scan would start a process.
    if (!answered_) retry_after_ = monotonic_seconds() + kRetryPauseSeconds;
    stop();
}

// Returns the object to the state with no helper, from which ensure_started can begin again. It
// may be called at any time and repeatedly, since each step checks for or tolerates a helper that
// is already gone.
void PythonEnvironment::stop() {
    if (channel_ >= 0) ::close(channel_);
    channel_ = -1;
    // The guard matters: kill with -1 would signal every process this one may signal, and with 0
    // its whole process group.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status;
        // SIGKILL cannot be caught, so this wait is normally short. A signal arriving here
        // interrupts waitpid, and giving up then would leave a zombie behind.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    // Bytes left from the old helper would otherwise be read as the start of the new helper's
    // first answer.
    pending_.clear();
}

// True when a helper process has been started and not yet stopped, which does not prove that it
// still runs: a death shows up in query, when sending or reading fails. False during a pause or
// when the start fails.
bool PythonEnvironment::ensure_started() {
    if (pid_ > 0) return true;
    if (retry_after_ > 0 && monotonic_seconds() < retry_after_) return false;
    // One socket for both directions: unlike a pipe, writing to a helper
    // that died fails with an error instead of raising SIGPIPE.
    int channel[2];
    // Close-on-exec keeps both original descriptors out of the helper; the copies made on 0 and 1
    // below do not carry the flag. If the helper inherited our end as well, it would never see end
    // of input when we close the channel.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 0);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
    // The interpreter's own startup messages are discarded from the beginning, before the script
    // redirects its standard streams.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Keeps the helper from holding the caller's current directory in use for as long as it lives.
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An ignored signal stays ignored across exec, so a caller that ignores SIGPIPE would pass
    // that on. The set has no effect unless the flag below is given too.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    // -I: neither the current directory nor the script's, nor PYTHON*
    // variables, nor the user's site directory; -S: no site module, so no
    // .pth file, sitecustomize or usercustomize runs; -B: nothing written.
    // All three exist in every Python 3 (-P, from 3.11 on, is part of -I).
    std::string interpreter = interpreter_;
    // argv needs writable character pointers, so the constants are copied into strings that live
    // until the spawn call has returned.
    std::string isolated = "-I", no_site = "-S", no_bytecode = "-B", flag = "-c";
    std::string script = kHelperScript;
    char* argv[] = {interpreter.data(), isolated.data(), no_site.data(), no_bytecode.data(),
                    flag.data(),        script.data(),   nullptr};
    pid_t pid = -1;
    // The result is the error number itself, not -1 with errno.
    const int rc = ::posix_spawnp(&pid, interpreter.c_str(), &actions, &attributes, argv, environ);
    // Cleanup is the same for success and failure, so it comes before rc is examined. Our copy of
    // the helper's end is closed here as well: while it stayed open, reading would not report end
    // of file after the helper's death.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(channel[1]);
    // Covers an interpreter that cannot be started, so that a scan does not retry at every lookup.
    // POSIX also lets a failed exec appear as a child that exits with 127; that case arrives at
    // helper_died before any answer and gets the same pause.
    if (rc != 0) {
        ::close(channel[0]);
        retry_after_ = monotonic_seconds() + kRetryPauseSeconds;
        return false;
    }
    // Members change only after a successful start. With answered_ false, the new helper's death
    // before its first answer brings a pause.
    pid_ = pid;
    channel_ = channel[0];
    pending_.clear();
    answered_ = false;
    return true;
}

// Sends one request and returns the object the helper answers with. Nullopt covers no helper, a
// helper that died, the time limit, an unreadable line, an answer that is not an object and one
// marked as failed; callers cannot tell these apart. Answers carry no identifier, so each must be
// matched to its request by order alone.
std::optional<json::Value> PythonEnvironment::query(const json::Value& request) {
    if (!ensure_started()) return std::nullopt;
    // Taken after the spawn, so the interpreter's startup and the script's preparation count
    // against the first question's limit. The count is in milliseconds: 1500 adds 1.5 seconds.
    const double deadline = monotonic_seconds() + static_cast<double>(timeout_.count()) / 1000.0;
    // Counts requests that got as far as a started helper, including those that fail later.
    ++questions_asked_;
    std::string line = json::to_string(request);
    // The helper reads its input line by line and would wait on without this terminator.
    line.push_back('\n');
    std::size_t written = 0;
    while (written < line.size()) {
        // A stream socket may accept part of the data, so the loop continues from the first unsent
        // byte. MSG_NOSIGNAL makes a closed peer an error return.
        const ssize_t w = ::send(channel_, line.data() + written, line.size() - written, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            helper_died();
            return std::nullopt;
        }
        written += static_cast<std::size_t>(w);
    }
    // Each round looks for a complete line first, then checks the deadline, then waits for more
    // bytes. An answer that has arrived in full is therefore still used when the deadline has just
    // passed.
    for (;;) {
        const auto newline = pending_.find('\n');
        if (newline != std::string::npos) {
            const std::string answer = pending_.substr(0, newline);
            // The newline is removed along with the line; anything after it stays for the next
            // call.
            pending_.erase(0, newline + 1);
            try {
                json::Value value = json::parse(answer);
                // Set before the answer is judged: even a failed one proves that this interpreter
                // can run the helper.
                answered_ = true;
                // The presence of the member decides, whatever its value.
                if (!value.is_object() || value.find("failed")) return std::nullopt;
                return value;
            } catch (...) {
                stop();  // the conversation is out of step; start afresh
                return std::nullopt;
            }
        }
        const double left_ms = (deadline - monotonic_seconds()) * 1000.0;
        // The helper is killed rather than left to finish, because its late answer would be taken
        // as the reply to the next question.
        if (left_ms <= 0) {
            stop();
            return std::nullopt;
        }
        pollfd fd{channel_, POLLIN, 0};
        // The cast cuts off fractions: 0.4 ms left would become 0, and poll would return at once
        // and spin until the deadline. Adding one makes that a wait of 1 ms, at the price of
        // overshooting by at most about that much.
        const int ready = ::poll(&fd, 1, static_cast<int>(left_ms) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;  // the deadline check above ends the wait
        char buffer[65536];
        const ssize_t r = ::read(channel_, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        // Zero means the helper has closed its end, normally by exiting.
        if (r <= 0) {
            helper_died();
            return std::nullopt;
        }
        // Long answers arrive in several pieces, so they are gathered here until the newline
        // appears.
        pending_.append(buffer, static_cast<std::size_t>(r));
    }
}

// Nullopt means either that the module was not found or that no usable answer came. A plain module
// has an origin and no package_paths; a regular package has both; a namespace package has
// package_paths but no origin. The origin need not be a file: built-in modules report "built-in".
std::optional<ModuleLocation> PythonEnvironment::find_module(std::string_view dotted_name) {
    json::Value request(json::Object{{"op", "find_module"}, {"name", std::string(dotted_name)}});
    auto answer = query(request);
    if (!answer) return std::nullopt;
    const json::Value* found = answer->find("found");
    if (!found || !found->is_bool() || !found->as_bool()) return std::nullopt;
    ModuleLocation location;
    location.origin = unhex(answer->find("origin"));
    const json::Value* paths = answer->find("paths");
    // An absent list says the module is no package. A present but empty one is different: the
    // helper sends it for a frozen package whose source it cannot find.
    if (paths && paths->is_array()) {
        std::vector<std::string> list;
        for (const auto& p : paths->as_array())
            if (auto path = unhex(&p)) list.push_back(std::move(*path));
        location.package_paths = std::move(list);
    }
    return location;
}

// The first good answer is kept until the interpreter changes, even if it is an empty list. A
// failure also returns an empty list but is not kept, so the question is asked again after the
// pause.
std::vector<std::string> PythonEnvironment::package_directories() {
    if (package_dirs_) return *package_dirs_;
    if (dirs_retry_after_ > 0 && monotonic_seconds() < dirs_retry_after_) return {};
    auto answer = query(json::Value(json::Object{{"op", "package_dirs"}}));
    // The pointer refers into answer, which must stay alive until the list has been read.
    const json::Value* list = answer ? answer->find("dirs") : nullptr;
    if (!list || !list->is_array()) {
        // This timer also covers timeouts and failed answers, for which query itself sets no
        // pause.
        dirs_retry_after_ = monotonic_seconds() + kRetryPauseSeconds;
        return {};
    }
    std::vector<std::string> dirs;
    // An entry that does not decode is left out and the rest are kept.
    for (const auto& d : list->as_array())
        if (auto path = unhex(&d)) dirs.push_back(std::move(*path));
    package_dirs_ = std::move(dirs);
    return *package_dirs_;
}

// Fills loaded_classes_ once per interpreter and returns whether it is available. Each entry pairs
// a class name with its attributes, such as ["list", [["append", true], ["__doc__", false]]],
// where the flag is true for callables, class and static methods, and properties.
bool PythonEnvironment::load_classes() {
    if (loaded_classes_) return true;
    if (classes_retry_after_ > 0 && monotonic_seconds() < classes_retry_after_) return false;
    auto answer = query(json::Value(json::Object{{"op", "loaded_classes"}}));
    const json::Value* list = answer ? answer->find("classes") : nullptr;
    if (!list || !list->is_array()) {
        classes_retry_after_ = monotonic_seconds() + kRetryPauseSeconds;
        return false;
    }
    std::unordered_map<std::string, std::vector<ClassAttribute>> classes;
    for (const auto& entry : list->as_array()) {
        // The size is checked before the two elements are accessed; an entry of another shape is
        // skipped without losing the other classes.
        if (!entry.is_array() || entry.as_array().size() != 2) continue;
        const json::Value& name = entry.as_array()[0];
        const json::Value& attrs = entry.as_array()[1];
        if (!name.is_string() || !attrs.is_array()) continue;
        std::vector<ClassAttribute> attributes;
        // One malformed attribute drops the whole class, so that an incomplete attribute list is
        // not mistaken for the full one.
        bool well_formed = true;
        for (const auto& item : attrs.as_array()) {
            if (!item.is_array() || item.as_array().size() != 2 || !item.as_array()[0].is_string() ||
                !item.as_array()[1].is_bool()) {
                well_formed = false;
                break;
            }
            attributes.push_back({item.as_array()[0].as_string(), item.as_array()[1].as_bool()});
        }
        // If a name came twice, emplace would keep the first.
        if (well_formed) classes.emplace(name.as_string(), std::move(attributes));
    }
    // Assigned only when the map is complete, because load_classes takes any value here as
    // finished.
    loaded_classes_ = std::move(classes);
    return true;
}

// Returns a copy of the class's own attributes, without inherited ones, since the helper reads
// them with vars. Nullopt means an unknown class or no data from the helper; a known class without
// attributes gives an empty vector.
std::optional<std::vector<ClassAttribute>> PythonEnvironment::loaded_class_attributes(std::string_view class_name) {
    if (!load_classes()) return std::nullopt;
    const auto it = loaded_classes_->find(std::string(class_name));
    if (it == loaded_classes_->end()) return std::nullopt;
    return it->second;
}

}  // namespace vantel::hierarchy_resolution
