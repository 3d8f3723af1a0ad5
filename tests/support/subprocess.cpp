/*
 * Starts a program with its three standard streams on pipes, then feeds and drains them from one
 * poll loop until both outputs reach their end, and only then collects the exit code or signal.
 * The other helpers put the executable under test in front of the arguments and cut captured
 * output into lines.
 */
#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vantel::testing {

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::vector<std::string>& extra_env) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // The child keeps just the copies made by dup2, which drops the close-on-exec flag. Otherwise
    // it would hold the write end of its own input and not see it end, and programs started from
    // other threads could inherit these pipes.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Extra variables replace inherited ones of the same name.
    std::vector<std::string> env_storage;
    // Names are compared with their '=', so an extra PATH= does not remove PATHEXT=.
    auto overridden = [&](std::string_view entry) {
        const auto name = entry.substr(0, entry.find('=') + 1);
        for (const auto& e : extra_env)
            if (std::string_view(e).substr(0, e.find('=') + 1) == name) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) env_storage.emplace_back(*e);
    for (const auto& e : extra_env) env_storage.push_back(e);
    // These pointers lead into env_storage, so they are taken once it has stopped growing.
    std::vector<char*> env;
    for (auto& e : env_storage) env.push_back(e.data());
    env.push_back(nullptr);

    pid_t pid;
    // posix_spawn does not search PATH: argv must not be empty and its first element must be a
    // path.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // If the parent kept the child's write ends open, the output pipes would not reach their end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));

    // Feed input and drain both outputs together so no pipe fills up.
    signal(SIGPIPE, SIG_IGN);
    ProcessResult result;
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    // With nothing to send, closing at once lets a child that reads its input finish.
    if (input.empty()) { close(in_fd); in_fd = -1; }
    bool out_open = true, err_open = true;
    char buf[65536];
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        int out_i = -1, err_i = -1, in_i = -1;
        if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_i = n++; }
        if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_i = n++; }
        if (in_fd >= 0) { fds[n] = {in_fd, POLLOUT, 0}; in_i = n++; }
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A child that closed its input also wakes this branch; write then fails, and the rest of
        // the input is dropped.
        if (in_i >= 0 && fds[in_i].revents) {
            const ssize_t w = write(in_fd, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            if (w < 0 || written == input.size()) { close(in_fd); in_fd = -1; }
        }
        auto drain = [&](int i, int fd, std::string& into, bool& open) {
            // A hang-up sets revents without POLLIN too; read then returns 0 and the stream is
            // marked closed.
            if (i < 0 || !fds[i].revents) return;
            const ssize_t r = read(fd, buf, sizeof buf);
            if (r > 0) into.append(buf, static_cast<std::size_t>(r));
            else open = false;
        };
        drain(out_i, out_pipe[0], result.out, out_open);
        drain(err_i, err_pipe[0], result.err, err_open);
    }
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    // Waiting comes after draining, since a child blocked on a full pipe would not exit.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

ProcessResult run_vantel(const std::string& input, const std::vector<std::string>& args) {
    std::vector<std::string> argv{VANTEL_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, input);
}

// "a\n\nb\n" gives "a", "" and "b": a final line feed adds no empty line, and empty text gives no
// lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace vantel::testing
