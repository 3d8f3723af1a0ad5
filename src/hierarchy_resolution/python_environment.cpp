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

extern char** environ;

namespace vantel::hierarchy_resolution {

namespace {

// The helper's program. Paths travel hex-encoded (of their file-system
// bytes) because they need not be valid UTF-8.
constexpr const char* kHelperScript = R"PY(
import os, sys
if sys.path and sys.path[0] in ('', os.getcwd()):
    del sys.path[0]
proto_in = os.fdopen(os.dup(0), 'rb', buffering=0)
proto_out = os.fdopen(os.dup(1), 'wb', buffering=0)
null = os.open(os.devnull, os.O_RDWR)
os.dup2(null, 0)
os.dup2(null, 1)
os.dup2(null, 2)
import json, importlib.util, site

def hexpath(p):
    return os.fsencode(p).hex()

def find_module(name):
    spec = importlib.util.find_spec(name)
    if spec is None:
        return {'found': False}
    out = {'found': True}
    origin = spec.origin
    # Frozen standard-library modules still have their source file.
    if origin == 'frozen':
        origin = getattr(spec.loader_state, 'filename', None) or origin
    out['origin'] = hexpath(origin) if isinstance(origin, str) else None
    locs = spec.submodule_search_locations
    out['paths'] = [hexpath(p) for p in locs] if locs is not None else None
    return out

def package_dirs():
    dirs = []
    try:
        dirs.extend(p for p in site.getsitepackages() if isinstance(p, str))
    except BaseException:
        pass
    try:
        user = site.getusersitepackages()
        if isinstance(user, str):
            dirs.append(user)
    except BaseException:
        pass
    return {'dirs': [hexpath(d) for d in dirs]}

def loaded_class(name):
    for module in list(sys.modules.values()):
        try:
            obj = getattr(module, name, None)
        except BaseException:
            continue
        if isinstance(obj, type) and getattr(obj, '__name__', None) == name:
            attrs = []
            for key, value in list(vars(obj).items()):
                kind = callable(value) or isinstance(value, (classmethod, staticmethod, property))
                attrs.append([key, bool(kind)])
            return {'found': True, 'attrs': attrs}
    return {'found': False}

OPS = {'find_module': lambda q: find_module(q['name']),
       'package_dirs': lambda q: package_dirs(),
       'loaded_class': lambda q: loaded_class(q['name'])}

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

std::optional<std::string> unhex(const json::Value* v) {
    if (!v || !v->is_string()) return std::nullopt;
    const std::string& text = v->as_string();
    if (text.size() % 2) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 2);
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

constexpr double kRetryPauseSeconds = 30.0;

std::string default_interpreter() {
    const char* named = std::getenv("VANTEL_PYTHON");
    return named && *named ? named : "python3";
}

}  // namespace

PythonEnvironment::PythonEnvironment() : interpreter_(default_interpreter()) {}

PythonEnvironment::~PythonEnvironment() { stop(); }

void PythonEnvironment::set_interpreter(std::string path) {
    stop();
    interpreter_ = std::move(path);
    retry_after_ = 0;
}

void PythonEnvironment::helper_died() {
    // A helper that exits before its first answer would fail again at once:
    // without a pause every lookup of a scan would start a process.
    if (!answered_) retry_after_ = monotonic_seconds() + kRetryPauseSeconds;
    stop();
}

void PythonEnvironment::stop() {
    if (channel_ >= 0) ::close(channel_);
    channel_ = -1;
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    pending_.clear();
}

bool PythonEnvironment::ensure_started() {
    if (pid_ > 0) return true;
    if (retry_after_ > 0 && monotonic_seconds() < retry_after_) return false;
    // One socket for both directions: unlike a pipe, writing to a helper
    // that died fails with an error instead of raising SIGPIPE.
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 0);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::string interpreter = interpreter_;
    std::string flag = "-c";
    std::string script = kHelperScript;
    char* argv[] = {interpreter.data(), flag.data(), script.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, interpreter.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(channel[1]);
    if (rc != 0) {
        ::close(channel[0]);
        retry_after_ = monotonic_seconds() + kRetryPauseSeconds;
        return false;
    }
    pid_ = pid;
    channel_ = channel[0];
    pending_.clear();
    answered_ = false;
    return true;
}

std::optional<json::Value> PythonEnvironment::query(const json::Value& request) {
    if (!ensure_started()) return std::nullopt;
    const double deadline = monotonic_seconds() + static_cast<double>(timeout_.count()) / 1000.0;
    std::string line = json::to_string(request);
    line.push_back('\n');
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t w = ::send(channel_, line.data() + written, line.size() - written, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            helper_died();
            return std::nullopt;
        }
        written += static_cast<std::size_t>(w);
    }
    for (;;) {
        const auto newline = pending_.find('\n');
        if (newline != std::string::npos) {
            const std::string answer = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            try {
                json::Value value = json::parse(answer);
                answered_ = true;
                if (!value.is_object() || value.find("failed")) return std::nullopt;
                return value;
            } catch (...) {
                stop();  // the conversation is out of step; start afresh
                return std::nullopt;
            }
        }
        const double left_ms = (deadline - monotonic_seconds()) * 1000.0;
        if (left_ms <= 0) {
            stop();
            return std::nullopt;
        }
        pollfd fd{channel_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left_ms) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;  // the deadline check above ends the wait
        char buffer[65536];
        const ssize_t r = ::read(channel_, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            helper_died();
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<std::size_t>(r));
    }
}

std::optional<ModuleLocation> PythonEnvironment::find_module(std::string_view dotted_name) {
    json::Value request(json::Object{{"op", "find_module"}, {"name", std::string(dotted_name)}});
    auto answer = query(request);
    if (!answer) return std::nullopt;
    const json::Value* found = answer->find("found");
    if (!found || !found->is_bool() || !found->as_bool()) return std::nullopt;
    ModuleLocation location;
    location.origin = unhex(answer->find("origin"));
    const json::Value* paths = answer->find("paths");
    if (paths && paths->is_array()) {
        std::vector<std::string> list;
        for (const auto& p : paths->as_array())
            if (auto path = unhex(&p)) list.push_back(std::move(*path));
        location.package_paths = std::move(list);
    }
    return location;
}

std::vector<std::string> PythonEnvironment::package_directories() {
    auto answer = query(json::Value(json::Object{{"op", "package_dirs"}}));
    std::vector<std::string> dirs;
    if (!answer) return dirs;
    const json::Value* list = answer->find("dirs");
    if (list && list->is_array())
        for (const auto& d : list->as_array())
            if (auto path = unhex(&d)) dirs.push_back(std::move(*path));
    return dirs;
}

std::optional<std::vector<ClassAttribute>> PythonEnvironment::loaded_class_attributes(std::string_view class_name) {
    json::Value request(json::Object{{"op", "loaded_class"}, {"name", std::string(class_name)}});
    auto answer = query(request);
    if (!answer) return std::nullopt;
    const json::Value* found = answer->find("found");
    const json::Value* attrs = answer->find("attrs");
    if (!found || !found->is_bool() || !found->as_bool() || !attrs || !attrs->is_array()) return std::nullopt;
    std::vector<ClassAttribute> result;
    for (const auto& item : attrs->as_array()) {
        if (!item.is_array() || item.as_array().size() != 2) return std::nullopt;
        const auto& pair = item.as_array();
        if (!pair[0].is_string() || !pair[1].is_bool()) return std::nullopt;
        result.push_back({pair[0].as_string(), pair[1].as_bool()});
    }
    return result;
}


}  // namespace vantel::hierarchy_resolution
