/*
 * Forks a child with its output redirected, reads standard output and standard error until both
 * close, then collects how it ended. The two public functions differ only in the descriptor pair
 * they make for standard output, a pipe or a pty, and share the rest. The order in the parent
 * matters: close the child's ends, drain, then wait.
 */
#include "shell/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// The pointers borrow from texts, which must stay alive and unchanged while they are in use.
// execve needs the null at the end.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs in the forked child and leaves by _exit, so that buffers and exit handlers inherited from
// the test process don't run twice. Status 126 means the directory could not be entered, 127 that
// the program could not be started.
[[noreturn]] void exec_child(std::string program, std::vector<std::string> args,
                             std::vector<std::string> env, const std::string& cwd, int out_fd,
                             int err_fd, unsigned timeout_seconds) {
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    alarm(timeout_seconds);  // survives exec: SIGALRM ends a child that hangs
    // Must come before c_strings: inserting argv[0] moves the strings and would leave earlier
    // pointers dangling.
    args.insert(args.begin(), program);
    auto argv = c_strings(args);
    auto envp = c_strings(env);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
}

// Reads both streams together; reading one to its end first could deadlock with a child blocked on
// the other, full pipe. Takes over both descriptors and closes them.
void drain(int out_fd, int err_fd, ProgramRun& run) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    // A pty's master reads EIO (not 0) once the slave's last holder has gone.
    int open_count = 2;
    char buffer[4096];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // Hang-up and error events count too, not just POLLIN, so that a closed end is read
            // once more and retired. poll ignores negative descriptors.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
        }
    }
}

// out_pipe[0] is read by the parent, out_pipe[1] is the child's stdout.
ProgramRun run_with(int out_pipe[2], const std::string& program,
                    const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::string& cwd, unsigned timeout_seconds) {
    int err_pipe[2];
    ProgramRun run;
    if (pipe(err_pipe) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        exec_child(program, args, env, cwd, out_pipe[1], err_pipe[1], timeout_seconds);
    }
    // While the parent held these write ends, the reads in drain would never see the end of the
    // output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    drain(out_pipe[0], err_pipe[0], run);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& cwd,
                       unsigned timeout_seconds) {
    int out_pipe[2];
    // No child ran: exit_status is -1 and signal 0, unlike a run ended by a signal.
    if (pipe(out_pipe) != 0) return {};
    return run_with(out_pipe, program, args, env, cwd, timeout_seconds);
}

ProgramRun run_program_on_terminal(const std::string& program, const std::vector<std::string>& args,
                                   const std::vector<std::string>& env, const std::string& cwd,
                                   unsigned timeout_seconds) {
    int out_pty[2];
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&out_pty[0], &out_pty[1], nullptr, nullptr, &size) != 0) return {};
    return run_with(out_pty, program, args, env, cwd, timeout_seconds);
}
