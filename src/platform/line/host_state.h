// The line ends' share of process-wide host state: terminals whose settings
// must be put back on every way out, and the stdio hand-off. One instance,
// line_host, so a test can reset it with `line_host = {};`.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>

namespace platform::line {

struct SavedTerminal {
    int fd = -1;  // -1: slot free
    termios original{};
};

inline constexpr int HOOKED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct LineHost {
    // Read by the signal handler, so plain data only.
    std::array<SavedTerminal, 8> terminals{};
    bool exit_hooks_installed = false;
    std::array<struct sigaction, std::size(HOOKED_SIGNALS)> previous_actions{};
    bool sigpipe_ignored = false;
    // Set by prepare_host_streams when a COM port is mapped to "stdio": the
    // line's own copies of standard input and output.
    bool streams_prepared = false;
    bool stdio_is_line = false;
    int stdio_in_fd = -1;
    int stdio_out_fd = -1;
};

extern LineHost line_host;

}  // namespace platform::line
