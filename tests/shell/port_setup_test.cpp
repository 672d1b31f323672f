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

struct SettleCase {
    const char* name;
    int64_t arrivals_until_ms;  // a byte every 100 ms before this, from the start
    uint16_t bytes_to_send;     // going out at 2400 baud when the settling begins
    int64_t ends_after_ms, ends_before_ms;
};

// The settling ends half a second after the line fell quiet both ways (the
// last byte out of the UART, the last byte in), four seconds at the most.
TEST(PortSetup, SettlingEndsOnceTheLineIsQuietForHalfASecond) {
    const SettleCase cases[] = {
        {"quiet", 0, 0, 500, 600},
        {"bytes arriving for two seconds", 2000, 0, 2400, 2600},
        {"bytes arriving all the time", 10000, 0, 4000, 4100},
        {"300 bytes going out", 0, 300, 1750, 1900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serial::port_settings = {};
        platform::pc::TestMachine machine;
        shell::Settings settings;
        settings.baud = 2400;
        shell::select_port(settings);
        const int64_t start_ns = machine.now_ns();
        for (int64_t at = 0; at < c.arrivals_until_ms; at += 100)
            machine.line(1).arrive_byte('x', start_ns + at * MS_NS);
        const std::vector<uint8_t> outgoing(c.bytes_to_send, 'y');
        if (!outgoing.empty()) {
            ASSERT_EQ(serial::tx_start(outgoing.data(), c.bytes_to_send), 1);
        }
        shell::settle_line();
        const int64_t waited_ms = (machine.now_ns() - start_ns) / MS_NS;
        EXPECT_GE(waited_ms, c.ends_after_ms);
        EXPECT_LT(waited_ms, c.ends_before_ms);
        EXPECT_EQ(machine.line(1).sent().size(), outgoing.size());
        shell::release_port();
    }
}

}  // namespace
