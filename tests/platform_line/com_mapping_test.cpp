// The COM mapping never falls back to a real serial port in these tests:
// every variable is set, and a line end that cannot be opened gives no
// line end and one line on standard error saying why.
#include "platform/line/com_mapping.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "line_test_util.h"
#include "platform/line/host_state.h"

namespace platform::line {
namespace {

using testing::capture_stderr;

// Each test starts with COM1 to COM4 pointing at a path that does not exist and with a fresh
// line_host. A test then overrides the variables it cares about and checks what open_com_line or
// stdio_is_line makes of them. TearDown unsets all four, so no setting reaches a later test.
class ComMapping : public ::testing::Test {
protected:
    void SetUp() override {
        line_host = {};
        for (int n = 1; n <= 4; ++n)
            setenv(("TARNWK_COM" + std::to_string(n)).c_str(), "/nonexistent/line", 1);
    }
    void TearDown() override {
        for (int n = 1; n <= 4; ++n)
            unsetenv(("TARNWK_COM" + std::to_string(n)).c_str());
        line_host = {};
    }
};

TEST_F(ComMapping, UnopenableEndsGiveNoLineAndOneLineWhy) {
    struct MappingCase {
        int com;
        const char* value;
        const char* reason;
    };
    // Each reason is only a substring of the message. The unresolvable host is matched up to the
    // colon and space, since the resolver's own wording differs between systems.
    constexpr MappingCase mapping_cases[] = {
        {1, "/nonexistent/ttyUSB9", "No such file or directory"},
        {2, "/dev/null", "not a terminal"},
        {3, "cable:/nonexistent/cable.sock", "cannot connect to the cable"},
        {4, "tcp:localhost", "not HOST:PORT"},
        {4, "tcp-listen:256.1.1.1:1", "256.1.1.1"},
        {1, "telnet:bbs.example.org", "not HOST:PORT"},
        {3, "dosbox-listen:127.0.0.1:70000", "not HOST:PORT"},
        {2, "dosbox:no-such-host.invalid:5000", "no-such-host.invalid:5000: "},
        {2, "", "no line end given"},
    };
    for (const auto& c : mapping_cases) {
        SCOPED_TRACE(c.value);
        // Values stay set for later rows, which is harmless because each row overwrites its own
        // port before opening it: COM4 goes from tcp: to tcp-listen:.
        setenv(("TARNWK_COM" + std::to_string(c.com)).c_str(), c.value, 1);
        std::unique_ptr<LineEnd> end;
        const std::string text = capture_stderr([&] { end = open_com_line(c.com); });
        EXPECT_FALSE(end);
        // Exactly one newline rules out both a silent failure and a second message.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_NE(text.find("COM" + std::to_string(c.com)), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
}

TEST_F(ComMapping, PortsOutsideOneToFourHaveNoLine) {
    // 0 and 5 lie just outside the two ends of the range.
    for (int com : {0, 5, -1}) {
        std::unique_ptr<LineEnd> end;
        const std::string text = capture_stderr([&] { end = open_com_line(com); });
        EXPECT_FALSE(end);
        EXPECT_NE(text.find("no such port"), std::string::npos) << text;
    }
}

TEST_F(ComMapping, StdioIsTheLineOnlyWhenAPortSaysSo) {
    EXPECT_FALSE(stdio_is_line());
    // One port is enough: the other three still hold the path from SetUp.
    setenv("TARNWK_COM3", "stdio", 1);
    EXPECT_TRUE(stdio_is_line());
}

}  // namespace
}  // namespace platform::line
