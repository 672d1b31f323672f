// The stdio line. Standard input and output are shared with whoever started
// the program, so they stay blocking; every transfer is preceded by a poll.
#include "platform/line/stdio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/line/host_state.h"

namespace platform::line {

bool hand_over_stdio(std::string& why, int output_fd) {
    if (line_host.stdio_in_fd >= 0) return true;
    std::fflush(stdout);
    const int in_fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    const int out_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in_fd < 0 || out_fd < 0 || null_fd < 0 || ::dup2(output_fd, STDOUT_FILENO) < 0 ||
        ::dup2(null_fd, STDIN_FILENO) < 0) {
        why = "cannot take standard input and output as the line: " + errno_text();
        for (int fd : {in_fd, out_fd, null_fd})
            if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(null_fd);
    line_host.stdio_in_fd = in_fd;
    line_host.stdio_out_fd = out_fd;
    return true;
}

TerminalGuard take_terminal_raw(int fd, std::string& why) {
    TerminalGuard terminal = TerminalGuard::take(fd, why);
    // The stream is passed on as it comes, so 0xFF must not be marked.
    termios raw = terminal ? raw_line_settings(terminal.original()) : termios{};
    raw.c_iflag &= ~static_cast<tcflag_t>(PARMRK | INPCK);
    if (!terminal || !terminal.apply(raw)) {
        why = "cannot set the terminal to raw mode";
        return {};
    }
    return terminal;
}

std::unique_ptr<StreamEnd> open_stdio_line(uint32_t speed_factor, std::string& why) {
    StreamFds fds;
    const bool handed_over = line_host.stdio_in_fd >= 0;
    fds.in_fd = handed_over ? line_host.stdio_in_fd : STDIN_FILENO;
    fds.out_fd = handed_over ? line_host.stdio_out_fd : STDOUT_FILENO;
    fds.poll_first = true;
    if (::isatty(fds.in_fd)) {
        fds.terminal = take_terminal_raw(fds.in_fd, why);
        if (!fds.terminal) {
            why = "standard input: " + why;
            return nullptr;
        }
    }
    return std::make_unique<StreamEnd>(std::move(fds), speed_factor);
}

}  // namespace platform::line
