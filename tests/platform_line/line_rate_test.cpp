// The rate the UART starts at, before the module programs one: the host
// line's own where it has one (a tty, standard input and output on a tty,
// a paced cable), 115200 where it has none (a socket, a pipe, an unpaced
// cable). A PC's port keeps what the MODE command set, and the module keeps
// the rate it finds unless BAUD is given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "line_test_util.h"
#include "platform/line/cable.h"
#include "platform/line/host_state.h"
#include "platform/line/stdio.h"
#include "platform/line/tcp.h"
#include "platform/line/tty.h"
#include "platform/pc/uart8250.h"

namespace platform::line {
namespace {

// The rate the UART shows when it starts on the end.
uint32_t uart_start_bps(LineEnd& end) {
    pc::Uart8250 uart(
        end, [](bool) {}, 1, 0);
    return 115200u / uart.divisor();
}

struct Pty {
    Pty() {
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
    }
    ~Pty() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    void set_speed(speed_t speed) const {
        termios settings{};
        tcgetattr(slave, &settings);
        cfsetspeed(&settings, speed);
        tcsetattr(slave, TCSANOW, &settings);
    }
    int master = -1;
    int slave = -1;
    std::string path;
};

// A pty's speed is set by the program at its other end (a line simulator,
// a bridge to a slow line); one nobody set shows the kernel's 38400 (or 0,
// as socat leaves its own), which is no rate at all: a socat pair or a
// telnet door would run far slower than their peers.
TEST(LineRate, ATtyGivesItsOwnRateAndAPtyNobodySetNone) {
    struct TtyCase {
        const char* name;
        std::optional<speed_t> speed;  // none: left as the kernel made it
        uint32_t bps;
    };
    constexpr TtyCase cases[] = {
        {"set to 115200", B115200, 115200},
        {"set to 2400", B2400, 2400},
        {"left at the kernel's default", std::nullopt, 115200},
        {"at 0, as socat makes its ptys", B0, 115200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        ASSERT_FALSE(pty.path.empty());
        if (c.speed) pty.set_speed(*c.speed);
        std::string why;
        auto end = TtyEnd::open(pty.path, 1, why);
        ASSERT_TRUE(end) << why;
        EXPECT_EQ(uart_start_bps(*end), c.bps);
    }
}

TEST(LineRate, StandardStreamsOnATtyGiveItsRateAndOnAPipeNone) {
    struct StdioCase {
        const char* name;
        bool pipe;
        speed_t speed;  // 0: left as the kernel made it
        uint32_t bps;
    };
    constexpr StdioCase cases[] = {
        {"a terminal program's port at 115200", false, B115200, 115200},
        {"a terminal at 19200", false, B19200, 19200},
        {"a telnet door's pty, its speed unset", false, 0, 115200},
        {"a pipe", true, 0, 115200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        int pipe_fds[2] = {-1, -1};
        line_host = {};
        if (!c.pipe) {
            if (c.speed != 0) pty.set_speed(c.speed);
            line_host.stdio_in_fd = line_host.stdio_out_fd = pty.slave;
        } else {
            ASSERT_EQ(pipe(pipe_fds), 0);
            line_host.stdio_in_fd = pipe_fds[0];
            line_host.stdio_out_fd = pipe_fds[1];
        }
        std::string why;
        auto end = open_stdio_line(1, why);
        ASSERT_TRUE(end) << why;
        EXPECT_EQ(uart_start_bps(*end), c.bps);
        end.reset();
        line_host = {};
        for (int fd : pipe_fds)
            if (fd >= 0) close(fd);
    }
}

TEST(LineRate, ACableTellsItsRateWhenTheEndConnects) {
    struct CableCase {
        const char* name;
        std::optional<uint32_t> cable_rate;  // none: an unpaced cable says nothing
        uint32_t bps;
    };
    const CableCase cases[] = {
        {"paced at 57600", 57600, 57600},
        {"paced at 2400", 2400, 2400},
        {"unpaced", std::nullopt, 115200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        UniqueFd cable_side(fds[1]);
        std::vector<std::byte> greeting;
        if (c.cable_rate) cable::append_format(greeting, {*c.cable_rate, 8, Parity::None, 1});
        cable::append_modem(greeting, cable::MODEM_CTS | cable::MODEM_DSR | cable::MODEM_DCD);
        ASSERT_TRUE(testing::write_peer(cable_side.get(), greeting));
        set_nonblocking(fds[0]);
        CableEnd end{UniqueFd(fds[0]), 1};
        end.await_greeting(CableEnd::GREETING_TIMEOUT_MS);
        EXPECT_EQ(end.inputs(), (ModemInputs{false, false, false, false}))
            << "the carrier counts from the first pump, so the UART sees it come";
        EXPECT_EQ(uart_start_bps(end), c.bps);
        end.pump(1);
        EXPECT_EQ(end.inputs(), (ModemInputs{true, true, true, false}));
    }
}

TEST(LineRate, ASocketHasNoneAndStartsAt115200) {
    std::string why;
    auto end = open_socket_listen({"127.0.0.1", "0"}, WireKind::Raw, 1, why);
    ASSERT_TRUE(end) << why;
    EXPECT_EQ(uart_start_bps(*end), 115200u);
}

}  // namespace
}  // namespace platform::line
