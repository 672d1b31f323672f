// The stdio line in a child process whose standard input and output are one
// end of a socket pair: it echoes what it receives, and the program's own
// output goes to standard error, never onto the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "line_test_util.h"
#include "platform/line/com_mapping.h"

namespace platform::line {
namespace {

constexpr std::size_t ECHO_BYTES = 200;

int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

[[noreturn]] void run_echo_child(int line_fd, int error_fd) {
    alarm(20);
    dup2(line_fd, STDIN_FILENO);
    dup2(line_fd, STDOUT_FILENO);
    dup2(error_fd, STDERR_FILENO);
    setenv("TARNWK_COM1", "stdio", 1);
    setenv("TARNWK_CLOCK_SPEED", "10", 1);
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
        while (end->receive({&b, 1}) == 1)
            waiting.push_back(b ^ std::byte{0x20});
        if (!waiting.empty() && end->send({&waiting.front(), 1}) == 1) {
            waiting.erase(waiting.begin());
            ++echoed;
        }
        usleep(50);
    }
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
    close(line[1]);
    close(errors[1]);

    std::vector<std::byte> sent;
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

}  // namespace
}  // namespace platform::line
