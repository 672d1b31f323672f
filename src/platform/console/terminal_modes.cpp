// The host terminal's modes: finding out whether the screen stream is a
// terminal, opening it for reading, raw keyboard mode for line mode, and
// putting everything back at exit and on signals. Signal handlers only count;
// the module's waits see each signal as one Esc (keyboard.cpp). A third
// signal, or a process still running some seconds after the second, gives the
// terminal and the line back at once and ends the process.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/console/console_state.h"
#include "platform/console/screen.h"
#include "platform/console/terminfo.h"
#include "platform/line/com_mapping.h"
#include "platform/line/pacing.h"
#include "platform/line/termios_state.h"

namespace platform::console {

namespace {

constexpr int SECOND_SIGNAL_GRACE_S = 10;
// `timeout` and other supervisors send one stop twice, to the process and to
// its group, a few microseconds apart: the same signal from the same sender
// this soon again is the same request.
constexpr long REPEAT_WINDOW_NS = 200'000'000;

void emergency_exit() {
    platform::line::restore_terminals();
    auto& t = console_state.terminal;
    if (t.present && t.original_saved) tcsetattr(t.screen_fd, TCSANOW, &t.original);
    if (t.present && t.leave_screen[0] != '\0') {
        const ssize_t ignored =
            write(t.screen_fd, t.leave_screen.data(), std::strlen(t.leave_screen.data()));
        (void)ignored;
    }
    _exit(1);
}

extern "C" void on_grace_over(int) {
    emergency_exit();
}

// After the second signal the immediate path must end the process soon; a
// wait that hangs must not keep the terminal and the line.
void arm_grace_timer() {
    struct sigaction action {};
    action.sa_handler = on_grace_over;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(static_cast<unsigned>(console_state.second_signal_grace_s));
}

// Only the handler touches these; the handler blocks the other terminating
// signals while it runs.
struct LastSignal {
    int number = 0;
    pid_t sender = 0;
    timespec at{};
};
LastSignal last_signal;

bool repeats_last_signal(int number, const siginfo_t* info) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const pid_t sender = info != nullptr ? info->si_pid : 0;
    const long apart_ns = (now.tv_sec - last_signal.at.tv_sec) * 1'000'000'000L +
                          (now.tv_nsec - last_signal.at.tv_nsec);
    const bool repeat =
        last_signal.number == number && last_signal.sender == sender && apart_ns < REPEAT_WINDOW_NS;
    last_signal = {number, sender, now};
    return repeat;
}

extern "C" void on_terminating_signal(int number, siginfo_t* info, void*) {
    if (repeats_last_signal(number, info)) return;
    console_state.signal_count = console_state.signal_count + 1;
    if (console_state.signal_count == 2) arm_grace_timer();
    if (console_state.signal_count > 2) emergency_exit();
}

void install_signal_handlers() {
    const auto speed = static_cast<int>(platform::line::clock_speed_factor());
    console_state.second_signal_grace_s = (SECOND_SIGNAL_GRACE_S + speed - 1) / speed;
    struct sigaction action {};
    action.sa_sigaction = on_terminating_signal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal_number);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal_number, &action, nullptr);
}

extern "C" void restore_at_exit() {
    screen_end();
}

int open_input(int screen_fd) {
    const char* name = ttyname(screen_fd);
    int fd = -1;
    if (name != nullptr) fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fd = fcntl(screen_fd, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

}  // namespace

void terminal_probe() {
    auto& t = console_state.terminal;
    if (t.probed) return;
    t.probed = true;
    install_signal_handlers();
    if (!t.exit_hook_set) t.exit_hook_set = std::atexit(restore_at_exit) == 0;
    t.screen_fd = platform::line::stdio_is_line() ? STDERR_FILENO : STDOUT_FILENO;
    // A terminal that terminfo cannot position the cursor on (TERM unset,
    // unknown or "dumb") cannot show the panel: treated as none.
    t.present = isatty(t.screen_fd) != 0 && terminfo_load(t.screen_fd, t.terminfo) &&
                terminfo_string("cup") != nullptr;
    if (!t.present) return;
    t.original_saved = tcgetattr(t.screen_fd, &t.original) == 0;
    t.input_fd = open_input(t.screen_fd);
}

void terminal_keyboard_raw() {
    auto& t = console_state.terminal;
    if (!t.present || !t.original_saved || t.keyboard_raw || t.curses_active) return;
    termios raw_modes = t.original;
    // Ctrl-C must arrive as a byte (it counts as Esc), Enter as carriage return.
    raw_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw_modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR);
    raw_modes.c_cc[VMIN] = 0;
    raw_modes.c_cc[VTIME] = 0;
    if (tcsetattr(t.screen_fd, TCSANOW, &raw_modes) == 0) t.keyboard_raw = true;
}

void terminal_restore_modes() {
    auto& t = console_state.terminal;
    if (!t.present || !t.original_saved) return;
    if (t.keyboard_raw || t.leave_screen[0] != '\0') tcsetattr(t.screen_fd, TCSANOW, &t.original);
    t.keyboard_raw = false;
}

}  // namespace platform::console
