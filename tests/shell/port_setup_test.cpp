// The start-up port calls on the emulated PC: the flow flags, a line found at
// another word length set to 8 data bits without parity, the settling wait.
#include <gtest/gtest.h>

#include "serial/port.h"
#include "serial/tick_clock.h"
#include "serial/transmit.h"
#include "shell/port_setup.h"
#include "support/test_machine.h"

namespace shell = tarnwick::shell;
namespace serial = tarnwick::serial;
using platform::line::LineFormat;
using platform::line::Parity;

namespace {

TEST(PortSetup, FlowFlagsFromHandshakeAndDirection) {
    struct Case {
        int16_t rts_cts, xon_xoff;
        uint16_t send_file_count;
        uint8_t flags;
    };
    const Case cases[] = {
        {1, 0, 0, 0x14}, {1, 0, 3, 0x14}, {0, 1, 0, 0x01},
        {0, 1, 3, 0x02}, {0, 0, 0, 0x00}, {0, 0, 3, 0x00},
    };
    for (const auto& c : cases) {
        shell::Settings settings;
        settings.rts_cts = c.rts_cts;
        settings.xon_xoff = c.xon_xoff;
        settings.send_file_count = c.send_file_count;
        EXPECT_EQ(shell::flow_flags(settings), c.flags) << c.rts_cts << c.xon_xoff;
    }
}

bool same_format(const LineFormat& a, const LineFormat& b) {
    return a.speed_bps == b.speed_bps && a.data_bits == b.data_bits && a.parity == b.parity &&
           a.stop_bits == b.stop_bits;
}

struct FormatCase {
    LineFormat found;
    int32_t baud_option;
    LineFormat in_force;
};

TEST(PortSetup, LineRunsWithEightDataBits) {
    const FormatCase cases[] = {
        {{2400, 7, Parity::Even, 2}, -1, {2400, 8, Parity::None, 2}},
        {{9600, 8, Parity::None, 1}, -1, {9600, 8, Parity::None, 1}},
        {{9600, 7, Parity::Odd, 1}, 2400, {2400, 8, Parity::None, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.found.speed_bps);
        serial::port_settings = {};
        platform::pc::TestMachine machine;
        machine.line(1).set_present_format(c.found);
        shell::Settings settings;
        settings.baud = c.baud_option;
        shell::select_port(settings);
        EXPECT_EQ(serial::port_data_bits(), 8);
        EXPECT_EQ(serial::port_baud(), static_cast<int32_t>(c.in_force.speed_bps));
        EXPECT_TRUE(same_format(machine.line(1).format(), c.in_force)) << machine.trace();
        shell::release_port();
        EXPECT_FALSE(machine.line_open(1));
    }
}

constexpr int64_t MS_NS = 1'000'000;

// How much the side knows at the end, as the settle asks it byte by byte.
int due_bytes_seen = 0;
bool nothing_due(int) {
    return true;
}
bool due_with_third_byte(int byte) {
    if (byte >= 0) ++due_bytes_seen;
    return due_bytes_seen >= 3;
}
bool never_all_due(int) {
    return false;
}

struct SettleCase {
    const char* name;
    int32_t baud;
    shell::DueArrived due;
    int64_t arrivals_until_ms;  // a byte every `every_ms` before this, from the start
    int64_t every_ms;
    uint16_t bytes_to_send;  // going out when the settling begins
    int64_t ends_after_ms, ends_before_ms;
};

// Once the side knows that nothing more is due, the settling ends one to
// three whole ticks (the floor of 50 ms, or four characters at 300 baud)
// after the line fell quiet both ways; while that is not known, half a
// second after; four seconds at the most. Bytes that arrive are taken either
// way, and bytes that follow each other keep it going.
TEST(PortSetup, SettlingEndsOnceTheLineIsQuiet) {
    const SettleCase cases[] = {
        {"quiet", 2400, nullptr, 0, 100, 0, 500, 600},
        {"bytes arriving for two seconds", 2400, nullptr, 2000, 100, 0, 2400, 2600},
        {"bytes arriving all the time", 2400, nullptr, 10000, 100, 0, 4000, 4100},
        {"300 bytes going out", 2400, nullptr, 0, 100, 300, 1750, 1900},
        {"more due than comes", 2400, never_all_due, 2000, 100, 0, 2400, 2600},
        {"quiet, nothing due", 2400, nothing_due, 0, 100, 0, 55, 111},
        {"quiet, nothing due, at 300 baud", 300, nothing_due, 0, 100, 0, 165, 221},
        {"300 bytes going out, nothing due", 2400, nothing_due, 0, 100, 300, 1305, 1365},
        {"all due with the third of fifty bytes", 2400, due_with_third_byte, 1000, 20, 0, 1035,
         1091},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serial::port_settings = {};
        due_bytes_seen = 0;
        platform::pc::TestMachine machine;
        shell::Settings settings;
        settings.baud = c.baud;
        shell::select_port(settings);
        const int64_t start_ns = machine.now_ns();
        for (int64_t at = 0; at < c.arrivals_until_ms; at += c.every_ms)
            machine.line(1).arrive_byte('x', start_ns + at * MS_NS);
        const std::vector<uint8_t> outgoing(c.bytes_to_send, 'y');
        if (!outgoing.empty()) {
            ASSERT_EQ(serial::tx_start(outgoing.data(), c.bytes_to_send), 1);
        }
        shell::settle_line(c.due);
        const int64_t waited_ms = (machine.now_ns() - start_ns) / MS_NS;
        EXPECT_GE(waited_ms, c.ends_after_ms);
        EXPECT_LT(waited_ms, c.ends_before_ms);
        EXPECT_EQ(machine.line(1).sent().size(), outgoing.size());
        if (c.arrivals_until_ms < c.ends_after_ms) {
            EXPECT_EQ(machine.line(1).pending(), 0u);
        }
        shell::release_port();
    }
}

}  // namespace
