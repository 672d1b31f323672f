// The original settings live in line_host.terminals (plain data, so that the
// signal handler can reach them); a guard holds only its slot number.
#include "platform/line/termios_state.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/line/host_state.h"

namespace platform::line {

namespace {

// Keeps terminal settings in a shared slot table so that they can be put back by a guard's
// release, by exit or by a fatal signal. take() saves the settings in a free slot and hooks the
// exits on first use; after that apply() may change the terminal. release() restores it and frees
// the slot. The exit and signal paths walk the same table without needing the guards.
std::size_t signal_index(int number) {
    for (std::size_t i = 0; i < std::size(HOOKED_SIGNALS); ++i)
        if (HOOKED_SIGNALS[i] == number) return i;
    return 0;
}

// Leaves a handler someone else installed in charge (it has its own way
// out, and the guards restore on it); otherwise restores and lets the
// signal end the program as it would have.
void on_fatal_signal(int number) {
    const struct sigaction& previous = line_host.previous_actions[signal_index(number)];
    // SA_SIGINFO says which of the two handler fields is valid, so it is tested before either is
    // used.
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) return;
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL) {
        previous.sa_handler(number);
        return;
    }
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        previous.sa_sigaction(number, nullptr, nullptr);
        return;
    }
    // The signal stays blocked while its handler runs, so the raised one is delivered after the
    // return and meets the default action.
    restore_terminals();
    ::signal(number, SIG_DFL);
    ::raise(number);
}

void restore_at_exit() {
    restore_terminals();
}

void install_exit_hooks() {
    if (line_host.exit_hooks_installed) return;
    // A second installation would record on_fatal_signal as its own previous action, and the
    // handler would then call itself.
    line_host.exit_hooks_installed = true;
    std::atexit(restore_at_exit);
    for (std::size_t i = 0; i < std::size(HOOKED_SIGNALS); ++i) {
        struct sigaction action {};
        action.sa_handler = on_fatal_signal;
        sigemptyset(&action.sa_mask);
        ::sigaction(HOOKED_SIGNALS[i], &action, &line_host.previous_actions[i]);
    }
}

}  // namespace

void restore_terminals() {
    for (const SavedTerminal& saved : line_host.terminals)
        if (saved.fd >= 0) ::tcsetattr(saved.fd, TCSANOW, &saved.original);
}

TerminalGuard TerminalGuard::take(int fd, std::string& why) {
    TerminalGuard guard;
    termios original{};
    if (::tcgetattr(fd, &original) != 0) {
        why = "not a terminal";
        return guard;
    }
    for (std::size_t i = 0; i < line_host.terminals.size(); ++i) {
        // A negative fd marks a free slot.
        if (line_host.terminals[i].fd >= 0) continue;
        line_host.terminals[i] = {fd, original};
        guard.m_slot = static_cast<int>(i);
        install_exit_hooks();
        return guard;
    }
    why = "too many terminals open";
    return guard;
}

TerminalGuard::TerminalGuard(TerminalGuard&& other) noexcept : m_slot(other.m_slot) {
    other.m_slot = -1;
}

TerminalGuard& TerminalGuard::operator=(TerminalGuard&& other) noexcept {
    if (this != &other) {
        // The terminal held so far must get its settings back before its slot number is
        // overwritten.
        release();
        m_slot = other.m_slot;
        other.m_slot = -1;
    }
    return *this;
}

const termios& TerminalGuard::original() const {
    // Valid for a guard that holds a slot; an empty one would index with -1.
    return line_host.terminals[m_slot].original;
}

bool TerminalGuard::apply(const termios& settings) const {
    return m_slot >= 0 && ::tcsetattr(line_host.terminals[m_slot].fd, TCSANOW, &settings) == 0;
}

void TerminalGuard::release() {
    if (m_slot < 0) return;
    SavedTerminal& saved = line_host.terminals[m_slot];
    ::tcsetattr(saved.fd, TCSANOW, &saved.original);
    // Emptying the slot keeps restore_terminals() from touching a descriptor number that may be
    // closed or reused by then. The descriptor must still be open here, which is why TtyEnd
    // declares its guard after m_fd.
    saved = {};
    m_slot = -1;
}

termios raw_line_settings(const termios& from) {
    termios raw = from;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY | IMAXBEL);
    // With IGNPAR, IGNBRK and BRKINT off, a bad byte X reads as FF 00 X, a break as FF 00 00 and a
    // real FF as FF FF.
    raw.c_iflag |= PARMRK | INPCK;
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    raw.c_cflag |= CREAD | CLOCAL;
    // With VMIN 0 an empty queue would read as 0 bytes, which is also what a hang-up gives.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

}  // namespace platform::line
