// Standard output on a terminal against a pipe: a message left without a
// newline gets one at exit on the terminal, so the shell's prompt starts a
// line of its own; to a pipe the bytes stay exactly as the program wrote
// them. A message that ends its line itself gets nothing more.
#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "shell/program_fixture.h"

namespace {

class ProgramTerminal : public ProgramFixture {};

// What a terminal receives for text written to it (the tty turns each
// newline into carriage return and newline).
std::string as_terminal_shows(const std::string& text) {
    std::string shown;
    for (char c : text) {
        if (c == '\n') shown += '\r';
        shown += c;
    }
    return shown;
}

class SilentPty {
public:
    SilentPty() {
        char name[128] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) m_name = name;
    }
    ~SilentPty() {
        if (m_master >= 0) close(m_master);
        if (m_slave >= 0) close(m_slave);
    }
    SilentPty(const SilentPty&) = delete;
    SilentPty& operator=(const SilentPty&) = delete;
    const std::string& name() const { return m_name; }

private:
    int m_master = -1, m_slave = -1;
    std::string m_name;
};

TEST_F(ProgramTerminal, OpenLineEndedOnATerminalOnly) {
    SilentPty com1;
    ASSERT_FALSE(com1.name().empty());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string pipe_out;      // exactly, after the banner
        std::string terminal_out;  // the same unless given
        bool line_left_open;
    };
    // On the 80-column terminal the status line keeps to 79 columns.
    const std::string status_line = "    0k bytes in., [None] [Requesting start] 0 bytes";
    const Case cases[] = {
        {"fatal message", {"PORT:0", "R"}, "Tarnwick requires a valid port to operate", "", true},
        {"message with its own newline",
         {"@missing.lst"},
         "Cannot open indirect or batch file missing.lst\n",
         "",
         false},
        // COM1 answers nothing: the start wait gives up (fast clock), and the
        // closing message follows the last status line on a line of its own.
        {"status line",
         {"DISPLAY:OFF", "RECEIVE", "."},
         "Requesting start\n    0k bytes in., Last_event:[None               ] Status:[Requesting "
         "start  ] 0 bytes" +
             std::string(23, ' ') + "\r\nTransfer failed - no response from remote system\n",
         "Requesting start\n" + status_line + std::string(79 - status_line.size(), ' ') +
             "\r\nTransfer failed - no response from remote system\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto env = environment(std::nullopt, {com1.name()});
        const ProgramRun piped = run_program(TARNWICK_PROGRAM, c.args, env, dir);
        EXPECT_EQ(piped.out, BANNER + c.pipe_out);
        EXPECT_EQ(piped.exit_status, 1);
        const ProgramRun shown = run_program_on_terminal(TARNWICK_PROGRAM, c.args, env, dir);
        const std::string& terminal_out = c.terminal_out.empty() ? c.pipe_out : c.terminal_out;
        EXPECT_EQ(shown.out,
                  as_terminal_shows(BANNER + terminal_out + (c.line_left_open ? "\n" : "")));
        EXPECT_EQ(shown.exit_status, 1);
    }
}

}  // namespace
