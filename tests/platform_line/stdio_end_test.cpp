// The stdio line in a child process whose standard input and output are one
// end of a socket pair: it echoes what it receives, and the program's own
// output goes to standard error, never onto the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "line_test_util.h"
#include "platform/line/com_mapping.h"
#include "platform/line/host_clock.h"
#include "platform/line/stream_end.h"

namespace platform::line {
namespace {

// Runs the stdio line in a forked child that sends back every byte with one bit flipped, and a
// StreamEnd on a socket pair in the test's own process. The child's standard streams are replaced
// first, then the line is opened on them, so the parent sees line data on one descriptor and the
// program's own text on another. The child uses the real monotonic clock, the second test a
// simulated one.
constexpr std::size_t ECHO_BYTES = 200;

// Leaves only through _exit(), so the child never returns into the test runner it was forked from.
// The alarm ends it after 20 seconds if the echo stalls.
[[noreturn]] void run_echo_child(int line_fd, int error_fd) {
    alarm(20);
    dup2(line_fd, STDIN_FILENO);
    dup2(line_fd, STDOUT_FILENO);
    dup2(error_fd, STDERR_FILENO);
    setenv("TARNWK_COM1", "stdio", 1);
    setenv("TARNWK_CLOCK_SPEED", "10", 1);
    // Has to come before anything is printed: text left on standard output would reach the parent
    // as the first echoed bytes.
    prepare_host_streams();
    std::printf("own output\n");
    std::fflush(stdout);
    auto end = open_com_line(1);
    if (!end || !stdio_is_line()) _exit(2);
    end->set_format({115200, 8, Parity::None, 1});
    std::size_t echoed = 0;
    std::vector<std::byte> waiting;
    while (echoed < ECHO_BYTES) {
        end->pump(monotonic_ns());
        std::byte b{};
        // The flipped bit proves that a byte passed through the child and was not merely looped
        // back.
        while (end->receive({&b, 1}) == 1)
            waiting.push_back(b ^ std::byte{0x20});
        // The line is paced and may refuse a byte. It is erased only once accepted, which keeps
        // the order and loses nothing.
        if (!waiting.empty() && end->send({&waiting.front(), 1}) == 1) {
            waiting.erase(waiting.begin());
            ++echoed;
        }
        usleep(50);
    }
    // Accepted bytes may still wait inside the end, and _exit() runs no destructors, so further
    // pumps give them time to go out.
    for (int i = 0; i < 100; ++i) {
        end->pump(monotonic_ns());
        usleep(100);
    }
    _exit(0);
}

TEST(StdioEnd, ChildEchoesOverItsStandardStreams) {
    int line[2];
    int errors[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
    ASSERT_EQ(pipe(errors), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(line[0]);
        close(errors[0]);
        run_echo_child(line[1], errors[1]);
    }
    // With the parent's copies closed, a child that dies shows up as end of stream on the reads
    // below.
    close(line[1]);
    close(errors[1]);

    std::vector<std::byte> sent;
    // Multiplying by 7 modulo 256 gives 200 different values; i = 73 makes 511, which is stored as
    // 0xFF.
    for (std::size_t i = 0; i < ECHO_BYTES; ++i)
        sent.push_back(static_cast<std::byte>(i * 7));
    ASSERT_TRUE(testing::write_peer(line[0], sent));
    const auto echoed = testing::read_peer(line[0], ECHO_BYTES, 5000);
    ASSERT_EQ(echoed.size(), ECHO_BYTES);
    for (std::size_t i = 0; i < ECHO_BYTES; ++i)
        EXPECT_EQ(echoed[i], sent[i] ^ std::byte{0x20}) << i;

    const auto error_text = testing::read_peer(errors[0], 11, 5000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(error_text.data()), error_text.size()),
              "own output\n");

    int status = -1;
    // Waits up to 5 seconds. If this loop reaps the child, the next waitpid() returns -1 rather
    // than 0, so no kill is sent.
    for (int i = 0; i < 500 && waitpid(child, &status, WNOHANG) == 0; ++i)
        usleep(10'000);
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(line[0]);
    close(errors[0]);
}

// As on a tty: the characters of one wake-up reach the stream together when
// the machine is about to wait, and a lone byte within a character time.
TEST(StreamEnd, SendsTheBytesOfAWakeUpWhenTheMachineWaits) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    StreamFds fds;
    fds.in_fd = fds.out_fd = pair[0];
    // Both directions share one descriptor but only one owner holds it, so it is closed once.
    fds.owned_in = UniqueFd(pair[0]);
    StreamEnd end(std::move(fds), 1);
    const LineFormat format{115200, 8, Parity::None, 1};
    end.set_format(format);
    int64_t now_ns = 1'000;
    end.pump(now_ns);
    const auto burst = testing::bytes_of("0123456789");
    // Ten bytes in 10 microseconds stay well below the character time of about 87, so only
    // before_wait() may release them.
    for (const std::byte b : burst) {
        ASSERT_EQ(end.send({&b, 1}), 1u);
        end.pump(now_ns += 1'000);
    }
    std::byte chunk[64];
    EXPECT_LT(read(pair[1], chunk, sizeof chunk), 1) << "nothing before the wait";
    end.before_wait();
    EXPECT_EQ(testing::read_peer(pair[1], burst.size()), burst);

    const std::byte lone{'x'};
    ASSERT_EQ(end.send({&lone, 1}), 1u);
    end.pump(now_ns += char_time_ns(format, 1));
    EXPECT_EQ(testing::read_peer(pair[1], 1), std::vector<std::byte>{lone});
    EXPECT_GE(end.catch_up_chars(), MIN_CATCH_UP_CHARS);
    close(pair[1]);
}

// A caller that has gone is a carrier lost, as on a modem line: the end of a
// pipe or socket, or a pty whose other side closed (a telnet server whose
// caller hung up). A side waiting on the line then ends at once instead of
// waiting out its time-outs.
TEST(StreamEnd, TheCarrierDropsWhenTheOtherSideGoes) {
    for (const bool pty : {false, true}) {
        SCOPED_TRACE(pty ? "a pty hung up" : "a socket closed");
        int ours = -1, theirs = -1;
        if (pty) {
            ASSERT_EQ(openpty(&theirs, &ours, nullptr, nullptr, nullptr), 0);
            set_nonblocking(ours);
        } else {
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
            ours = pair[0];
            theirs = pair[1];
        }
        StreamFds fds;
        fds.in_fd = fds.out_fd = ours;
        fds.owned_in = UniqueFd(ours);
        StreamEnd end(std::move(fds), 1);
        EXPECT_FALSE(end.inputs().dcd) << "the UART must see the carrier come";
        int64_t now_ns = 1'000;
        end.pump(now_ns);
        EXPECT_TRUE(end.inputs().dcd);
        close(theirs);
        for (int i = 0; i < 10 && end.inputs().dcd; ++i)
            end.pump(now_ns += 2'000'000);
        EXPECT_EQ(end.inputs(), (ModemInputs{false, false, false, false}));
    }
}

}  // namespace
}  // namespace platform::line
