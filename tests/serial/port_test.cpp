// Port selection, programming and release. Where the order of register
// accesses matters, a scripted UART records them.
#include "serial/port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "serial_fixture.h"

namespace tarnwick::serial::testing {
namespace {

using platform::pc::PortWrite;
using platform::pc::ScriptedUart;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Tests for opening, reprogramming and releasing a port. Some use the behavioural COM1 model of
// the fixture's machine, others a scripted UART that hands back preset registers and logs
// accesses.
class PortTest : public SerialTest {
protected:
    // A UART at COM1 that has 9600 8N1, DTR, RTS and OUT2 on.
    ScriptedUart& scripted_com1(uint8_t lcr = 0x03) {
        ScriptedUart& u = m.scripted_uart(0x3F8);
        u.set_register(3, lcr);
        u.set_register(4, 0x0B);
        // 115200 / 12 = 9600 baud.
        u.set_divisor(12);
        return u;
    }
};

TEST_F(PortTest, SelectionSavesInstallsAndProgramsInOrder) {
    scripted_com1();
    m.start_log();
    // A -1 leaves a setting as the UART has it, so parity here comes from the line control
    // register.
    ASSERT_EQ(port_open(1, -1, 9600, -1, 0, 0, 0), PORT_OK);
    // Bit 7 of the line control register (03 becomes 83) turns offsets 0 and 1 into the divisor
    // latch, so it is set around divisor accesses and cleared again. IRQ 4 uses vector 0C (8 + 4)
    // and mask bit 4, hence B8 becoming A8.
    EXPECT_THAT(log_lines(),
                ElementsAreArray<std::string>(
                    {// The UART test.
                     "r 3F9 00", "r 3FA 01", "r 3FC 0B",
                     // Saving: LCR, MCR, IER, the divisor under DLAB, vector, mask.
                     "r 3FB 03", "r 3FC 0B", "r 3F9 00", "w 3FB 83", "r 3F8 0C", "r 3F9 00",
                     "w 3FB 03", "getvec 0C", "r 021 B8",
                     // Installation with interrupts masked.
                     "cli", "setvec 0C", "r 021 B8", "w 021 A8",
                     // Programming the line.
                     "r 3FB 03", "r 3FC 0B", "w 3FB 83", "r 3F8 0C", "r 3F9 00", "w 3F9 00",
                     "w 3F8 0C", "w 3FB 03", "w 3FC 0B", "w 3F9 00", "r 3F8 00", "r 3F8 00",
                     // Interrupt enable written last.
                     "w 3F9 0D", "sti"}));
}

TEST_F(PortTest, ReleaseRestoresInOrder) {
    scripted_com1();
    ASSERT_EQ(port_open(1, -1, 2400, -1, 0, 0, 0), PORT_OK);
    m.start_log();
    EXPECT_EQ(port_open(0, 0, 0, 0, 0, 0, 0), PORT_OK);
    // The UART's interrupt enable goes to 0 first, so the chip raises nothing while its line is
    // being restored. The divisor written back is the saved 0C (9600), not the 2400 that was in
    // force. The mask bit is set again before the old vector returns, both with interrupts
    // disabled.
    EXPECT_THAT(log_lines(), ElementsAreArray<std::string>(
                                 {"w 3F9 00", "w 3FC 0B", "w 3FB 80", "w 3F8 0C", "w 3F9 00",
                                  "w 3FB 03", "cli", "r 021 A8", "w 021 B8", "setvec 0C", "sti"}));
    EXPECT_EQ(platform::pc::get_vector(0x0C), platform::pc::InterruptVector{});
    EXPECT_EQ(port_baud(), -1);
    EXPECT_EQ(port_settings.base_address, 0x3F8);  // stays recorded
}

TEST_F(PortTest, ReleaseWithNothingSelectedDoesNothing) {
    m.start_log();
    EXPECT_EQ(port_open(0, 0, 0, 0, 0, 0, 0), PORT_OK);
    EXPECT_TRUE(log_lines().empty());
    // PORT_KEEP means the port already selected, so with none selected it reports an error instead
    // of choosing one.
    EXPECT_EQ(port_open(PORT_KEEP, -1, -1, 0, 8, -1, KEEP_FLAGS), PORT_NONE_IN_USE);
    EXPECT_EQ(port_data_bits(), -1);
}

// The divisor is 115200 / baud, split into high and low bytes. For 110 it is 1047.27, cut to 1047
// = 0x417, and dividing back gives 110 again, which is what port_baud() must report.
struct DivisorCase {
    int32_t baud;
    uint8_t dlm, dll;
    int32_t in_force;
};
const DivisorCase divisor_cases[] = {{300, 0x01, 0x80, 300},
                                     {110, 0x04, 0x17, 110},
                                     {115200, 0x00, 0x01, 115200},
                                     {9600, 0x00, 0x0C, 9600}};

TEST_F(PortTest, ProgramsTheDivisorHighByteFirst) {
    for (const auto& c : divisor_cases) {
        SCOPED_TRACE(c.baud);
        platform::pc::TestMachine machine;
        // The driver's state outlives a machine, so it is cleared along with the new one;
        // otherwise the driver would still hold the previous case's port.
        reset_driver_state();
        ScriptedUart& u = machine.scripted_uart(0x3F8);
        u.set_register(3, 0x03);
        ASSERT_EQ(port_open(1, -1, c.baud, -1, 0, 0, 0), PORT_OK);
        EXPECT_THAT(
            u.writes(),
            ElementsAre(PortWrite{0x3FB, 0x83}, PortWrite{0x3FB, 0x03},  // saving
                        PortWrite{0x3FB, 0x83}, PortWrite{0x3F9, c.dlm}, PortWrite{0x3F8, c.dll},
                        PortWrite{0x3FB, 0x03}, PortWrite{0x3FC, 0x08}, PortWrite{0x3F9, 0x00},
                        PortWrite{0x3F9, 0x0D}));
        EXPECT_EQ(port_baud(), c.in_force);
        // Releases while this case's machine still exists, so the restoring writes reach the UART
        // that was programmed.
        port_open(0, 0, 0, 0, 0, 0, 0);
    }
}

// 0x1A is 7 data bits (low bits 10), one stop bit (bit 2 clear) and even parity (bits 3 and 4
// set).
TEST_F(PortTest, SecondCallMakesEightBitsNoParityKeepingTheRest) {
    ScriptedUart& u = scripted_com1(0x1A);  // 7 data bits, even parity
    ASSERT_EQ(port_open(1, -1, -1, -1, 0, 0, FLOW_OBEY_XOFF), PORT_OK);
    EXPECT_EQ(port_data_bits(), 7);
    EXPECT_EQ(port_settings.parity, PARITY_EVEN);
    EXPECT_EQ(port_baud(), 9600);
    u.clear_writes();
    // Parity 0 and 8 data bits are changes; baud and stop bits of -1 and KEEP_FLAGS keep what is
    // in force.
    ASSERT_EQ(port_open(PORT_KEEP, -1, -1, 0, 8, -1, KEEP_FLAGS), PORT_OK);
    EXPECT_EQ(port_data_bits(), 8);
    EXPECT_EQ(port_settings.parity, PARITY_NONE);
    EXPECT_EQ(port_settings.stop_bits, 1);
    EXPECT_EQ(port_baud(), 9600);
    EXPECT_EQ(port_settings.obey_xoff, 1);
    // 0x9A is the old 0x1A with the divisor latch bit, set to read the rate. As the baud is kept,
    // no divisor bytes are written, and the next write already carries the new format 0x03.
    EXPECT_THAT(u.writes(),
                ElementsAre(PortWrite{0x3FB, 0x9A}, PortWrite{0x3FB, 0x03}, PortWrite{0x3FC, 0x0B},
                            PortWrite{0x3F9, 0x00}, PortWrite{0x3F9, 0x0D}));
}

struct ResolveCase {
    int port;
    int irq_argument;
    int32_t base;
    int irq;
};
const ResolveCase resolve_cases[] = {{1, -1, 0x3F8, 4},   {1, 2, 0x3F8, 4},  {2, 5, 0x2F8, 3},
                                     {3, 5, 0x3E8, 5},    {3, -1, 0x3E8, 3}, {4, -1, 0x2E8, 3},
                                     {0x2F8, 3, 0x2F8, 3}};

TEST_F(PortTest, ResolvesAddressAndLineOnThisPc) {
    for (const auto& c : resolve_cases) {
        SCOPED_TRACE(::testing::Message() << "port " << c.port << " irq " << c.irq_argument);
        platform::pc::TestMachine machine;
        reset_driver_state();
        ASSERT_EQ(port_open(c.port, c.irq_argument, -1, -1, 0, 0, 0), PORT_OK);
        EXPECT_EQ(port_settings.base_address, c.base);
        EXPECT_EQ(port_settings.irq, c.irq);
        EXPECT_EQ(platform::pc::get_vector(c.irq + 8).handler, &uart_interrupt);
        EXPECT_EQ(platform::pc::get_vector(c.irq + 8).header, &uart_interrupt_header);
        // A clear bit in the interrupt controller's mask register lets the line through.
        EXPECT_EQ(platform::pc::port_in(0x21) & (1 << c.irq), 0);
        port_open(0, 0, 0, 0, 0, 0, 0);
    }
}

TEST_F(PortTest, PortFiveIsTheAddressFiveAndRefused) {
    EXPECT_EQ(port_open(5, -1, -1, -1, 0, 0, 0), PORT_NOT_FOUND);
    // The refused address is still recorded, but no port counts as selected, so the data bits read
    // as -1.
    EXPECT_EQ(port_settings.base_address, 5);
    EXPECT_EQ(port_data_bits(), -1);
}

TEST_F(PortTest, AbsentLineEndIsNoUart) {
    platform::pc::TestMachine machine({.absent_coms = {2}});
    EXPECT_EQ(port_open(2, -1, -1, -1, 0, 0, 0), PORT_NOT_FOUND);
}

TEST_F(PortTest, LineOutOfRange) {
    EXPECT_EQ(port_open(3, 9, -1, -1, 0, 0, 0), PORT_IRQ_RANGE);
    // The refusal must come before the vector is installed.
    EXPECT_EQ(platform::pc::get_vector(9 + 8).handler, nullptr);
}

struct PresentCase {
    uint8_t ier, iir, mcr;
    bool present;
};
// Interrupt enable bits 4 to 7 and modem control bits 5 to 7 must read as zero. In the interrupt
// identification, 0x01 is idle and 0x06 a pending line status, while 0x05 and 0x07 claim a cause
// with nothing pending. 0xC1 has the two top bits of an enabled FIFO.
const PresentCase present_cases[] = {{0x00, 0x01, 0x00, true},  {0x00, 0x06, 0x1F, true},
                                     {0x10, 0x01, 0x00, false}, {0x00, 0xC1, 0x00, false},
                                     {0x00, 0x05, 0x00, false}, {0x00, 0x07, 0x00, false},
                                     {0x00, 0x01, 0x20, false}};

TEST_F(PortTest, UartTest) {
    for (const auto& c : present_cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "ier " << int{c.ier} << " iir "
                                          << int{c.iir} << " mcr " << int{c.mcr});
        platform::pc::TestMachine machine;
        ScriptedUart& u = machine.scripted_uart(0x3F8);
        u.set_register(1, c.ier);
        u.set_register(2, c.iir);
        u.set_register(4, c.mcr);
        EXPECT_EQ(uart_present(0x3F8), c.present);
    }
}

TEST_F(PortTest, FifoUartIsRefusedBeforeAnythingIsTouched) {
    ScriptedUart& u = m.scripted_uart(0x3F8);
    u.set_register(2, 0xC1);
    EXPECT_EQ(port_open(1, -1, 9600, -1, 0, 0, 0), PORT_NOT_FOUND);
    // Even saving the divisor needs writes, so an empty list shows that the UART test itself only
    // reads.
    EXPECT_TRUE(u.writes().empty());
    EXPECT_EQ(platform::pc::get_vector(0x0C).handler, nullptr);
}

TEST_F(PortTest, SelectingAnotherPortRestoresTheFirst) {
    ASSERT_EQ(port_open(1, -1, 9600, -1, 0, 0, 0), PORT_OK);
    // The first port is released before the new one is tested, so a failed selection leaves
    // nothing selected rather than going back to COM1.
    EXPECT_EQ(port_open(5, -1, 9600, -1, 0, 0, 0), PORT_NOT_FOUND);
    EXPECT_EQ(platform::pc::get_vector(0x0C).handler, nullptr);
    EXPECT_EQ(platform::pc::port_in(0x21) & 0x10, 0x10);
    EXPECT_FALSE(m.line_open(1));
}

TEST_F(PortTest, SameAddressOnlyReprograms) {
    ASSERT_EQ(port_open(0x3F8, 4, 9600, -1, 0, 0, 0), PORT_OK);
    m.start_log();
    ASSERT_EQ(port_open(0x3F8, 4, 2400, -1, 0, 0, 0), PORT_OK);
    // Reading the vector a second time would save the driver's own handler as the one to restore
    // on release.
    for (const std::string& line : log_lines())
        EXPECT_NE(line, "getvec 0C");
    EXPECT_EQ(port_baud(), 2400);
}

TEST_F(PortTest, ReleasePutsTheRealUartBackAsFound) {
    using platform::pc::port_out;
    port_out(0x3FB, 0x9A);  // as another program left it: 2400 7E1, DTR only
    // The latch bit in 0x9A sends these two bytes to the divisor: 115200 / 48 = 2400.
    port_out(0x3F8, 48);
    port_out(0x3F9, 0);
    port_out(0x3FB, 0x1A);
    port_out(0x3FC, 0x09);
    ASSERT_EQ(port_open(1, -1, 115200, PARITY_NONE, 8, 1, RAISE_RTS | GATE_CTS), PORT_OK);
    EXPECT_EQ(m.line(1).format().speed_bps, 115200u);
    EXPECT_TRUE(m.line(1).outputs().rts);
    port_open(0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(m.line(1).format().speed_bps, 2400u);
    EXPECT_EQ(m.line(1).format().data_bits, 7);
    EXPECT_EQ(m.line(1).format().parity, platform::line::Parity::Even);
    EXPECT_TRUE(m.line(1).outputs().dtr);
    EXPECT_FALSE(m.line(1).outputs().rts);
    EXPECT_FALSE(m.line_open(1));  // released, so the line end is closed
}

TEST_F(PortTest, SuccessfulSelectionClearsErrorCounters) {
    // Values left from an earlier session, which a successful open must clear.
    port_settings.parity_errors = 3;
    port_settings.ring_overflows = 1;
    ASSERT_EQ(port_open(1, -1, 9600, -1, 0, 0, 0), PORT_OK);
    EXPECT_EQ(port_settings.parity_errors, 0);
    EXPECT_EQ(port_settings.ring_overflows, 0);
    EXPECT_EQ(receive_ring.free_count, RECEIVE_RING_SIZE - 1);
}

}  // namespace
}  // namespace tarnwick::serial::testing
