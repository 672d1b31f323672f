// The start-up port calls on the emulated PC: the flow flags, a line found at
// another word length set to 8 data bits without parity, the settling wait.
#include <gtest/gtest.h>

#include "serial/port.h"
#include "serial/tick_clock.h"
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

TEST(PortSetup, SettlingWaitLastsFortyTenths) {
    platform::pc::TestMachine machine;
    const serial::TickTime before = serial::tick_now();
    shell::settle_line();
    const serial::tenths waited = serial::tenths_between(before, serial::tick_now());
    EXPECT_GE(waited, shell::SETTLE_TENTHS);
    EXPECT_LE(waited, shell::SETTLE_TENTHS + 1);
}

}  // namespace
