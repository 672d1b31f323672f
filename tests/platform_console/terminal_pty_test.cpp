// The console on a real terminal: a child process whose standard output is a
// pty, so that the host code (raw mode, key decoding, curses output, restore
// at exit and on signals) runs as in the program. The parent plays the
// terminal: it types into the pty and reads what the child draws.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "platform/console/console_state.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "platform/line/termios_state.h"

namespace platform::console {
namespace {

constexpr int WAIT_MS = 5000;

struct Child {
    pid_t pid = -1;
    int report_fd = -1;  // what the child writes about itself
    int master_fd = -1;  // the terminal's side of the pty
    int slave_fd = -1;   // kept open to read the pty's modes
};

void report(int fd, const std::string& text) {
    const ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
}

Child start_child(const std::function<void(int)>& body, const char* term = "xterm") {
    Child c;
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 100;
    if (openpty(&c.master_fd, &c.slave_fd, nullptr, nullptr, &size) != 0) return c;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return c;
    c.pid = fork();
    if (c.pid == 0) {
        alarm(10);
        for (int n = 1; n <= 4; ++n) {
            setenv(("TARNWK_COM" + std::to_string(n)).c_str(), "/nonexistent/tarnwick-com", 1);
        }
        setenv("TERM", term, 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        dup2(c.slave_fd, STDOUT_FILENO);
        console_state = {};  // nothing of the parent's console carries over
        close(c.master_fd);
        close(pipe_fds[0]);
        body(pipe_fds[1]);
        std::exit(0);
    }
    close(pipe_fds[1]);
    c.report_fd = pipe_fds[0];
    return c;
}

// Reads from fd until `until` has been seen (or the fd ends or time is up).
std::string read_until(int fd, const std::string& until) {
    std::string got;
    while (got.find(until) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, WAIT_MS) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

int finish(Child& c) {
    int status = 0;
    for (int i = 0; i < WAIT_MS / 10; ++i) {
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) break;
        usleep(10000);
        if (i == WAIT_MS / 10 - 1) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
        }
    }
    close(c.report_fd);
    return status;
}

// The pty's modes as the terminal has them now; closes the pty.
bool canonical_at_end(Child& c) {
    termios t{};
    const int got = tcgetattr(c.slave_fd, &t);
    close(c.slave_fd);
    close(c.master_fd);
    if (got != 0) ADD_FAILURE() << "tcgetattr failed";
    return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
}

bool canonical(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
}

// A child stopped by signals: it ends with status 1 and has put the line's
// modes back.
void expect_stopped_with_line_back(Child& c, int line_fd) {
    const int status = finish(c);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(canonical(line_fd));
}

TEST(TerminalPty, KeysDecodedInRawModeAndModesRestored) {
    Child c = start_child([](int out) {
        if (!has_terminal()) report(out, "no terminal;");
        key_ready();  // raw mode from here on
        report(out, "ready;");
        std::string codes;
        for (int i = 0; i < 8; ++i)
            codes += std::to_string(key_read()) + ",";
        report(out, codes + "end;");
    });
    ASSERT_GT(c.pid, 0);
    EXPECT_EQ(read_until(c.report_fd, "ready;"), "ready;");
    EXPECT_FALSE(canonical(c.slave_fd));
    const std::string typed = "\x1bOP\x1b\x1b[A\x03\r\x1b";  // ends in a lone Esc
    ASSERT_EQ(write(c.master_fd, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(read_until(c.report_fd, "end;"), "0,59,27,224,72,27,13,27,end;");
    const int status = finish(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(canonical_at_end(c));  // put back at exit
}

// A board's caller holds the line: a key typed at the console is still read,
// but a prompt never waits for one.
TEST(TerminalPty, NoWaitForAKeyWhileABoardHoldsTheLine) {
    Child c = start_child([](int out) {
        setenv("TARNWK_COM1", "telnet-fd:9", 1);
        key_ready();
        report(out, "ready;");
        while (!key_ready()) {
        }
        const int typed = key_read();
        const int prompt = key_read();
        report(out, std::to_string(typed) + "," + std::to_string(prompt) + ";end;");
    });
    ASSERT_GT(c.pid, 0);
    EXPECT_EQ(read_until(c.report_fd, "ready;"), "ready;");
    ASSERT_EQ(write(c.master_fd, "a", 1), 1);
    EXPECT_EQ(read_until(c.report_fd, "end;"), "97,13;end;");
    const int status = finish(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(canonical_at_end(c));
}

TEST(TerminalPty, ScreenOnAlternateScreenWithUnicodeFrame) {
    Child c = start_child([](int out) {
        screen_set_window(1, 1, 25, 80);
        screen_goto(2, 3);
        screen_write("\xDA\xC4\xC4\xBFHi");
        report(out, "drawn;");
        screen_end();
        report(out, "ended;");
    });
    ASSERT_GT(c.pid, 0);
    const std::string shown = read_until(c.master_fd, "\x1b[?1049l");
    const auto enter = shown.find("\x1b[?1049h");  // xterm's alternate screen
    const auto frame = shown.find("┌──┐Hi");
    const auto leave = shown.find("\x1b[?1049l");
    EXPECT_NE(enter, std::string::npos);
    EXPECT_NE(frame, std::string::npos) << testing::PrintToString(shown);
    EXPECT_NE(leave, std::string::npos);
    EXPECT_TRUE(enter < frame && frame < leave);
    EXPECT_EQ(read_until(c.report_fd, "ended;"), "drawn;ended;");
    const int status = finish(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(canonical_at_end(c));
}

// A pty standing for the serial line, taken raw as a tty line end takes it.
struct LinePty {
    int master_fd = -1, slave_fd = -1;
    LinePty() { openpty(&master_fd, &slave_fd, nullptr, nullptr, nullptr); }
    ~LinePty() {
        close(master_fd);
        close(slave_fd);
    }
    void take_raw() const {
        std::string why;
        static platform::line::TerminalGuard guard;  // kept to the process's end
        guard = platform::line::TerminalGuard::take(slave_fd, why);
        guard.apply(platform::line::raw_line_settings(guard.original()));
    }
};

// Each signal is one Esc: the first takes the cancel path, a second the
// immediate one; a wait for a key after them (the closing box) gets Enter.
// A third signal gives back the terminal and the line and ends at once.
TEST(TerminalPty, EachSignalIsOneEscAndAThirdEndsAtOnce) {
    LinePty line;
    Child c = start_child([&line](int out) {
        line.take_raw();
        key_ready();
        report(out, "ready;");
        while (!key_ready()) {
        }
        const int first = key_read();
        const bool more = key_ready();
        const int waited = key_read();
        report(out, std::to_string(first) + "," + (more ? "key" : "no key") + "," +
                        std::to_string(waited) + "," +
                        (interrupt_requested() ? "interrupted;" : "not;"));
        while (!key_ready()) {
        }
        const int second = key_read();
        report(out, std::to_string(second) + (key_ready() ? ",key;" : ",no key;"));
        for (;;)
            key_ready();  // only the third signal ends this
    });
    ASSERT_GT(c.pid, 0);
    EXPECT_EQ(read_until(c.report_fd, "ready;"), "ready;");
    kill(c.pid, SIGTERM);
    EXPECT_EQ(read_until(c.report_fd, ";"), "27,no key,13,interrupted;");
    EXPECT_FALSE(canonical(c.slave_fd));
    kill(c.pid, SIGINT);
    EXPECT_EQ(read_until(c.report_fd, ";"), "27,no key;");
    EXPECT_FALSE(canonical(line.slave_fd));
    kill(c.pid, SIGHUP);
    expect_stopped_with_line_back(c, line.slave_fd);
    EXPECT_TRUE(canonical_at_end(c));  // and the terminal's
}

// `timeout` stops its child with the same signal twice, to the child and to
// its process group, the second after the first has been taken: that is one
// request, the graceful cancel, and not the second signal's immediate path.
TEST(TerminalPty, OneStopSentTwiceAtOnceIsOneEsc) {
    LinePty line;
    Child c = start_child([&line](int out) {
        line.take_raw();
        key_ready();
        report(out, "ready;");
        while (!key_ready()) {
        }
        report(out, "seen;");
        timespec start{}, now{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        do {  // long enough for the repeat to land
            clock_gettime(CLOCK_MONOTONIC, &now);
        } while ((now.tv_sec - start.tv_sec) * 1000000000L + now.tv_nsec - start.tv_nsec <
                 300000000L);
        const int first = key_read();
        report(out, std::to_string(first) + (key_ready() ? ",key;" : ",no key;"));
        for (;;)
            key_ready();
    });
    ASSERT_GT(c.pid, 0);
    EXPECT_EQ(read_until(c.report_fd, "ready;"), "ready;");
    kill(c.pid, SIGTERM);
    EXPECT_EQ(read_until(c.report_fd, ";"), "seen;");
    kill(c.pid, SIGTERM);
    EXPECT_EQ(read_until(c.report_fd, ";"), "27,no key;");
    kill(c.pid, SIGINT);
    kill(c.pid, SIGHUP);
    expect_stopped_with_line_back(c, line.slave_fd);
}

// After a second signal a process that does not end by itself (here one
// that never looks at the keyboard again) is ended after its grace: 10
// seconds on the emulated clock, one at ten times its speed.
TEST(TerminalPty, SecondSignalEndsAHangingProcessAfterItsGrace) {
    LinePty line;
    Child c = start_child([&line](int out) {
        setenv("TARNWK_CLOCK_SPEED", "10", 1);
        line.take_raw();
        key_ready();
        report(out, "ready;");
        for (int seen = 0; seen < 2;) {
            if (!key_ready()) continue;
            report(out, std::to_string(key_read()) + ";");
            ++seen;
        }
        for (;;)
            pause();
    });
    ASSERT_GT(c.pid, 0);
    EXPECT_EQ(read_until(c.report_fd, "ready;"), "ready;");
    kill(c.pid, SIGTERM);
    EXPECT_EQ(read_until(c.report_fd, ";"), "27;");
    kill(c.pid, SIGINT);
    EXPECT_EQ(read_until(c.report_fd, ";"), "27;");  // still running after the second
    expect_stopped_with_line_back(c, line.slave_fd);
    EXPECT_TRUE(canonical_at_end(c));
}

TEST(TerminalPty, TerminalThatCannotBePositionedCountsAsNone) {
    Child c = start_child(
        [](int out) {
            report(out, has_terminal() ? "terminal;" : "none;");
            report(out, key_ready() ? "key;" : "no key;");
            report(out, std::to_string(key_read()) + ";");
        },
        "dumb");
    ASSERT_GT(c.pid, 0);
    EXPECT_EQ(read_until(c.report_fd, "13;"), "none;no key;13;");
    const int status = finish(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(canonical_at_end(c));  // never touched
}

}  // namespace
}  // namespace platform::console
