// Terminals taken by a line end get their settings back on every way out:
// when the guard goes, at exit(), and on a signal that would end the program.
#pragma once

#include <termios.h>

#include <string>

namespace platform::line {

class TerminalGuard {
public:
    // Remembers fd's present settings. An empty guard (not taken) and why
    // when fd is not a terminal or no slot is free.
    static TerminalGuard take(int fd, std::string& why);

    TerminalGuard() = default;
    TerminalGuard(TerminalGuard&& other) noexcept;
    TerminalGuard& operator=(TerminalGuard&& other) noexcept;
    TerminalGuard(const TerminalGuard&) = delete;
    TerminalGuard& operator=(const TerminalGuard&) = delete;
    ~TerminalGuard() { release(); }

    explicit operator bool() const { return m_slot >= 0; }
    const termios& original() const;
    // Sets new settings at once; false when the terminal refused them all.
    bool apply(const termios& settings) const;
    // Puts the original settings back and forgets the terminal.
    void release();

private:
    int m_slot = -1;
};

// Puts every taken terminal back as it was found. Async-signal-safe: a
// program's own fatal-signal path may call it before it ends.
void restore_terminals();

// Raw settings for a line: no echo, no line editing, no translation, no
// host XON/XOFF or hardware flow control, line errors marked in-band,
// CLOCAL so modem lines are ours to read. HUPCL is left as it was.
termios raw_line_settings(const termios& from);

}  // namespace platform::line
